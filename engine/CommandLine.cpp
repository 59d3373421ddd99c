/*
 * Turns the words of the command line into settings and checks them in two steps. Parsing goes
 * from left to right, trying each word as a flag and then as an option that takes the next word as
 * its value, and it throws on unknown options and missing values. The rules that only an analysis
 * needs are in a separate check, so a benchmark or probe can be parsed without input and output
 * paths. Device words are stored as typed and translated by their own function.
 */
#include "engine/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace engine
{

const std::vector<std::string> partNames { "vocals", "drums", "bass", "guitar", "piano", "other" };
const std::vector<std::string> strengthNames { "low", "medium", "high", "xhigh" };

namespace
{
    // Empty items are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty item.
    // Callers skip what they can't use.
    std::vector<std::string> splitAtCommas (const std::string& text)
    {
        std::vector<std::string> items;
        std::string::size_type from = 0;
        for (;;)
        {
            const auto comma = text.find (',', from);
            // For the last item, comma is npos and the count becomes huge; substr cuts it at the
            // end of the text.
            items.push_back (text.substr (from, comma - from));
            if (comma == std::string::npos)
                return items;
            from = comma + 1;
        }
    }

    // Accepts "full" and "x-high" as other spellings of "high" and "xhigh", so later code meets
    // only the names in strengthNames. The error quotes the word as typed.
    std::string canonicalStrength (const std::string& typed)
    {
        std::string word = typed;
        if (word == "full")
            word = "high";
        else if (word == "x-high")
            word = "xhigh";

        if (std::find (strengthNames.begin(), strengthNames.end(), word) == strengthNames.end())
            throw std::runtime_error ("unknown strength " + typed);
        return word;
    }

    // Appends rather than replaces, so a repeated --stems adds to the list. Names are not checked
    // here, and duplicates stay.
    void appendStems (Args& args, const std::string& list)
    {
        for (auto& item : splitAtCommas (list))
            if (! item.empty())
                args.stems.push_back (std::move (item));
    }

    void mergePriors (Args& args, const std::string& list)
    {
        for (const auto& item : splitAtCommas (list))
        {
            // Splits at the first equals sign. An item without one is skipped, and a key given
            // again takes the later value.
            const auto equals = item.find ('=');
            if (equals == std::string::npos)
                continue;
            // atof on purpose: a value without a numeric prefix counts as 0 rather than failing.
            args.prior[item.substr (0, equals)] = std::atof (item.c_str() + equals + 1);
        }
    }

    using ValueOption = std::function<void (Args&, const std::string&)>;

    // Options that take one value, in the order they are tested.
    const std::vector<std::pair<std::string, ValueOption>>& valueOptions()
    {
        // Options apply in the order typed, so for overlaps the last one wins: "--overlap 4
        // --separator-overlap 2" gives 2 and 4, while the reverse order gives 4 for both.
        // std::stoi throws when the value doesn't start with a number or doesn't fit an int.
        static const std::vector<std::pair<std::string, ValueOption>> options {
            { "--input",             [] (Args& a, const std::string& v) { a.input = v; } },
            { "--out",               [] (Args& a, const std::string& v) { a.out = v; } },
            { "--mode",              [] (Args& a, const std::string& v) { a.mode = v; } },
            { "--stem",              [] (Args& a, const std::string& v) { a.stem = v; } },
            { "--strength",          [] (Args& a, const std::string& v) { a.strength = canonicalStrength (v); } },
            { "--stems",             appendStems },
            { "--prior",             mergePriors },
            { "--device",            [] (Args& a, const std::string& v) { a.device = v; } },
            { "--overlap",           [] (Args& a, const std::string& v) { a.sepOverlap = a.derOverlap = std::stoi (v); } },
            { "--separator-overlap", [] (Args& a, const std::string& v) { a.sepOverlap = std::stoi (v); } },
            { "--dereverb-overlap",  [] (Args& a, const std::string& v) { a.derOverlap = std::stoi (v); } },
        };
        return options;
    }

    // Returns false and leaves the line unchanged when the word is no flag, so the caller goes on
    // to the options with values.
    bool takeFlag (CommandLine& line, const std::string& word)
    {
        if (word == "--benchmark")          line.benchmark = true;
        else if (word == "--quick")         line.quick = true;
        else if (word == "--probe")         line.probe = true;
        else if (word == "--no-complement") line.args.complement = false;
        else return false;
        return true;
    }
} // namespace

CommandLine parseCommandLine (const std::vector<std::string>& arguments)
{
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& word = arguments[i];
        if (word == "--help" || word == "-h")
        {
            // Help ends parsing at once: later words are not looked at, but a bad word before it
            // has already thrown.
            line.help = true;
            return line;
        }
        if (takeFlag (line, word))
            continue;

        const auto& options = valueOptions();
        const auto option = std::find_if (options.begin(), options.end(),
                                          [&] (const auto& o) { return o.first == word; });
        if (option == options.end())
            throw std::runtime_error ("unknown option " + word);
        if (i + 1 >= arguments.size())
            throw std::runtime_error ("missing value for " + word);
        // Advancing i here steps over the value, so the loop doesn't read it as an option. The
        // value is taken as it is, even if it begins with dashes.
        option->second (line.args, arguments[++i]);
    }
    return line;
}

rvb::DeviceKind parseDeviceKind (const std::string& word)
{
    using rvb::DeviceKind;
    if (word == "cpu")                                   return DeviceKind::Cpu;
    // A prefix match, so "cuda:1" also counts as Cuda; the rest of the word is not passed on.
    if (word.rfind ("cuda", 0) == 0)                     return DeviceKind::Cuda;
    if (word == "vulkan")                                return DeviceKind::Vulkan;
    if (word == "igpu")                                  return DeviceKind::Igpu;
    if (word == "gpu" || word == "mps" || word == "metal") return DeviceKind::Gpu;
    // "auto" and any unlisted word end here, so a mistyped device selects Auto instead of failing.
    return DeviceKind::Auto;
}

bool isKnownStem (const std::string& name)
{
    return std::find (partNames.begin(), partNames.end(), name) != partNames.end();
}

void checkAnalysisArgs (const Args& args)
{
    if (args.input.empty() || args.out.empty())
        throw std::runtime_error ("--input and --out are required");
    if (args.mode != "mix" && args.mode != "single")
        throw std::runtime_error ("--mode is mix or single");
    // Checked in mix mode too, where the default "other" passes.
    if (! isKnownStem (args.stem))
        throw std::runtime_error ("unknown stem");
    // An empty list passes, since it stands for all six parts.
    for (const auto& name : args.stems)
        if (! isKnownStem (name))
            throw std::runtime_error ("unknown stem " + name);
}

} // namespace engine
