/*
 * Fixes the command-line grammar of the engine: how words become options and values, which
 * mistakes are reported with which text, and how repeated options combine. Parsing and the later
 * check of analysis arguments are separate calls, and a small helper chains them so that a failure
 * from either is seen as a plain message. The remaining tests read the parsed fields directly,
 * then cover the device and stem word lookups.
 */
#include "engine/CommandLine.h"

#include <gtest/gtest.h>

#include <stdexcept>

using engine::parseCommandLine;

namespace
{
// Parses, then checks the arguments, and turns a thrown exception into its message. An empty
// result means that neither step threw.
std::string failureOf (const std::vector<std::string>& arguments)
{
    try
    {
        auto line = parseCommandLine (arguments);
        // Help and benchmark runs need no input or output, so the analysis check is left out for
        // them. A bad strength still fails in benchmark mode because parsing itself rejects it.
        if (! line.help && ! line.benchmark)
            engine::checkAnalysisArgs (line.args);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST (CommandLine, FailuresCarryTheirExactMessage)
{
    struct Case { const char* name; std::vector<std::string> args; std::string message; };
    // The rows also fix which error wins. Words are read left to right, so an unknown option ahead
    // of --help is reported, and a bad mode is reported before a bad stems entry. A stems list is
    // checked even in single mode. The two "stoi" rows expect the standard library's own exception
    // text, passed on unwrapped.
    const Case cases[] = {
        { "nothing", {}, "--input and --out are required" },
        { "no out", { "--input", "a.wav" }, "--input and --out are required" },
        { "missing value", { "--input", "a.wav", "--out" }, "missing value for --out" },
        { "equals form", { "--input=a.wav" }, "unknown option --input=a.wav" },
        { "single dash help", { "-help" }, "unknown option -help" },
        { "capital help", { "--HELP" }, "unknown option --HELP" },
        { "lone double dash", { "--" }, "unknown option --" },
        { "empty argument", { "" }, "unknown option " },
        { "unknown before help", { "--bogus", "--help" }, "unknown option --bogus" },
        { "capital strength", { "--strength", "High" }, "unknown strength High" },
        { "capital strength in benchmark", { "--benchmark", "--strength", "High" }, "unknown strength High" },
        { "bad mode", { "--input", "a", "--out", "b", "--mode", "Mix" }, "--mode is mix or single" },
        { "bad stem single", { "--input", "a", "--out", "b", "--mode", "single", "--stem", "voice" }, "unknown stem" },
        { "bad stem mix", { "--input", "a", "--out", "b", "--stem", "voice" }, "unknown stem" },
        { "capital stems entry", { "--input", "a", "--out", "b", "--stems", "bass,Vocals" }, "unknown stem Vocals" },
        { "blank after comma", { "--input", "a", "--out", "b", "--stems", "bass, drums" }, "unknown stem  drums" },
        { "stems checked after mode", { "--input", "a", "--out", "b", "--mode", "x", "--stems", "Vocals" }, "--mode is mix or single" },
        { "stems in single mode", { "--input", "a", "--out", "b", "--mode", "single", "--stems", "bad" }, "unknown stem bad" },
        { "overlap not a number", { "--overlap", "four" }, "stoi" },
        { "overlap out of range", { "--overlap", "99999999999" }, "stoi" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (failureOf (c.args), c.message);
    }
}

TEST (CommandLine, ValuesAreTakenWhateverTheyLookLike)
{
    // An option that needs a value takes the next word without looking at it. Here --input
    // consumes the first --out, the second --out is the option, and -h becomes its value instead
    // of a request for help.
    const auto line = parseCommandLine ({ "--input", "--out", "--out", "-h" });
    EXPECT_FALSE (line.help);
    EXPECT_EQ (line.args.input, "--out");
    EXPECT_EQ (line.args.out, "-h");
}

TEST (CommandLine, HelpStopsReadingAtOnce)
{
    // Reading returns at --help, so the unknown option behind it is not reached and nothing is
    // thrown.
    const auto line = parseCommandLine ({ "--input", "a", "--help", "--bogus" });
    EXPECT_TRUE (line.help);
}

TEST (CommandLine, StrengthAliasesAndDefaults)
{
    EXPECT_EQ (parseCommandLine ({}).args.strength, "high");
    EXPECT_EQ (parseCommandLine ({ "--strength", "full" }).args.strength, "high");
    // Aliases are resolved while parsing, so code that reads the strength sees only the canonical
    // spelling. When the option is repeated, the last value wins.
    EXPECT_EQ (parseCommandLine ({ "--strength", "x-high" }).args.strength, "xhigh");
    EXPECT_EQ (parseCommandLine ({ "--strength", "low", "--strength", "medium" }).args.strength, "medium");
}

TEST (CommandLine, StemsListsSkipEmptyItemsAndAccumulate)
{
    using List = std::vector<std::string>;
    // Lists are cut at commas and empty pieces dropped. A repeated --stems appends to the list
    // where --strength would replace, and duplicates are kept in order.
    EXPECT_EQ (parseCommandLine ({ "--stems", "vocals,,drums" }).args.stems, (List { "vocals", "drums" }));
    EXPECT_EQ (parseCommandLine ({ "--stems", "vocals", "--stems", "bass" }).args.stems, (List { "vocals", "bass" }));
    EXPECT_TRUE (parseCommandLine ({ "--stems", ",," }).args.stems.empty());
    EXPECT_EQ (parseCommandLine ({ "--stems", "bass,bass" }).args.stems, (List { "bass", "bass" }));
}

TEST (CommandLine, PriorsMergeWithAtofValues)
{
    // An item without an equals sign is skipped, and the first equals sign ends the key, so
    // "a=b=c" stores "b=c" under "a". Values follow atof: text that isn't a number gives 0, and
    // "1.5x" gives 1.5. Blanks are not trimmed, which is why the last key is " x".
    const auto args = parseCommandLine ({ "--prior", "sep=2,der,write=x", "--prior", "a=b=c,load=1.5x, x=3" }).args;
    EXPECT_EQ (args.prior.at ("sep"), 2.0);
    EXPECT_EQ (args.prior.at ("write"), 0.0);
    EXPECT_EQ (args.prior.count ("der"), 0u);
    EXPECT_EQ (args.prior.at ("a"), 0.0);
    EXPECT_EQ (args.prior.at ("load"), 1.5);
    EXPECT_EQ (args.prior.at (" x"), 3.0);
    // Repeated options merge by key, and the later value for the same key replaces the earlier
    // one.
    EXPECT_EQ (parseCommandLine ({ "--prior", "sep=1", "--prior", "sep=4" }).args.prior.at ("sep"), 4.0);
}

TEST (CommandLine, OverlapOptionsOverwriteInOrder)
{
    struct Case { std::vector<std::string> args; int sep, der; };
    // --overlap writes both fields while the specific options write one each, so order decides:
    // "2" for dereverb followed by a general "4" ends as 4 and 4. The " -3x" row shows stoi's
    // leniency: a leading blank, a sign and trailing text are accepted, and the dereverb field
    // keeps its default of 0.
    const Case cases[] = {
        { { "--overlap", "4" }, 4, 4 },
        { { "--overlap", "4", "--dereverb-overlap", "2" }, 4, 2 },
        { { "--dereverb-overlap", "2", "--overlap", "4" }, 4, 4 },
        { { "--separator-overlap", " -3x" }, -3, 0 },
        { { "--overlap", "0" }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto args = parseCommandLine (c.args).args;
        EXPECT_EQ (args.sepOverlap, c.sep);
        EXPECT_EQ (args.derOverlap, c.der);
    }
}

TEST (CommandLine, FlagsAndPlainOptions)
{
    const auto line = parseCommandLine ({ "--benchmark", "--quick", "--probe", "--no-complement", "--device", "CUDA",
                                          "--mode", "single", "--stem", "bass" });
    EXPECT_TRUE (line.benchmark);
    EXPECT_TRUE (line.quick);
    EXPECT_TRUE (line.probe);
    EXPECT_FALSE (line.args.complement);
    // The device word is stored as typed, with no change of case, although parseDeviceKind maps
    // this spelling to Auto.
    EXPECT_EQ (line.args.device, "CUDA");
    EXPECT_EQ (line.args.mode, "single");
    EXPECT_EQ (line.args.stem, "bass");
}

TEST (CommandLine, DeviceWords)
{
    using rvb::DeviceKind;
    struct Case { const char* word; DeviceKind kind; };
    // Matching is case-sensitive and an unrecognised word falls back to Auto instead of failing. A
    // cuda word may carry a device number, with or without a colon, and still gives the Cuda kind.
    const Case cases[] = {
        { "cpu", DeviceKind::Cpu }, { "CPU", DeviceKind::Auto }, { "cuda", DeviceKind::Cuda },
        { "cuda2", DeviceKind::Cuda }, { "cuda:1", DeviceKind::Cuda }, { "CUDA", DeviceKind::Auto },
        { "vulkan", DeviceKind::Vulkan }, { "igpu", DeviceKind::Igpu }, { "gpu", DeviceKind::Gpu },
        { "mps", DeviceKind::Gpu }, { "metal", DeviceKind::Gpu }, { "Metal", DeviceKind::Auto },
        { "auto", DeviceKind::Auto }, { "", DeviceKind::Auto },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        EXPECT_EQ (engine::parseDeviceKind (c.word), c.kind);
    }
}

TEST (CommandLine, KnownStemsAreExact)
{
    for (const auto* name : { "vocals", "drums", "bass", "guitar", "piano", "other" })
        EXPECT_TRUE (engine::isKnownStem (name)) << name;
    // Neither case nor blanks are forgiven, and "rest" is not a stem that can be asked for.
    for (const auto* name : { "Vocals", " bass", "", "rest" })
        EXPECT_FALSE (engine::isKnownStem (name)) << name;
}
