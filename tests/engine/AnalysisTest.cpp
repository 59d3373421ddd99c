/*
 * Runs the engine as a separate program on short generated songs and checks its exit status, its
 * JSON event lines and the files it leaves. The suite's set-up has the model maker write two small
 * models into a private data folder, which the engine finds through environment variables. The
 * usual path is analyse: makeSong writes a WAV file, analyseFile runs the engine and parses its
 * output, and the test reads the parts back and adds them up against the input. All runs of a
 * suite share one root folder, so each needs a name of its own.
 */
#include "rvb/signal/WavFile.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;
using testsupport::linesOf;
using testsupport::runProgram;

namespace
{
const std::string enginePath = SONAVEL_ENGINE_PATH;
const std::string makerPath = SONAVEL_MODELMAKER_PATH;
// The order counts: the engine's done event is compared with this list entry by entry.
const std::vector<std::string> allParts { "vocals", "drums", "bass", "guitar", "piano", "other" };

/** Small identity models in a private XDG data folder, shared by every test of the suite: the
    separator's first output and the de-reverb's dry output give back their input. */
class AnalysisTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run side by side out of each other's folder.
        root = fs::temp_directory_path() / ("sonavel-analysis-" + std::to_string (::getpid()));
        // The set-up runs once for each suite built on this fixture, the plain one and the
        // parameterised one, so it has to begin with an empty folder.
        fs::remove_all (root);
        // The engine looks for its models in this place under XDG_DATA_HOME. XDG_DATA_DIRS is
        // pointed at a folder that the set-up doesn't create, so that models installed on the
        // machine can't step in for these.
        const auto models = root / "data" / "Quorvane Labs" / "Sonavel" / "Models";
        fs::create_directories (models);
        ::setenv ("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv ("XDG_DATA_DIRS", (root / "none").c_str(), 1);
        for (const auto& [kind, file] : { std::pair { "separator", "separator.vxm" }, { "dereverb", "dereverb.vxm" } })
        {
            // The chunk of 16384 frames is the window that later tests count with, in the overlap
            // messages and in the benchmark.
            const auto made = runProgram (makerPath, { "--out", (models / file).string(), "--kind", kind, "--identity",
                                                       "--depth", "1", "--chunk", "16384", "--bands", "1x1025" });
            ASSERT_EQ (made.status, 0) << made.err;
        }
    }

    static void TearDownTestSuite() { fs::remove_all (root); }

    struct Analysis
    {
        testsupport::ProgramRun run;
        std::vector<nlohmann::json> events;
        fs::path out;
    };

    /** Writes a test song with sox (rate, channels, seconds). */
    static fs::path makeSong (const std::string& name, int rate, int channels, double seconds)
    {
        const auto input = root / (name + ".wav");
        // The song is a plucked note and a sine, faded in over 0.01 s and out over 0.2 s, mixed
        // together and turned down by 6 dB to stay below full scale.
        const auto made = runProgram ("/usr/bin/sox", { "-n", "-r", std::to_string (rate), "-c", std::to_string (channels),
                                                        "-b", "24", input.string(), "synth", std::to_string (seconds),
                                                        "pluck", "C3", "sine", "330", "fade", "0.01", "0", "0.2",
                                                        "remix", "-", "gain", "-6" });
        // A fatal ASSERT needs a function that returns void, so a failure is only noted here and
        // the test goes on.
        EXPECT_EQ (made.status, 0) << made.err;
        return input;
    }

    /** Analyses `input` into the folder "out-<name>" (unless `extraArgs` names another "--out"). */
    static Analysis analyseFile (const fs::path& input, const std::string& name, std::vector<std::string> extraArgs = {})
    {
        Analysis a;
        a.out = root / ("out-" + name);
        std::vector<std::string> args { "--input", input.string(), "--out", a.out.string() };
        // The extra arguments come last, so that an "--out" among them takes the place of the
        // first. The returned folder is the default one even then.
        args.insert (args.end(), extraArgs.begin(), extraArgs.end());
        a.run = runProgram (enginePath, args);
        // Each line of standard output has to be valid JSON by itself; parse throws on anything
        // else, which fails the test.
        for (const auto& line : linesOf (a.run.out))
            a.events.push_back (nlohmann::json::parse (line));
        return a;
    }

    /** Writes a test song with sox (rate, channels, seconds) and analyses it. */
    static Analysis analyse (const std::string& name, int rate, int channels, double seconds,
                             std::vector<std::string> extraArgs = {})
    {
        return analyseFile (makeSong (name, rate, channels, seconds), name, std::move (extraArgs));
    }

    static rvb::Stereo read (const fs::path& path, int expectedRate)
    {
        int rate = 0;
        auto audio = rvb::readWav (path.string(), rate);
        EXPECT_EQ (rate, expectedRate) << path;
        return audio;
    }

    static inline fs::path root;
};

/** Largest difference between the input and the sum of the given files, frame by frame. */
double sumError (const rvb::Stereo& input, const std::vector<rvb::Stereo>& files)
{
    double worst = 0.0;
    // The loop runs over the input's frames, so each file has to be at least that long; frames
    // beyond the input's end are not compared.
    for (size_t f = 0; f < input.left.size(); ++f)
    {
        // Sums are kept as doubles, so that adding up to twelve files brings in next to no
        // rounding of its own against the limit of 1e-5.
        double left = 0.0, right = 0.0;
        for (const auto& file : files)
        {
            left += file.left[f];
            right += file.right[f];
        }
        worst = std::max ({ worst, std::fabs (left - input.left[f]), std::fabs (right - input.right[f]) });
    }
    return worst;
}

/** The samples of a file as the engine's writer lays them out (a 44-byte header, then 32-bit
    floats), taken as stored: the reader would turn a non-finite one into 0. */
std::vector<float> storedSamples (const fs::path& path)
{
    std::ifstream file (path, std::ios::binary);
    file.seekg (44);
    std::vector<float> samples;
    float sample = 0.0f;
    // The read fails once fewer than four bytes are left, which ends the loop without storing a
    // partial sample.
    while (file.read (reinterpret_cast<char*> (&sample), sizeof sample))
        samples.push_back (sample);
    return samples;
}

std::vector<std::string> logMessages (const std::vector<nlohmann::json>& events, const std::string& containing)
{
    std::vector<std::string> found;
    for (const auto& e : events)
        if (e["event"] == "log" && e["message"].get<std::string>().find (containing) != std::string::npos)
            found.push_back (e["message"]);
    return found;
}

bool hasEvent (const std::vector<nlohmann::json>& events, const std::string& kind)
{
    return std::any_of (events.begin(), events.end(), [&] (const auto& e) { return e["event"] == kind; });
}
} // namespace

struct MixCase { const char* name; int rate; int channels; std::vector<std::string> args; std::vector<std::string> parts; };

// Globals in one source file are initialised from top to bottom, so allParts, which is copied
// here, has to be defined above this table. The third case asks for bass before vocals but expects
// vocals first: the engine reports parts in its own order, not in that of the request.
const MixCase mixCases[] = {
    { "mix44", 44100, 2, {}, allParts },
    { "mix48mono", 48000, 1, {}, allParts },
    { "mix22stems", 22050, 2, { "--stems", "bass,vocals" }, { "vocals", "bass" } },
    { "mix44nocomp", 44100, 2, { "--no-complement" }, allParts },
};

// One case a test, so that the runs can go side by side.
class MixAnalysisTest : public AnalysisTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P (MixAnalysisTest, WritesEveryPartAtTheInputRateAndAddsBackToTheInput)
{
    const auto& c = GetParam();
    const auto a = analyse (c.name, c.rate, c.channels, 0.6, c.args);
    ASSERT_EQ (a.run.status, 0) << a.run.err;
    ASSERT_FALSE (a.events.empty());
    EXPECT_EQ (a.events.back()["event"], "done");
    EXPECT_EQ (a.events.back()["stems"], c.parts);

    // The song lies beside the output folder, not in it, so it is reached through the parent
    // folder.
    const auto input = read (a.out.parent_path() / (std::string (c.name) + ".wav"), c.rate);
    std::vector<rvb::Stereo> files;
    for (const auto& part : c.parts)
        for (const auto* kind : { "dry_", "room_" })
        {
            files.push_back (read (a.out / (kind + part + ".wav"), c.rate));
            EXPECT_EQ (files.back().frames(), input.frames()) << kind << part;
        }
    // With fewer than all six parts, what they leave of the song goes to rest.wav, and the sum
    // needs it: vocals and bass give 2 * 2 + 1 = 5 files.
    const bool rest = c.parts.size() < 6;
    EXPECT_EQ (fs::exists (a.out / "rest.wav"), rest);
    if (rest)
        files.push_back (read (a.out / "rest.wav", c.rate));

    // With "--no-complement" nothing is claimed about the sum; the files, their lengths and the
    // metadata are still checked.
    const bool complement = std::find (c.args.begin(), c.args.end(), "--no-complement") == c.args.end();
    if (complement)
        EXPECT_LT (sumError (input, files), 1e-5);

    std::ifstream metaFile (a.out / "meta.json");
    const auto meta = nlohmann::json::parse (metaFile);
    EXPECT_EQ (meta["sampleRate"], c.rate);
    EXPECT_EQ (meta["length"], input.frames());
    EXPECT_EQ (meta["rest"], rest);
    EXPECT_EQ (meta["stages"], 2);
    EXPECT_EQ (meta["stems"].size(), c.parts.size());
    // The metadata's side file must not be left behind once the run has finished.
    EXPECT_FALSE (fs::exists (a.out / "meta.json.part"));
}

// GoogleTest puts these names into the test names, so they must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P (Inputs, MixAnalysisTest, ::testing::ValuesIn (mixCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (AnalysisTest, SingleModeKeepsTheWholeInputInItsPart)
{
    const auto a = analyse ("single48", 48000, 2, 0.6, { "--mode", "single", "--stem", "piano", "--strength", "low" });
    ASSERT_EQ (a.run.status, 0) << a.run.err;
    const auto input = read (a.out.parent_path() / "single48.wav", 48000);
    const auto dry = read (a.out / "dry_piano.wav", 48000);
    const auto room = read (a.out / "room_piano.wav", 48000);
    // The two files alone have to give back the input, since this mode separates nothing that
    // could be left over.
    EXPECT_LT (sumError (input, { dry, room }), 1e-5);

    std::ifstream metaFile (a.out / "meta.json");
    const auto meta = nlohmann::json::parse (metaFile);
    EXPECT_EQ (meta["stages"], 1);
    EXPECT_EQ (meta["strength"], "low");
    // No separator windows and no "separate" progress both show that the separator did not run,
    // which fits the single stage counted above.
    EXPECT_EQ (meta["timing"]["separatorWindows"], 0);
    for (const auto& e : a.events)
        EXPECT_FALSE (e["event"] == "progress" && e["stage"] == "separate");
}

TEST_F (AnalysisTest, EventsFollowTheStageOrderWithMonotonicOverall)
{
    const auto a = analyse ("events", 44100, 2, 0.6);
    ASSERT_EQ (a.run.status, 0) << a.run.err;
    std::vector<std::string> kinds;
    double overall = 0.0;
    bool first = true;
    for (const auto& e : a.events)
    {
        std::string kind = e["event"];
        if (kind == "progress")
        {
            EXPECT_GE (e["overall"].get<double>(), overall);
            overall = e["overall"];
            // Only the first progress event comes without a remaining time; each later one must
            // carry it, and it may not be negative.
            EXPECT_EQ (e.contains ("remaining"), ! first);
            if (! first)
                EXPECT_GE (e["remaining"].get<double>(), 0.0);
            first = false;
            kind += ":" + e["stage"].get<std::string>();
        }
        // Neighbours of the same kind and stage are folded into one, so the number of progress
        // steps doesn't matter: read, read, load becomes read, load.
        if (kinds.empty() || kinds.back() != kind)
            kinds.push_back (kind);
    }
    const std::vector<std::string> expected { "progress:read", "progress:load", "device", "log", "progress:separate", "log",
                                              "progress:load", "device", "log", "progress:dereverb", "log" };
    // This has to be fatal, because the next check takes that many entries from the front of the
    // list. What comes after them is left open, apart from the final "done".
    ASSERT_GE (kinds.size(), expected.size());
    EXPECT_EQ (std::vector<std::string> (kinds.begin(), kinds.begin() + (long) expected.size()), expected);
    EXPECT_EQ (kinds.back(), "done");
    // dump sorts the keys by name, so this pins the first event's fields and values, not the order
    // in which the engine wrote them.
    EXPECT_EQ (a.events[0].dump(), R"({"event":"progress","fraction":0.0,"overall":0.0,"stage":"read"})");
}

TEST_F (AnalysisTest, BadRunsEndWithOneErrorAndNoMetaJson)
{
    struct Case { const char* name; double seconds; std::vector<std::string> args; std::string message; };
    // At 44100 Hz, 0.49 s are 21609 frames and are refused, while the 0.6 s of the other runs are
    // enough. The second case has a long enough song, so that only its overlap can be at fault.
    const Case cases[] = {
        { "short", 0.49, {}, "the audio is too short" },
        { "overlap", 0.6, { "--overlap", "300000" },
          "the de-reverb overlap of 300000 doesn't fit a window of 261120 frames (1 to 261120)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = analyse (c.name, 44100, 2, c.seconds, c.args);
        EXPECT_EQ (a.run.status, 1);
        ASSERT_FALSE (a.events.empty());
        EXPECT_EQ (a.events.back()["event"], "error");
        // The whole text is compared, so a change to the engine's wording has to be made here as
        // well.
        EXPECT_EQ (a.events.back()["message"], c.message);
        EXPECT_FALSE (fs::exists (a.out / "meta.json"));
    }
}

TEST_F (AnalysisTest, NonFiniteInputSamplesAreReadAsZero)
{
    struct Case { const char* name; int rate; std::vector<std::string> args; std::vector<std::string> parts; };
    const Case cases[] = {
        { "nonfinite-mix", 44100, {}, allParts },
        { "nonfinite-single", 48000, { "--mode", "single", "--stem", "vocals" }, { "vocals" } },
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int rate = 0;
        auto input = rvb::readWav (makeSong (c.name, c.rate, 2, 0.6).string(), rate);
        // One value of each non-finite kind goes in, spread over both channels. At 44100 Hz the
        // song has about 26460 frames, so index 20000 exists at both rates.
        input.left[1000] = std::numeric_limits<float>::quiet_NaN();
        input.right[9000] = inf;
        input.left[20000] = -inf;
        const auto floatFile = root / (std::string (c.name) + "-float.wav");
        // The song from sox holds 24-bit integers, which can't store such values; this writer
        // stores floats, so they reach the engine.
        rvb::writeWav (floatFile.string(), input, c.rate);
        // Only the copy in memory is changed, after the file was written, so that it becomes what
        // the engine should have read and the sum can be compared with it.
        input.left[1000] = input.right[9000] = input.left[20000] = 0.0f;

        const auto a = analyseFile (floatFile, c.name, c.args);
        ASSERT_EQ (a.run.status, 0) << a.run.err;
        const auto notes = logMessages (a.events, "non-finite");
        // Three samples make one message with a count, not three messages.
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_EQ (notes[0], "read 3 non-finite input samples as 0");

        std::vector<rvb::Stereo> files;
        for (const auto& part : c.parts)
            for (const auto* kind : { "dry_", "room_" })
            {
                const auto path = a.out / (kind + part + ".wav");
                const auto stored = storedSamples (path);
                EXPECT_TRUE (std::all_of (stored.begin(), stored.end(), [] (float s) { return std::isfinite (s); })) << path;
                files.push_back (read (path, c.rate));
            }
        EXPECT_LT (sumError (input, files), 1e-5);
    }
}

TEST_F (AnalysisTest, HopelessRunsFailBeforeAnyNetworkIsBuilt)
{
    const auto blocker = root / "a-file";
    std::ofstream (blocker) << "x";
    // No folder can be made below a regular file, whatever rights the user has, so this fails even
    // where a folder without write permission would not.
    const auto unwritable = blocker / "out";
    struct Case { const char* name; std::vector<std::string> args; std::string message; };
    // The two overlap cases fail because 20000 is larger than the 16384 frames of the test models'
    // window.
    const Case cases[] = {
        { "unwritable", { "--out", unwritable.string() }, "can't write " + (unwritable / "dry_vocals.wav").string() + ".part.wav" },
        { "unwritable-single", { "--out", unwritable.string(), "--mode", "single", "--stem", "bass" },
          "can't write " + (unwritable / "dry_bass.wav").string() + ".part.wav" },
        { "deroverlap", { "--dereverb-overlap", "20000" }, "the de-reverb overlap of 20000 doesn't fit a window of 16384 frames (1 to 16384)" },
        { "sepoverlap", { "--separator-overlap", "20000" }, "the separator overlap of 20000 doesn't fit a window of 16384 frames (1 to 16384)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = analyse (c.name, 44100, 2, 0.6, c.args);
        EXPECT_EQ (a.run.status, 1);
        ASSERT_FALSE (a.events.empty());
        EXPECT_EQ (a.events.back()["event"], "error");
        EXPECT_EQ (a.events.back()["message"], c.message);
        // In a good run the device is reported after the loading of a network has begun, so a run
        // without that event stopped earlier.
        EXPECT_FALSE (hasEvent (a.events, "device")) << a.run.out;
    }
    EXPECT_FALSE (fs::exists (unwritable));
}

TEST_F (AnalysisTest, AFailedRunLeavesNoMetaJsonOfAnEarlierRun)
{
    const auto out = root / "out-stale";
    fs::create_directories (out / "rest.wav.part.wav");  // a folder where the rest file's side file must go
    std::ofstream (out / "meta.json") << "{}";

    // Asking for two of the six parts makes the engine write a rest file, whose side file then
    // runs into the folder of the same name.
    const auto a = analyse ("stale", 44100, 2, 0.6, { "--stems", "vocals,bass" });
    EXPECT_EQ (a.run.status, 1);
    ASSERT_FALSE (a.events.empty());
    EXPECT_EQ (a.events.back()["message"], "can't write " + (out / "rest.wav").string() + ".part.wav");
    // The bass file is there, so the run failed late, after parts had been written. The old
    // metadata must be gone even then, or the folder would look like a finished run.
    EXPECT_TRUE (fs::exists (out / "dry_bass.wav"));
    EXPECT_FALSE (fs::exists (out / "meta.json"));
}

TEST_F (AnalysisTest, MissingModelsAreNamed)
{
    // The value is copied, because the pointer from getenv may not outlive the next setenv. It is
    // put back before the checks, so that a fatal one can't leave later tests without their
    // models.
    const std::string saved = std::getenv ("XDG_DATA_HOME");
    ::setenv ("XDG_DATA_HOME", (root / "empty").c_str(), 1);
    const auto a = analyse ("nomodel", 44100, 2, 0.6);
    ::setenv ("XDG_DATA_HOME", saved.c_str(), 1);

    EXPECT_EQ (a.run.status, 1);
    ASSERT_FALSE (a.events.empty());
    const std::string message = a.events.back()["message"];
    // The message has to name both the role and the file, so that a user knows what to install.
    EXPECT_NE (message.find ("separator"), std::string::npos) << message;
    EXPECT_NE (message.find ("separator.vxm"), std::string::npos) << message;
}

TEST_F (AnalysisTest, QuickBenchmarkTimesBothNetworks)
{
    const auto run = runProgram (enginePath, { "--benchmark", "--quick", "--device", "cpu" });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto lines = linesOf (run.out);
    ASSERT_EQ (lines.size(), 1u) << run.out;
    const auto event = nlohmann::json::parse (lines[0]);

    // A search from the end that may start only at 0 tests for a prefix. The raw text is used
    // because parsing would lose the order of the keys and the spaces.
    EXPECT_EQ (lines[0].rfind ("{\"event\": \"benchmark\", \"quick\": true, \"device\": ", 0), 0u);
    EXPECT_FALSE (event.contains ("resampleSecondsPerMinute"));
    for (const auto* role : { "separator", "dereverb" })
    {
        SCOPED_TRACE (role);
        const auto& r = event[role];
        EXPECT_EQ (r["chunk"], 16384);
        EXPECT_EQ (r["overlap"], 0);
        EXPECT_EQ (r["hop"], 8192);  // fade min(16384 / 2, cap) = 8192, hop the rest of the window
        EXPECT_GT (r["secondsPerWindow"].get<double>(), 0.0);
        EXPECT_GE (r["warmupSeconds"].get<double>(), 0.0);
    }
}
