/*
 * Turns the argument list into a PackMakerCommandLine in one pass from left to right, and holds
 * the usage text. Options that take a value pull the next argument themselves, and the two number
 * helpers convert it or throw. Only the form of a number is checked here; makePack checks the
 * ranges of the rate and the length cap. When an option is repeated the last value wins, except
 * that "--only" collects.
 */
#include "tools/roompackmaker/PackMakerCommandLine.h"

#include <stdexcept>

namespace roompack
{

// A const at namespace scope is local to its source file unless declared extern first, so the
// header's declaration must stay included here for other files to link to this text. The defaults
// it quotes repeat those of PackOptions and have to change with them.
const char* const packMakerUsage =
    "usage: sonavel_roompackmaker --out FILE [options]\n"
    "       sonavel_roompackmaker --print-recipe [--recipe FILE]\n"
    "       sonavel_roompackmaker --print-pack-path\n"
    "Writes a room pack (\"rooms.vxm\") of synthetic rooms: decaying noise whose high frequencies die\n"
    "first, a pre-delay and early reflections, two related channels, some rooms swelling or reversed.\n"
    "  --out FILE        the pack to write (through FILE.part, renamed when complete)\n"
    "  --recipe FILE     rooms to make, one a line (see --print-recipe); default: the demo recipe\n"
    "  --print-recipe    print the recipe as text and stop\n"
    "  --print-pack-path print where the application looks for its pack and stop\n"
    "  --rate HZ         sample rate, 8000 to 192000 (default 48000)\n"
    "  --max-length S    cut every room to at most S seconds\n"
    "  --only ID         make only the room FAMILY/NAME; may be given again\n"
    "  --threads N       rooms made at once (default: one per processor)\n"
    "  --help            this text\n";

namespace
{
double numberArgument (const std::string& option, const std::string& value)
{
    size_t used = 0;
    double number = 0;
    try
    {
        number = std::stod (value, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    // The conversion stops at the first character that doesn't fit, so "48k" uses 2 of 3
    // characters and is refused. Text without a number and values out of range for a double arrive
    // here with `used` at 0.
    if (used == 0 || used != value.size())
        throw std::invalid_argument (option + " needs a number, not \"" + value + "\"");
    return number;
}

int wholeArgument (const std::string& option, const std::string& value)
{
    const double number = numberArgument (option, value);
    // Compares by value, not by spelling: "48000.0" and "4.8e4" both pass as 48000, while "2.5"
    // becomes 2 and is refused.
    if (number != static_cast<double> (static_cast<int> (number)))
        throw std::invalid_argument (option + " needs a whole number, not \"" + value + "\"");
    return static_cast<int> (number);
}
} // namespace

PackMakerCommandLine parsePackMakerCommandLine (const std::vector<std::string>& arguments)
{
    PackMakerCommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        // Advances the loop's own index, so the loop doesn't read the value as an option again. It
        // must be called at most once per option, and only in branches that need a value. `option`
        // still refers to the option's own element afterwards.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument (option + " needs a value");
            return arguments[++i];
        };
        if (option == "--help")
            line.help = true;
        else if (option == "--print-recipe")
            line.printRecipe = true;
        else if (option == "--print-pack-path")
            line.printPackPath = true;
        else if (option == "--out")
            line.out = value();
        else if (option == "--recipe")
            line.recipeFile = value();
        else if (option == "--rate")
            line.options.sampleRate = wholeArgument (option, value());
        else if (option == "--max-length")
            line.options.maxLength = numberArgument (option, value());
        else if (option == "--only")
            line.options.only.push_back (value());
        else if (option == "--threads")
            line.options.threads = wholeArgument (option, value());
        else
            throw std::invalid_argument ("unknown option \"" + option + "\" (see --help)");
    }
    // Checked after the loop because the options may come in any order. Several of the three flags
    // may be set together; choosing between them is left to the caller.
    if (! line.help && ! line.printRecipe && ! line.printPackPath && line.out.empty())
        throw std::invalid_argument ("--out FILE is missing (see --help)");
    return line;
}

} // namespace roompack
