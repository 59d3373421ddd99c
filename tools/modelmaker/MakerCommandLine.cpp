#include "tools/modelmaker/MakerCommandLine.h"

#include <charconv>
#include <functional>
#include <map>
#include <stdexcept>

namespace modelmaker
{

const char* const makerUsage =
    "usage: sonavel_modelmaker --out FILE [options]\n"
    "Writes a model file with seeded weights (no trained weights: it separates nothing meaningful).\n"
    "  --kind separator|dereverb  starting hyper-parameters (default separator)\n"
    "  --identity                 all weights 0; the first output passes the input through\n"
    "  --seed N                   weights seed (default 1)\n"
    "  --name TEXT                the model's name\n"
    "  --depth N --heads N --head-dim N --chunk N --outputs N\n"
    "  --bands COUNTxBINS,...     band groups, covering 1025 bins\n"
    "  --conditioned 0|1 --variant N --overlap N --batch N\n"
    "  --attr KEY=VALUE           set an attribute (after everything else)\n"
    "  --no-attr KEY              leave an attribute out\n";

namespace
{
    [[noreturn]] void refuse (const std::string& message)
    {
        throw std::invalid_argument (message);
    }

    template <typename Number>
    Number parseNumber (const std::string& option, const std::string& text)
    {
        Number value {};
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            refuse ("bad value for " + option + ": " + text);
        return value;
    }

    Recipe startingRecipe (const std::vector<std::string>& arguments)
    {
        Recipe recipe = separatorRecipe();
        for (size_t i = 0; i + 1 < arguments.size(); ++i)
        {
            if (arguments[i] != "--kind")
                continue;
            const auto& kind = arguments[i + 1];
            if (kind == "separator")
                recipe = separatorRecipe();
            else if (kind == "dereverb")
                recipe = dereverbRecipe();
            else
                refuse ("unknown model kind " + kind + " (separator or dereverb)");
        }
        return recipe;
    }
} // namespace

MakerCommandLine parseMakerCommandLine (const std::vector<std::string>& arguments)
{
    MakerCommandLine line;
    line.recipe = startingRecipe (arguments);
    auto& r = line.recipe;
    bool nameGiven = false;

    using Setter = std::function<void (const std::string& option, const std::string& value)>;
    const auto intInto = [] (int& field) {
        return Setter ([&field] (const std::string& option, const std::string& value) { field = parseNumber<int> (option, value); });
    };
    const std::map<std::string, Setter> withValue = {
        { "--out", [&] (const std::string&, const std::string& v) { line.out = v; } },
        { "--kind", [] (const std::string&, const std::string&) {} },
        { "--seed", [&] (const std::string& o, const std::string& v) { r.seed = parseNumber<uint64_t> (o, v); } },
        { "--name", [&] (const std::string&, const std::string& v) { r.name = v; nameGiven = true; } },
        { "--depth", intInto (r.depth) },
        { "--heads", intInto (r.heads) },
        { "--head-dim", intInto (r.headDim) },
        { "--chunk", intInto (r.chunk) },
        { "--outputs", intInto (r.outputs) },
        { "--variant", intInto (r.variant) },
        { "--overlap", intInto (r.overlap) },
        { "--batch", intInto (r.batch) },
        { "--bands", [&] (const std::string&, const std::string& v) { r.bandGroups = parseBands (v); } },
        { "--conditioned", [&] (const std::string& o, const std::string& v) {
              if (v != "0" && v != "1")
                  refuse ("bad value for " + o + ": " + v + " (0 or 1)");
              r.conditioned = v == "1";
          } },
        { "--attr", [&] (const std::string& o, const std::string& v) {
              const auto equals = v.find ('=');
              if (equals == std::string::npos)
                  refuse ("bad value for " + o + ": " + v + " (KEY=VALUE)");
              r.attributeOverrides[parseNumber<uint32_t> (o, v.substr (0, equals))] = v.substr (equals + 1);
          } },
        { "--no-attr", [&] (const std::string& o, const std::string& v) {
              r.attributeOverrides[parseNumber<uint32_t> (o, v)] = std::nullopt;
          } },
    };

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        if (option == "--help")
        {
            line.help = true;
            return line;
        }
        if (option == "--identity")
        {
            r.identity = true;
            continue;
        }
        const auto setter = withValue.find (option);
        if (setter == withValue.end())
            refuse ("unknown option " + option);
        if (i + 1 >= arguments.size())
            refuse ("missing value for " + option);
        setter->second (option, arguments[++i]);
    }
    if (line.out.empty())
        refuse ("--out is required");
    if (r.identity && ! nameGiven)
        r.name += " (identity)";
    return line;
}

} // namespace modelmaker
