/*
 * Turns the argument list into a filled-in recipe by way of a table from option name to setter.
 * The kind is found in a first pass, because it decides both the starting values and which options
 * exist. A second pass then looks up each option and lets its setter write straight into the
 * result, so a repeated option overwrites the earlier value. Bad input throws, and no partly
 * filled result reaches the caller.
 */
#include "tools/modelmaker/MakerCommandLine.h"

#include <charconv>
#include <functional>
#include <map>
#include <stdexcept>

namespace modelmaker
{

// This text is separate from the setter tables below, which decide what is accepted, so a new
// option has to be added in both places.
const char* const makerUsage =
    "usage: sonavel_modelmaker --out FILE [options]\n"
    "Writes a model file with seeded weights (no trained weights: it separates nothing meaningful).\n"
    "  --kind separator|dereverb|live  starting hyper-parameters (default separator)\n"
    "  --identity                 all weights 0; the first output passes the input through\n"
    "  --seed N                   weights seed (default 1)\n"
    "  --name TEXT                the model's name\n"
    "  --depth N --heads N --head-dim N --chunk N --outputs N\n"
    "  --bands COUNTxBINS,...     band groups, covering 1025 bins\n"
    "  --conditioned 0|1 --variant N --overlap N --batch N\n"
    "  --attr KEY=VALUE           set an attribute (after everything else)\n"
    "Live models (--kind live, the real-time de-reverb \"rt.vxm\"):\n"
    "  --fft N --hop N --width N --layers N --heads N --ffn N --time-context N\n"
    "  --lookahead N --taps N --bin-features N --condition-width N --conditioned 0|1\n"
    "  --bands W,W,...            bins per band, covering fft / 2 + 1\n"
    "  --xhigh VALUE              conditioning value of \"xhigh\" (empty: none)\n"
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
        // The whole text must be used up: "12x" stops before the x and is refused, as are an empty
        // text, a leading space or plus sign, a number too large for the type, and a minus sign
        // for an unsigned type.
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            refuse ("bad value for " + option + ": " + text);
        return value;
    }

    using Setter = std::function<void (const std::string& option, const std::string& value)>;
    using Setters = std::map<std::string, Setter>;

    std::string kindOf (const std::vector<std::string>& arguments)
    {
        std::string kind = "separator";
        // The last --kind wins. A --kind at the very end has no value and is passed over here; the
        // main loop then refuses it. Writing i + 1 on the left keeps an empty list from wrapping
        // below zero.
        for (size_t i = 0; i + 1 < arguments.size(); ++i)
            if (arguments[i] == "--kind")
                kind = arguments[i + 1];
        if (kind != "separator" && kind != "dereverb" && kind != "live")
            refuse ("unknown model kind " + kind + " (separator, dereverb or live)");
        return kind;
    }

    Setter intInto (int& field)
    {
        // The setter keeps a reference to the recipe's field, so it must not outlive that recipe.
        return [&field] (const std::string& option, const std::string& value) { field = parseNumber<int> (option, value); };
    }

    Setter flagInto (bool& field)
    {
        return [&field] (const std::string& option, const std::string& value) {
            if (value != "0" && value != "1")
                refuse ("bad value for " + option + ": " + value + " (0 or 1)");
            field = value == "1";
        };
    }

    /** The options every kind has: the file, the seed, the name and the attribute overrides. */
    Setters commonSetters (std::string& out, uint64_t& seed, std::string& name, bool& nameGiven,
                           std::map<uint32_t, std::optional<std::string>>& overrides)
    {
        // The --kind entry does nothing because kindOf has already read the value, but without it
        // the main loop would refuse the option as unknown.
        return {
            { "--out", [&] (const std::string&, const std::string& v) { out = v; } },
            { "--kind", [] (const std::string&, const std::string&) {} },
            { "--seed", [&] (const std::string& o, const std::string& v) { seed = parseNumber<uint64_t> (o, v); } },
            { "--name", [&] (const std::string&, const std::string& v) { name = v; nameGiven = true; } },
            { "--attr", [&] (const std::string& o, const std::string& v) {
                  // Only the first '=' splits, so "14=a=b" sets key 14 to "a=b", and "14=" sets it
                  // to an empty text.
                  const auto equals = v.find ('=');
                  if (equals == std::string::npos)
                      refuse ("bad value for " + o + ": " + v + " (KEY=VALUE)");
                  overrides[parseNumber<uint32_t> (o, v.substr (0, equals))] = v.substr (equals + 1);
              } },
            { "--no-attr", [&] (const std::string& o, const std::string& v) {
                  // Shares the map with --attr, so for one key the later of the two options
                  // decides.
                  overrides[parseNumber<uint32_t> (o, v)] = std::nullopt;
              } },
        };
    }

    Setters bandSplitSetters (Recipe& r)
    {
        return {
            { "--depth", intInto (r.depth) },
            { "--heads", intInto (r.heads) },
            { "--head-dim", intInto (r.headDim) },
            { "--chunk", intInto (r.chunk) },
            { "--outputs", intInto (r.outputs) },
            { "--variant", intInto (r.variant) },
            { "--overlap", intInto (r.overlap) },
            { "--batch", intInto (r.batch) },
            { "--bands", [&] (const std::string&, const std::string& v) { r.bandGroups = parseBands (v); } },
            { "--conditioned", flagInto (r.conditioned) },
        };
    }

    std::vector<int> parseWidths (const std::string& option, const std::string& text)
    {
        std::vector<int> widths;
        size_t start = 0;
        // Running up to and including the size gives a trailing comma an empty last piece, which
        // parseNumber refuses: "16,48," ends with start = 6 = size. For "16,48" the last piece
        // sets comma to 5 and start to 6, which ends the loop. Without the min, npos + 1 would
        // wrap to 0 and start over.
        while (start <= text.size())
        {
            const auto comma = std::min (text.find (',', start), text.size());
            widths.push_back (parseNumber<int> (option, text.substr (start, comma - start)));
            start = comma + 1;
        }
        return widths;
    }

    Setters liveSetters (LiveRecipe& r)
    {
        return {
            { "--fft", intInto (r.fftSize) },
            { "--hop", intInto (r.hopSize) },
            { "--width", intInto (r.modelWidth) },
            { "--layers", intInto (r.layers) },
            { "--heads", intInto (r.heads) },
            { "--ffn", intInto (r.ffnFactor) },
            { "--time-context", intInto (r.timeContext) },
            { "--lookahead", intInto (r.lookahead) },
            { "--taps", intInto (r.taps) },
            { "--bin-features", intInto (r.binFeatures) },
            { "--condition-width", intInto (r.conditionWidth) },
            { "--conditioned", flagInto (r.conditioned) },
            { "--bands", [&] (const std::string& o, const std::string& v) { r.bandWidths = parseWidths (o, v); } },
            { "--xhigh", [&] (const std::string&, const std::string& v) {
                  // An empty value clears the recipe's default, and liveAttributeText then adds no
                  // key 28 of its own.
                  r.xhigh = v.empty() ? std::nullopt : std::optional<std::string> (v);
              } },
        };
    }
} // namespace

MakerCommandLine parseMakerCommandLine (const std::vector<std::string>& arguments)
{
    MakerCommandLine line;
    const auto kind = kindOf (arguments);
    line.live = kind == "live";
    line.recipe = kind == "dereverb" ? dereverbRecipe() : separatorRecipe();

    // Both choices are existing fields, so these are references into the chosen recipe and not
    // copies; the setters below rely on the same.
    auto& name = line.live ? line.liveRecipe.name : line.recipe.name;
    bool& identity = line.live ? line.liveRecipe.identity : line.recipe.identity;
    bool nameGiven = false;
    auto setters = line.live ? liveSetters (line.liveRecipe) : bandSplitSetters (line.recipe);
    // merge keeps the entry already present when a name occurs twice, so a common option must not
    // share its name with one in the kind's table.
    setters.merge (commonSetters (line.out, line.live ? line.liveRecipe.seed : line.recipe.seed, name, nameGiven,
                                  line.live ? line.liveRecipe.attributeOverrides : line.recipe.attributeOverrides));

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        // Returns before the check for --out, so help works alone. An unknown kind or a bad option
        // standing before it still throws first.
        if (option == "--help")
        {
            line.help = true;
            return line;
        }
        // Handled outside the table because it takes no value, while each table entry uses up the
        // next argument.
        if (option == "--identity")
        {
            identity = true;
            continue;
        }
        const auto setter = setters.find (option);
        if (setter == setters.end())
            refuse ("unknown option " + option);
        if (i + 1 >= arguments.size())
            refuse ("missing value for " + option);
        // The increment steps over the value, so a value that starts with "--" is not read as an
        // option.
        setter->second (option, arguments[++i]);
    }
    if (line.out.empty())
        refuse ("--out is required");
    // Done after the loop so that --name and --identity can come in either order. A name given by
    // the user stays as typed, even an empty one.
    if (identity && ! nameGiven)
        name += " (identity)";
    return line;
}

} // namespace modelmaker
