/*
 * Checks the model that predicts how long an analysis will take: its arithmetic, its storage, what
 * it learns from finished runs, and how it is measured by running the engine. A test usually
 * writes a model as JSON into the settings with storeModel and then calls load, because a new
 * EngineSpeed reads the settings and, if its history is empty, the result cache. Measurements run
 * against fake engines, shell scripts that answer the probe and the benchmark with prepared event
 * lines. The settings object is shared by the whole process, so the fixture clears its keys around
 * each test. After measureIfNeeded a test must wait for the thread before it reads the results.
 */
#include "analysis/AnalysisCache.h"
#include "analysis/AnalysisJob.h"
#include "analysis/EngineSpeed.h"
#include "analysis/FileStamp.h"
#include "analysis/FormatDuration.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "telemetry/DeviceTags.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace
{

using rev::EngineSpeed;
using testsupport::FakeEngine;

// The model of the worked examples: a Metal device, no sustain learned, default windows and shares.
std::map<juce::String, juce::var> workedModel()
{
    // A sustain of 0 means none learned, and the estimate then uses built-in factors: 1.2 for
    // separation and 2.1 for de-reverb, as the 0.6000 and 0.2100 in WorkedEstimates show.
    return { { "stamp", "" }, { "device", "MTL" }, { "adapter", "" }, { "sepChunk", 588800 }, { "sepHop", 441728 },
             { "derChunk", 261120 }, { "derHop", 195968 }, { "sepLoad", 2.0 }, { "sepWarmup", 0.5 },
             { "derWarmup", 0.25 }, { "sepPerWindow", 0.5 }, { "derLoad", 1.0 }, { "derPerWindow", 0.1 },
             { "resamplePerMinute", 0.3 }, { "writePerPartMinute", 0.05 }, { "measurePerPart", 0.6 },
             { "launch", 0.4 }, { "silentMix", 0.12 }, { "silentSingle", 0.08 }, { "sepSustain", 0.0 },
             { "derSustain", 0.0 }, { "provisional", false } };
}

// One history entry in its stored form. The actual value is the time the run took, in seconds,
// which the model compares with its own prediction for the same audio, rate, parts and mode.
juce::var runObject (double audio, double rate, int parts, bool single, double actual)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("audio", audio);
    object->setProperty ("rate", rate);
    object->setProperty ("parts", parts);
    object->setProperty ("single", single);
    object->setProperty ("actual", actual);
    return object;
}

// Replaces the stored model. Objects loaded earlier keep the model they have, so a test calls load
// afterwards. With the default empty runs, loading also looks for finished results in the cache.
void storeModel (const std::map<juce::String, juce::var>& fields, const juce::Array<juce::var>& runs = {})
{
    auto* object = new juce::DynamicObject();
    // The var takes a reference to the object at once, so it is freed with the var however the
    // function ends.
    juce::var json (object);
    for (const auto& [key, value] : fields)
        object->setProperty (key, value);
    object->setProperty ("runs", runs);
    rev::SettingsFile::instance().setValue (EngineSpeed::settingKey, juce::JSON::toString (json, true));
}

// Takes the map by value and returns the changed copy, so calls can be nested around workedModel.
std::map<juce::String, juce::var> without (std::map<juce::String, juce::var> fields, const char* key)
{
    fields.erase (key);
    return fields;
}

std::map<juce::String, juce::var> with (std::map<juce::String, juce::var> fields, const char* key, const juce::var& value)
{
    fields[key] = value;
    return fields;
}

// Default options mean the mix with all six parts: WorkedEstimates gets the same figure from them
// as from rawEstimate with 6 and false.
rev::ProcessOptions mixOfAll() { return {}; }

rev::ProcessOptions singlePart()
{
    rev::ProcessOptions options;
    options.single = true;
    return options;
}

juce::var timing (std::map<juce::String, juce::var> fields)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : fields)
        object->setProperty (key, value);
    return object;
}

/** A cache folder with a meta.json of `mode`, `sampleRate` and `timingObject`, dated `modifiedSeconds`. */
juce::File writeResult (const juce::String& mode, double sampleRate, const juce::var& timingObject, std::int64_t modifiedSeconds = 0,
                        const juce::File& folder = {})
{
    // A default File means no folder was given, and the result then goes into the cache, where a
    // later load can find it.
    const auto target = folder == juce::File() ? rev::AnalysisCache::sourceFolder ("result") : folder;
    auto* meta = new juce::DynamicObject();
    juce::var json (meta);
    meta->setProperty ("version", 3);
    meta->setProperty ("sampleRate", sampleRate);
    meta->setProperty ("mode", mode);
    meta->setProperty ("timing", timingObject);
    const auto file = target.getChildFile ("meta.json");
    file.replaceWithText (juce::JSON::toString (json));
    // With 0 the file keeps the time at which it was written.
    if (modifiedSeconds > 0)
    {
        // Sets access and modification time alike. Explicit times give results a known order
        // without waiting between writes, which the seeding test needs because it takes the newest
        // ones.
        struct timespec times[2] = { { (time_t) modifiedSeconds, 0 }, { (time_t) modifiedSeconds, 0 } };
        ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0);
    }
    return target;
}

// Gives each test its own home folder, environment and settings values. The members are built in
// their declared order, so home and environment are ready before the constructor body runs, and
// they are destroyed in reverse, the models first.
struct EngineSpeedTest : ::testing::Test
{
    EngineSpeedTest()
    {
        const juce::File dataDirs (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {}));
        dataDirs.getChildFile ("Quorvane Labs/Sonavel").createDirectory();
        // No engine is configured until a test calls useEngine.
        environment.set ("SONAVEL_ENGINE", std::nullopt);
        rev::SettingsFile::instance().removeValue (EngineSpeed::settingKey);
        rev::SettingsFile::instance().removeValue (rev::AnalysisJob::cpuOnlyKey);
    }

    ~EngineSpeedTest() override
    {
        // The models go before the keys are removed, so none is left that could write its values
        // back into the shared settings.
        speeds.clear();
        rev::SettingsFile::instance().removeValue (EngineSpeed::settingKey);
        rev::SettingsFile::instance().removeValue (rev::AnalysisJob::cpuOnlyKey);
    }

    /** A new model object loaded from the settings; earlier ones stay alive until the test ends. */
    EngineSpeed& load()
    {
        // The vector holds pointers, so a reference returned earlier stays valid when later calls
        // make the vector grow.
        speeds.push_back (std::make_unique<EngineSpeed>());
        return *speeds.back();
    }

    // Writes the script and points the environment variable at it. A second call replaces the
    // first engine, so references to the earlier one must not be used afterwards.
    FakeEngine& useEngine (const juce::String& body)
    {
        engine = std::make_unique<FakeEngine> (juce::File (home.path()).getChildFile ("engine"), body);
        environment.set ("SONAVEL_ENGINE", engine->program().getFullPathName().toStdString());
        return *engine;
    }

    /** A fake engine answering the probe with `probeLine` and the benchmark with `benchmarkLine`. */
    FakeEngine& useMeasuringEngine (const juce::String& probeLine, const juce::String& benchmarkLine)
    {
        // The pattern has a space on both sides of --probe, so it matches only the whole argument.
        // The answers stand inside single quotes in the script and must not contain one
        // themselves.
        return useEngine ("case \"$args\" in\n"
                          "  *' --probe '*) echo '" + probeLine + "' ;;\n"
                          "  *) echo '" + benchmarkLine + "' ;;\n"
                          "esac");
    }

    // Polls every 5 ms for up to 2000 rounds, about 10 s, and returns false if the thread is still
    // running then. It returns true at once when no thread was started.
    bool waitForThread (EngineSpeed& s)
    {
        for (int i = 0; i < 2000 && s.isThreadRunning(); ++i)
            juce::Thread::sleep (5);
        return ! s.isThreadRunning();
    }

    testsupport::IsolatedHome home;
    testsupport::ScopedEnvironment environment;
    std::unique_ptr<FakeEngine> engine;
    std::vector<std::unique_ptr<EngineSpeed>> speeds;
};

// The device has no precision suffix here, while the benchmark's has one; the model built from a
// probe adds it, so both end up as MTL0 fp16.
const char* const metalProbe = R"({"event": "probe", "device": "MTL0", "adapter": " Apple M9 ", "kind": "metal", "productSeconds": 0.01, "seconds": 0.2})";
// The engine's own time is 0.0, so the whole wall time of the call counts as launch time, within
// its bounds.
const char* const benchmarkEvent =
    R"({"event": "benchmark", "quick": false, "device": "MTL0 fp16", "adapter": "Apple M9", )"
    R"("separator": {"chunk": 588800, "overlap": 0, "hop": 441728, "loadSeconds": 2.5, "warmupSeconds": 0.5, "secondsPerWindow": 0.4}, )"
    R"("dereverb": {"chunk": 261120, "overlap": 0, "hop": 195968, "loadSeconds": 1.5, "warmupSeconds": 0.25, "secondsPerWindow": 0.2}, )"
    R"("resampleSecondsPerMinute": 0.25, "writeSecondsPerPartMinute": 0.04, "measureSecondsPerPart": 0.7, "seconds": 0.0})";

TEST (FormatDuration, Table)
{
    struct Case { double seconds; const char* text; };
    // Short times go to the nearest 5 s and at least 5, so 22.5 gives 25; the rows from 65 to 185
    // s go to the nearest 10 s, so 174 gives 2:50 and 175 gives 3:00; around an hour and above it
    // is whole minutes, so 7230 s, 120.5 minutes, gives 2 hours, 1 minute. Not-a-number and
    // negative values give the shortest text.
    const Case cases[] = {
        { 0, "5 seconds" }, { 12, "10 seconds" }, { 57.5, "1 minute" }, { 60, "1 minute" },
        { 65, "1 minute, 10 seconds" }, { 119, "2 minutes" }, { 600, "10 minutes" }, { 3570, "1 hour" },
        { 5400, "1 hour, 30 minutes" }, { 7260, "2 hours, 1 minute" }, { -3, "5 seconds" },
        { 2.4, "5 seconds" }, { 22.5, "25 seconds" }, { 185, "3 minutes, 10 seconds" }, { 174, "2 minutes, 50 seconds" }, { 175, "3 minutes" },
        { 599, "10 minutes" }, { 3599, "1 hour" }, { 7230, "2 hours, 1 minute" }, { 86400, "24 hours" },
        { std::nan (""), "5 seconds" }, { -INFINITY, "5 seconds" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rev::formatDuration (c.seconds), juce::String (c.text)) << c.seconds;
    EXPECT_TRUE (rev::formatDuration (INFINITY).contains (" hours")) << "a bound, not a crash";
}

TEST_F (EngineSpeedTest, WorkedEstimates)
{
    // Windows are counted at 44100 Hz even for a 48000 Hz file. 120 s are 5292000 samples: past
    // the first window of 588800 they need 4703200 / 441728 = 10.6, so 11 more, 12 in all.
    // De-reverb needs 1 + 26 = 27 in the same way.
    storeModel (workedModel());
    auto& s = load();
    ASSERT_TRUE (s.currentModel().valid);
    // 12 separation and 27 de-reverb windows.
    EXPECT_NEAR (s.rawEstimate (6, false, 120.0, 48000.0), 44.14592, 1e-9);
    // No history is stored and the cache is empty, so there is no correction and this equals the
    // raw estimate.
    EXPECT_NEAR (s.estimateSeconds (mixOfAll(), 120.0, 48000.0), 44.14592, 1e-9);
    // A single part skips separation. Load and warm-up 1.25, 27 windows at 0.08 * 0.003 + 0.92 *
    // 0.21 = 0.19344 each, launch 0.4, measuring 0.6, writing 0.1 and a tenth of the resampling
    // cost, 0.06, add up to 7.63288.
    EXPECT_NEAR (s.estimateSeconds (singlePart(), 120.0, 44100.0), 7.63288, 1e-9);
    // Each load includes its warm-up: 2.0 + 0.5 and 1.0 + 0.25. The write figure is 2 minutes at
    // 0.05, plus 2 minutes at 0.3 because 48000 Hz needs resampling, so 0.7 here and 0.1 at 44100
    // Hz.
    EXPECT_EQ (s.describeEstimate (mixOfAll(), 120.0, 48000.0),
               "sep=0.6000,der=0.2100,silent=0.003,sepload=2.5000,derload=1.2500,measure=0.6000,write=0.7000,silentfrac=0.1200");
    EXPECT_EQ (s.describeEstimate (singlePart(), 120.0, 44100.0),
               "sep=0.6000,der=0.2100,silent=0.003,sepload=2.5000,derload=1.2500,measure=0.6000,write=0.1000,silentfrac=0.0800");

    // No audio, or no valid model: no estimate.
    EXPECT_EQ (s.estimateSeconds (mixOfAll(), 0.0, 44100.0), -1.0);
    EXPECT_EQ (s.describeEstimate (mixOfAll(), -1.0, 44100.0), "");
    // One window when the audio fits in one.
    const double oneWindow = 588800.0 / 44100.0;
    // One second more adds a second separation window but no de-reverb window, since both lengths
    // need three of those. The difference is therefore one window at 0.5 * 1.2 plus a sixtieth of
    // the costs per minute.
    const double twoWindows = oneWindow + 1.0;
    EXPECT_NEAR (s.rawEstimate (6, false, twoWindows, 44100.0) - s.rawEstimate (6, false, oneWindow, 44100.0),
                 0.5 * 1.2 + (1.0 / 60.0) * (0.3 * 0.1 + 0.05), 1e-9);
}

TEST_F (EngineSpeedTest, WritingAndMeasuringCountOncePerPartOnlyOnTheCpu)
{
    // The test relies on the device name's prefix: one that starts with CPU pays for all six
    // parts, the others for one.
    for (const auto* device : { "CPU fp32", "MTL", "CUDA0" })
    {
        SCOPED_TRACE (device);
        storeModel (with (workedModel(), "device", device));
        auto& s = load();
        // Two minutes of writing at 0.05 and one measurement at 0.6 make 0.7 s. The CPU estimate
        // must therefore drop by 4.2 s when both costs are set to zero, the others by 0.7 s.
        const double perPart = 2.0 * 0.05 + 0.6;
        const double withoutWriting = s.rawEstimate (6, false, 120.0, 44100.0) - (juce::String (device).startsWith ("CPU") ? 6 : 1) * perPart;
        storeModel (with (with (with (workedModel(), "device", device), "writePerPartMinute", 0.0), "measurePerPart", 0.0));
        EXPECT_NEAR (load().rawEstimate (6, false, 120.0, 44100.0), withoutWriting, 1e-9);
    }
}

TEST_F (EngineSpeedTest, HistoryCorrectsTheEstimate)
{
    // One run predicted exactly as the request, which took 1.5 times as long: 1.5 times the estimate.
    storeModel (workedModel(), { runObject (120.0, 48000.0, 6, false, 1.5 * 44.14592) });
    // With one run its weight cancels out, so the factor is simply actual time over predicted
    // time.
    EXPECT_NEAR (load().estimateSeconds (mixOfAll(), 120.0, 48000.0), 1.5 * 44.14592, 1e-6);

    // With a model whose estimate is proportional to the audio (writing alone costs), a run of e times
    // the request's length is predicted e times longer, and its weight drops by exp(-1 / 0.72).
    std::map<juce::String, juce::var> linear = { { "device", "GPU" }, { "sepChunk", 588800 }, { "derChunk", 261120 },
                                                 { "sepPerWindow", 1e-12 }, { "derPerWindow", 1e-12 }, { "launch", 0.0 },
                                                 { "silentMix", 0.0 }, { "silentSingle", 0.0 }, { "writePerPartMinute", 1.0 } };
    // The window times are tiny but not zero, because a zero would make the model invalid. Launch
    // and the silent shares are stored as 0 so that no default takes their place.
    const double e = std::exp (1.0);
    // Both runs differ from their predictions by a factor of 2, the older one slower and the newer
    // one faster.
    storeModel (linear, { runObject (60.0, 44100.0, 6, false, 2.0), runObject (60.0 * e, 44100.0, 6, false, 0.5 * e) });
    auto& s = load();
    ASSERT_NEAR (s.rawEstimate (6, false, 60.0, 44100.0), 1.0, 1e-6);
    // The correction is a weighted mean of the logarithms of actual over predicted. The older run
    // weighs 0.8, the newer 1.0 * 0.249 for its different length, so the factor is exp (0.693 *
    // (0.8 - 0.249) / 1.049), about 1.44.
    const double older = 0.6 + 0.4 * 1.0 / 2.0;  // the oldest of two runs
    const double newer = std::exp (-1.0 / 0.72);  // the newest, e times off
    const double expected = std::exp ((older * std::log (2.0) + newer * std::log (0.5)) / (older + newer));
    EXPECT_NEAR (s.estimateSeconds (mixOfAll(), 60.0, 44100.0), expected, 1e-6);
    // The prior text carries the same correction.
    EXPECT_TRUE (s.describeEstimate (mixOfAll(), 60.0, 44100.0).startsWith ("sep=0.0000,der=0.0000,"));
}

TEST_F (EngineSpeedTest, LoadsWhatItSaves)
{
    struct Case { const char* name; std::map<juce::String, juce::var> fields; bool valid; int sepHop; double launch; };
    // Validity needs both chunk sizes and both window times, present and above zero. A missing hop
    // or launch takes its default and leaves the model valid, while a stored launch of 0 is kept
    // as a real value.
    const Case cases[] = {
        { "complete", workedModel(), true, 441728, 0.4 },
        { "no sepChunk", without (workedModel(), "sepChunk"), false, 441728, 0.4 },
        { "no derChunk", without (workedModel(), "derChunk"), false, 441728, 0.4 },
        { "no sepHop", without (workedModel(), "sepHop"), true, 441728, 0.4 },
        { "no launch", without (with (workedModel(), "launch", 2.0), "launch"), true, 441728, 0.4 },
        { "launch 0 stays 0", with (workedModel(), "launch", 0.0), true, 441728, 0.0 },
        { "sepPerWindow 0", with (workedModel(), "sepPerWindow", 0.0), false, 441728, 0.4 },
        { "derPerWindow absent", without (workedModel(), "derPerWindow"), false, 441728, 0.4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        storeModel (c.fields);
        const auto m = load().currentModel();
        EXPECT_EQ (m.valid, c.valid);
        EXPECT_EQ (m.sepHop, c.sepHop);
        EXPECT_EQ (m.launch, c.launch);
    }

    // Not JSON, or not an object: the default model.
    for (const auto* stored : { "", "not json", "[1, 2]" })
    {
        rev::SettingsFile::instance().setValue (EngineSpeed::settingKey, stored);
        const auto m = load().currentModel();
        EXPECT_FALSE (m.valid);
        EXPECT_EQ (m.sepChunk, 588800);
        EXPECT_EQ (m.launch, 0.4);
    }

    // Runs: those without audio or time are dropped; missing values have their defaults.
    juce::Array<juce::var> runs { runObject (10, 48000, 2, true, 5), runObject (0, 44100, 6, false, 5), runObject (10, 44100, 6, false, 0) };
    // Has neither rate, parts nor mode, and must load as a 44100 Hz mix of six parts.
    auto* sparse = new juce::DynamicObject();
    sparse->setProperty ("audio", 200.0);
    sparse->setProperty ("actual", 50.0);
    runs.add (juce::var (sparse));
    storeModel (with (with (workedModel(), "device", "CPU fp32"), "adapter", "AMD EPYC"), runs);
    auto& s = load();
    // Loading a model also puts its adapter into the shared device tags, so this has an effect
    // outside the object.
    EXPECT_EQ (rev::telem::deviceTags().copy().adapter, "AMD EPYC");
    const auto loaded = s.runs();
    ASSERT_EQ (loaded.size(), 2u);
    EXPECT_EQ (loaded[0].parts, 2);
    EXPECT_TRUE (loaded[0].single);
    EXPECT_EQ (loaded[0].rate, 48000.0);
    EXPECT_EQ (loaded[1].rate, 44100.0);
    EXPECT_EQ (loaded[1].parts, 6);
    EXPECT_FALSE (loaded[1].single);

    // The saved text: one line, the keys in their fixed order, and it loads back the same.
    s.save();
    const auto text = rev::SettingsFile::instance().getValue (EngineSpeed::settingKey);
    EXPECT_FALSE (text.containsChar ('\n'));
    const char* const keys[] = { "stamp", "device", "adapter", "sepChunk", "sepHop", "derChunk", "derHop", "sepLoad",
                                 "sepWarmup", "derWarmup", "sepPerWindow", "derLoad", "derPerWindow", "resamplePerMinute",
                                 "writePerPartMinute", "measurePerPart", "launch", "silentMix", "silentSingle",
                                 "sepSustain", "derSustain", "provisional", "runs", "audio", "rate", "parts", "single", "actual" };
    // Each search starts where the previous key was found, so a key out of order is not found and
    // gives -1. The quotes around the name keep one key from matching inside a longer one.
    int at = 0;
    for (const auto* key : keys)
    {
        const int found = text.indexOf (at, juce::String ("\"") + key + "\"");
        ASSERT_GT (found, at - 1) << key << " in " << text;
        at = found;
    }
    const auto parsed = juce::JSON::parse (text);
    // Sizes and counts must stay integers and flags must stay booleans in the text, not turn into
    // floating-point numbers.
    EXPECT_TRUE (parsed["sepChunk"].isInt());
    EXPECT_TRUE (parsed["provisional"].isBool());
    // Validity is worked out on loading and is not stored, so it cannot disagree with the other
    // fields.
    EXPECT_FALSE (parsed.getDynamicObject()->hasProperty ("valid"));
    EXPECT_TRUE (parsed["runs"][0]["parts"].isInt());
    EXPECT_EQ (load().runs().size(), 2u);
    // Compares whole estimates, so a value lost or rounded in the text would show even if its key
    // is present.
    EXPECT_NEAR (load().rawEstimate (6, false, 120.0, 48000.0), s.rawEstimate (6, false, 120.0, 48000.0), 1e-12);
}

TEST_F (EngineSpeedTest, RecordedRunsTeachTheModel)
{
    storeModel (with (workedModel(), "device", "CPU fp32"));
    auto& s = load();
    // 10 of 40 de-reverb windows are silent, a share of 0.25. Measuring took 6 s for 6 parts, so 1
    // s each, and separation 16 s for 16 windows, twice the model's 0.5.
    const auto full = timing ({ { "device", "CPU fp32" }, { "audioSeconds", 100.0 }, { "seconds", 30.0 }, { "parts", 6 },
                                { "separatorWindows", 16 }, { "separate", 16.0 }, { "dereverbWindows", 40 },
                                { "silentWindows", 10 }, { "dereverb", 6.03 }, { "measure", 6.0 } });
    s.recordRun (writeResult ("mix", 48000, full), 31.0);
    auto m = s.currentModel();
    // The old share keeps 60 percent and the new one gets 40: 0.072 + 0.1 = 0.172. The other
    // mode's share stays as it was.
    EXPECT_NEAR (m.silentMix, 0.6 * 0.12 + 0.4 * 0.25, 1e-12);
    EXPECT_NEAR (m.silentSingle, 0.08, 1e-12);
    EXPECT_NEAR (m.measurePerPart, 0.5 * 0.6 + 0.5 * 1.0, 1e-12);
    // The first sustain is taken as it is, because 0 means there is nothing to average with.
    EXPECT_NEAR (m.sepSustain, 16.0 / 16 / 0.5, 1e-12);                    // 2
    // Silent windows are taken out first at 0.003 s each, which leaves 6 s for 30 windows, twice
    // the 0.1 of the model.
    EXPECT_NEAR (m.derSustain, (6.03 - 0.003 * 10) / 30 / 0.1, 1e-12);      // 2
    ASSERT_EQ (s.runs().size(), 1u);
    EXPECT_EQ (s.runs()[0].audio, 100.0);
    EXPECT_EQ (s.runs()[0].rate, 48000.0);
    EXPECT_EQ (s.runs()[0].parts, 6);
    EXPECT_FALSE (s.runs()[0].single);
    // The time kept is the one passed to recordRun, not the engine's own 30 s from the timing
    // object.
    EXPECT_EQ (s.runs()[0].actual, 31.0);
    // Saved at once.
    EXPECT_EQ (load().runs().size(), 1u);

    // A job of 0.5 s or less joins no history but still teaches.
    auto& t = load();
    // Separation took 10 s a window against 0.5 in the model, a ratio of 20. With all seven
    // de-reverb windows silent, no de-reverb time is left to learn from.
    const auto fast = timing ({ { "device", "CPU fp32" }, { "audioSeconds", 100.0 }, { "parts", 1 },
                                { "separatorWindows", 16 }, { "separate", 160.0 }, { "dereverbWindows", 7 },
                                { "silentWindows", 7 }, { "measure", 0.0 } });
    t.recordRun (writeResult ("single", 44100, fast), 0.5);
    m = t.currentModel();
    EXPECT_EQ (t.runs().size(), 1u);
    // The capped ratio is averaged half and half with the 2 learned before, which gives 3.5.
    EXPECT_NEAR (m.sepSustain, 0.5 * 2.0 + 0.5 * 5.0, 1e-12) << "a ratio of 20 counts as 5";
    EXPECT_NEAR (m.silentSingle, 0.08, 1e-12) << "seven de-reverb windows teach no silent share";
    EXPECT_NEAR (m.measurePerPart, 0.5 * 0.8, 1e-12);

    // Learned from nothing, a ratio of 20 is stored as 5, and a second one keeps it there. (An empty
    // cache, so that loading learns nothing from the results above.)
    rev::AnalysisCache::root().deleteRecursively();
    storeModel (with (workedModel(), "device", "CPU fp32"));
    auto& u = load();
    // Called directly with a timing object, so only the sustain changes and no result folder is
    // needed.
    u.learnSustain (fast);
    EXPECT_EQ (u.currentModel().sepSustain, 5.0);
    u.learnSustain (fast);
    EXPECT_EQ (u.currentModel().sepSustain, 5.0);

    // A silent fraction of 1.0 counts as 0.9; another device teaches no sustain.
    const auto silent = timing ({ { "device", "MTL0" }, { "audioSeconds", 10.0 }, { "parts", 1 }, { "dereverbWindows", 8 },
                                  { "silentWindows", 8 }, { "separatorWindows", 100 }, { "separate", 1000.0 } });
    const double sustainBefore = t.currentModel().sepSustain;
    t.recordRun (writeResult ("single", 44100, silent), 3.0);
    // 0.6 * 0.08 + 0.4 * 0.9 = 0.408. The cap leaves some work in the estimate even when a whole
    // file was silent.
    EXPECT_NEAR (t.currentModel().silentSingle, 0.6 * 0.08 + 0.4 * 0.9, 1e-12);
    EXPECT_EQ (t.currentModel().sepSustain, sustainBefore);
    // The run joins the history although its device differs from the model's.
    EXPECT_EQ (t.runs().size(), 2u);

    // Missing or broken meta.json: nothing learned, the model is saved again.
    const auto before = t.currentModel();
    const auto empty = rev::AnalysisCache::sourceFolder ("nothing");
    empty.getChildFile ("meta.json").replaceWithText ("{ broken");
    t.recordRun (empty, 10.0);
    t.recordRun (rev::AnalysisCache::sourceFolder ("none"), 10.0);
    EXPECT_EQ (t.currentModel().measurePerPart, before.measurePerPart);
    EXPECT_EQ (t.runs().size(), 2u);
}

TEST_F (EngineSpeedTest, TrimmingKeepsTheSixNewestOfEachClass)
{
    // A class is a mode together with a length range. Of these 14 runs only the seven short single
    // ones exceed the limit of six, so exactly one is dropped.
    juce::Array<juce::var> runs;
    for (int i = 1; i <= 7; ++i)
        runs.add (runObject (10.0, 44100, 1, true, (double) i));        // single, short
    runs.add (runObject (200.0, 44100, 6, false, 100.0));                // mix, long
    for (int i = 1; i <= 6; ++i)
        runs.add (runObject (60.0, 44100, 6, false, 10.0 * i));          // mix, middle
    storeModel (workedModel(), runs);
    auto& s = load();
    // The rest keep their order across classes: six short singles, then the long mix, then the six
    // middle mixes.
    const auto kept = s.runs();
    ASSERT_EQ (kept.size(), 13u);
    EXPECT_EQ (kept[0].actual, 2.0) << "the oldest short single run went";
    EXPECT_EQ (kept[5].actual, 7.0);
    EXPECT_EQ (kept[6].actual, 100.0);
    EXPECT_EQ (kept[7].actual, 10.0);
}

TEST_F (EngineSpeedTest, CacheSeedsTheHistoryAndTheSustain)
{
    // Forty finished results, oldest first by their meta.json times; one without timing, one with no audio.
    for (int i = 0; i < 40; ++i)
        writeResult (i % 2 == 0 ? "mix" : "single", 44100,
                     timing ({ { "device", "MTL" }, { "audioSeconds", 10.0 + i }, { "seconds", (double) i + 1 }, { "parts", 9 },
                               { "separatorWindows", 16 }, { "separate", 8.0 * (1 + i % 3) } }),
                     1700000000 + i * 10);
    // This result and the next are dated later than the forty, so they are among the newest, but
    // neither may join the history.
    writeResult ("mix", 44100, juce::var (), 1800000000);
    writeResult ("mix", 44100, timing ({ { "audioSeconds", 0.0 }, { "seconds", 4.0 } }), 1800000001);

    storeModel (workedModel());
    // Seeding happens here, while loading, because the stored model has an empty history.
    auto& s = load();
    const auto seeded = s.runs();
    // The newest 36 (lengths 14-49 s), trimmed to the six newest of each class: below 30 s and from
    // 30 s, in each mode.
    std::vector<double> singles, mixes;
    for (const auto& run : seeded)
    {
        (run.single ? singles : mixes).push_back (run.audio);
        // The timing objects say 9 parts, so this shows the upper bound being applied.
        EXPECT_EQ (run.parts, 6) << "parts are held to 1-6";
        // The engine's own seconds are i + 1 with i = audio - 10, and 0.3 s is added for what it
        // does not count. The 49 s result took 40 s and is kept as 40.3.
        EXPECT_NEAR (run.actual, run.audio - 10.0 + 1.0 + 0.3, 1e-9);
    }
    // Odd i are single parts, so their lengths are odd. Six are kept below 30 s and six from 30 s
    // on, which is why 31 to 37 are missing.
    EXPECT_EQ (singles, (std::vector<double> { 19, 21, 23, 25, 27, 29, 39, 41, 43, 45, 47, 49 }));
    EXPECT_EQ (mixes, (std::vector<double> { 18, 20, 22, 24, 26, 28, 38, 40, 42, 44, 46, 48 }));
    ASSERT_EQ (seeded.size(), 24u);
    for (size_t i = 1; i < seeded.size(); ++i)
        EXPECT_LT (seeded[i - 1].audio, seeded[i].audio) << "oldest first";

    // Sustain from the newest six with enough windows, oldest first: ratios 8k/16/0.5 = k for k of
    // the last six results (i = 34..39: k = 2, 3, 1, 2, 3, 1).
    double expected = 0.0;
    // Starting from 2, the values run 2.5, 1.75, 1.875, 2.4375 and 1.71875. The order matters,
    // since each step halves the weight of what came before.
    for (int i = 34; i < 40; ++i)
    {
        const double ratio = juce::jlimit (0.5, 5.0, 8.0 * (1 + i % 3) / 16.0 / 0.5);
        expected = expected <= 0.0 ? ratio : 0.5 * expected + 0.5 * ratio;
    }
    EXPECT_NEAR (s.currentModel().sepSustain, expected, 1e-12);

    // A history that is not empty is not seeded again.
    storeModel (workedModel(), { runObject (10, 44100, 1, true, 3) });
    EXPECT_EQ (load().runs().size(), 1u);
}

TEST_F (EngineSpeedTest, ProbeAndBenchmarkFillTheModel)
{
    EXPECT_EQ (EngineSpeed::engineStamp(), "");
    auto& none = load();
    // Without an engine the stamp is empty, and no thread may be started.
    none.measureIfNeeded();
    EXPECT_FALSE (none.isThreadRunning()) << "no engine, nothing to measure";

    auto& fake = useMeasuringEngine (metalProbe, benchmarkEvent);
    // The stamp is made of the program's path and its modification time, so replacing the program
    // at the same path makes the stored model outdated.
    const auto stamp = EngineSpeed::engineStamp();
    EXPECT_EQ (stamp, fake.program().getFullPathName() + "|" + juce::String (rev::FileStamp::of (fake.program()).modifiedMs));

    // Metal, 0.01 s product: 1.72 s per separation window, fast enough for the benchmark, which follows.
    auto& s = load();
    // Runs on the model's own thread: first the probe, then the benchmark if the probe's figures
    // are low enough.
    s.measureIfNeeded();
    ASSERT_TRUE (waitForThread (s));
    ASSERT_EQ (fake.calls().size(), 2);
    EXPECT_EQ (fake.calls()[0], juce::StringArray ({ "--benchmark", "--probe" }));
    EXPECT_EQ (fake.calls()[1], juce::StringArray ({ "--benchmark" }));
    const auto m = s.currentModel();
    EXPECT_TRUE (m.valid);
    EXPECT_FALSE (m.provisional);
    EXPECT_EQ (m.stamp, stamp);
    // The benchmark's values have replaced the probe's: the window time is now 0.4 and not 1.72.
    EXPECT_EQ (m.device, "MTL0 fp16");
    EXPECT_EQ (m.sepPerWindow, 0.4);
    EXPECT_EQ (m.derPerWindow, 0.2);
    EXPECT_EQ (m.sepLoad, 2.5);
    EXPECT_EQ (m.derWarmup, 0.25);
    EXPECT_EQ (m.resamplePerMinute, 0.25);
    EXPECT_EQ (m.writePerPartMinute, 0.04);
    EXPECT_EQ (m.measurePerPart, 0.7);
    // The launch time is wall time and varies between machines, so only its bounds can be checked.
    EXPECT_GE (m.launch, 0.1);
    EXPECT_LE (m.launch, 3.0);
    const auto stored = juce::JSON::parse (rev::SettingsFile::instance().getValue (EngineSpeed::settingKey));
    EXPECT_EQ (stored["device"].toString(), "MTL0 fp16");
    EXPECT_EQ ((bool) stored["provisional"], false);

    // Measured and current: nothing more to do.
    s.measureIfNeeded();
    // Passes at once if no thread was started; the unchanged number of calls is the real check.
    ASSERT_TRUE (waitForThread (s));
    EXPECT_EQ (fake.calls().size(), 2);
}

TEST_F (EngineSpeedTest, ProbeResults)
{
    struct Case
    {
        const char* name;
        const char* kind;
        double product;
        const char* device;
        double sep, der;
        int calls;  // the benchmark follows only when the separation window takes at most 2 s
    };
    // The window times grow with the product time by a factor for each kind. Metal at 0.01 gives
    // 1.72 s, below the 2 s limit, and at 0.02 twice as much, 3.44 s, above it. The cpu kind gets
    // fp32 after its device name, the others fp16.
    const Case cases[] = {
        { "metal 0.01", "metal", 0.01, "MTL0 fp16", 1.72, 0.62, 2 },
        { "metal 0.02", "metal", 0.02, "MTL0 fp16", 3.44, 1.24, 1 },
        { "cuda", "cuda", 0.001, "MTL0 fp16", 0.705, 0.229, 2 },
        { "vulkan", "vulkan", 0.01, "MTL0 fp16", 12.8, 3.9, 1 },
        { "cpu", "cpu", 0.1, "MTL0 fp32", 32.0, 11.7, 1 },
        { "unknown kind", "npu", 0.001, "MTL0 fp16", 0.85, 0.28, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto probeLine = juce::String::formatted (
            R"({"event": "probe", "device": "MTL0", "adapter": "A", "kind": "%s", "productSeconds": %g})", c.kind, c.product);
        // The benchmark answers nothing useful, so the probe's model stays.
        auto& fake = useMeasuringEngine (probeLine, "no benchmark here");
        // Removes the previous case's model, so each case begins from the default one and has to
        // probe.
        rev::SettingsFile::instance().removeValue (EngineSpeed::settingKey);
        auto& s = load();
        s.measureIfNeeded();
        ASSERT_TRUE (waitForThread (s));
        EXPECT_EQ (fake.calls().size(), c.calls);
        const auto m = s.currentModel();
        EXPECT_TRUE (m.valid);
        EXPECT_TRUE (m.provisional);
        EXPECT_EQ (m.device, juce::String (c.device));
        EXPECT_NEAR (m.sepPerWindow, c.sep, 1e-9);
        EXPECT_NEAR (m.derPerWindow, c.der, 1e-9);
        // The probe measures only the product, so the loads, the resampling cost and the launch
        // come from fixed values.
        EXPECT_EQ (m.sepLoad, 3.0);
        EXPECT_EQ (m.derLoad, 1.0);
        EXPECT_EQ (m.resamplePerMinute, 0.3);
        EXPECT_EQ (m.launch, 0.4);
        EXPECT_EQ (m.sepChunk, 588800);
        // A provisional model fast enough is benchmarked again at the next chance; a slow one is not.
        s.measureIfNeeded();
        ASSERT_TRUE (waitForThread (s));
        // The third call is a benchmark alone. The probe is not repeated, because its model
        // already carries the current stamp.
        EXPECT_EQ (fake.calls().size(), c.calls == 2 ? 3 : 1);
    }
}

// The first estimate on a CPU, from the probe alone, against what the analysis then takes: the time
// a run took, or the estimate of a model holding the per-window times measured beside the probe, on
// AVX-512 and AVX2 builds of the engine. Within a factor 1.5 either way, so a user is not told 21
// minutes for a job of 7.
TEST_F (EngineSpeedTest, TheProbesFirstEstimateOnTheCpuMatchesTheAnalysis)
{
    struct Case
    {
        const char* name;
        double product;                   // the probe's seconds
        double sepPerWindow, derPerWindow; // measured beside it; 0 where the run's time is known
        double songSeconds;
        double realSeconds;               // the run's time; 0 where the measured model gives it
    };
    const Case cases[] = {
        { "AVX-512, the first analysis of a 24-s song", 0.108, 0, 0, 24.0, 457.0 },
        { "AVX-512, that run's window times, 12-s song", 0.108, 30.3, 11.1, 12.0, 0 },
        { "AVX-512, that run's window times, 4-minute song", 0.108, 30.3, 11.1, 240.0, 0 },
        // Run side by side on one machine, the AVX2 build's windows took 1.25 to 1.4 times as long as
        // the AVX-512 build's while their probes measured the same product time.
        { "AVX2, 24-s song", 0.108, 1.4 * 30.3, 1.4 * 11.1, 24.0, 0 },
        { "AVX2, 4-minute song", 0.108, 1.25 * 30.3, 1.25 * 11.1, 240.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double real = c.realSeconds;
        // Without a known run time, the reference is the estimate of a second model that holds the
        // measured window times. Both then use the same window counts, and the comparison is
        // mostly about the time per window.
        if (real <= 0)
        {
            storeModel ({ { "device", "CPU fp32" }, { "sepChunk", 588800 }, { "derChunk", 261120 }, { "sepLoad", 3.0 },
                          { "derLoad", 1.0 }, { "sepPerWindow", c.sepPerWindow }, { "derPerWindow", c.derPerWindow },
                          { "resamplePerMinute", 0.3 }, { "writePerPartMinute", 0.05 }, { "measurePerPart", 0.6 } });
            real = load().estimateSeconds (mixOfAll(), c.songSeconds, 44100.0);
            ASSERT_GT (real, 0.0);
        }
        const auto probeLine = juce::String::formatted (
            R"({"event": "probe", "device": "CPU", "adapter": "A", "kind": "cpu", "productSeconds": %g})", c.product);
        useMeasuringEngine (probeLine, "no benchmark here");
        rev::SettingsFile::instance().removeValue (EngineSpeed::settingKey);
        auto& s = load();
        s.measureIfNeeded();
        ASSERT_TRUE (waitForThread (s));
        // The model must still be the probe's own, since a finished benchmark would replace the
        // figures under test.
        ASSERT_TRUE (s.currentModel().provisional);
        const double first = s.estimateSeconds (mixOfAll(), c.songSeconds, 44100.0);
        // Probe figures in proportion to the cpu row of ProbeResults give about 34.6 s a
        // separation window for 0.108. That is 1.14 times the measured 30.3 and 0.81 times the
        // slower build's 42.4, both within the bounds.
        EXPECT_LE (first, 1.5 * real) << first << " s for " << real << " s";
        EXPECT_GE (first, real / 1.5) << first << " s for " << real << " s";
    }
}

TEST_F (EngineSpeedTest, LearnedValuesSurviveNewMeasurements)
{
    auto& fake = useMeasuringEngine (metalProbe, benchmarkEvent);
    struct Case { const char* name; juce::String device; bool provisional; bool keepsAfterProbe; };
    const Case cases[] = {
        { "same device, measured", "MTL0 fp16", false, true },
        { "same device, provisional", "MTL0 fp16", true, false },
        { "other device", "MTL1 fp16", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        storeModel (with (with (with (with (with (with (workedModel(), "device", c.device), "provisional", c.provisional),
                                            "sepSustain", 1.5), "derSustain", 2.5), "silentMix", 0.3), "stamp", "old"));
        auto& s = load();
        // Called directly, so it runs on this thread and no waiting is needed. The probe reports
        // MTL0, which becomes MTL0 fp16 and is compared with the stored device.
        ASSERT_TRUE (s.probe());
        auto m = s.currentModel();
        // The silent share is kept in all three cases, while the sustain survives the probe only
        // for the same device and a measured model.
        EXPECT_EQ (m.silentMix, 0.3);
        EXPECT_EQ (m.sepSustain, c.keepsAfterProbe ? 1.5 : 0.0);
        EXPECT_EQ (m.derSustain, c.keepsAfterProbe ? 2.5 : 0.0);

        // The benchmark keeps them whenever the model it replaces is not provisional.
        storeModel (with (with (with (with (workedModel(), "device", c.device), "provisional", c.provisional), "sepSustain", 1.5),
                          "silentSingle", 0.4));
        auto& t = load();
        ASSERT_TRUE (t.benchmark());
        m = t.currentModel();
        EXPECT_EQ (m.silentSingle, 0.4);
        // The third case keeps its sustain although the benchmark reports another device, because
        // only the provisional flag decides here.
        EXPECT_EQ (m.sepSustain, c.provisional ? 0.0 : 1.5);
    }
    EXPECT_GT (fake.calls().size(), 0);
}

TEST_F (EngineSpeedTest, LaunchTimeFromTheBenchmark)
{
    struct Case { const char* name; const char* seconds; double launch; };
    // Launch time is the wall time minus the engine's own seconds, held between 0.1 and 3.0. With
    // 1000 the difference is negative and gives 0.1; with -10 it is above 10 and gives 3.0.
    const Case cases[] = {
        { "engine time above the wall time", ", \"seconds\": 1000", 0.1 },
        { "engine time far below the wall time", ", \"seconds\": -10", 3.0 },
        { "no engine time", "", 0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        useMeasuringEngine (metalProbe, juce::String (R"({"event": "benchmark", "device": "D", "separator": {"secondsPerWindow": 1}, )"
                                                      R"("dereverb": {"secondsPerWindow": 1})") + c.seconds + "}");
        auto& s = load();
        ASSERT_TRUE (s.benchmark());
        const auto m = s.currentModel();
        EXPECT_EQ (m.launch, c.launch);
        // This event leaves out the sizes and the resampling cost. The sizes fall back to their
        // defaults, but the cost becomes 0 and not the 0.3 of a probe.
        EXPECT_EQ (m.sepChunk, 588800);
        EXPECT_EQ (m.derHop, 195968);
        EXPECT_EQ (m.resamplePerMinute, 0.0);
        EXPECT_TRUE (m.valid);
    }
}

TEST_F (EngineSpeedTest, FailedMeasurementsChangeNothing)
{
    struct Case { const char* name; juce::String body; bool timesOut; };
    // Endless output without a line break has to fail without the help of the time limit, because
    // the benchmark, which has none, is run on it too. Endless valid events of another kind must
    // not extend the probe's limit.
    const Case cases[] = {
        { "silent until the limit", "exec sleep 30", true },
        { "garbage", "echo 'garbage'; echo '[1, 2]'; echo '{\"event\": \"probe\", \"productSeconds\": 0, \"kind\": \"cpu\"}'", false },
        { "a probe event without time", "echo '{\"event\": \"probe\", \"device\": \"x\", \"kind\": \"cpu\"}'", false },
        { "error event", "echo '{\"event\": \"error\", \"message\": \"no device\"}'; exit 1", false },
        { "crash", "kill -9 $$", false },
        { "a line without end", "yes x | tr -d '\\n'", false },
        { "endless events, none of them wanted", "yes '{\"event\": \"log\"}'", true },
        { "an analysis engine that needs --out", FakeEngine::identity(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The script first writes its process number to a file. The silent case then uses exec, so
        // sleep keeps that number and the check below looks at the right process.
        auto& fake = useEngine ("echo \"$$\" > '" + juce::File (home.path()).getChildFile ("pid").getFullPathName() + "'\n" + c.body);
        // An unusual stamp marks the stored model, so any overwriting shows up in the object as
        // well as in the saved text.
        storeModel (with (workedModel(), "stamp", "an older engine"));
        const auto before = rev::SettingsFile::instance().getValue (EngineSpeed::settingKey);
        auto& s = load();
        s.setProbeLimitMs (300);
        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (s.probe());
        // Far below the 30 s of the sleeping engine, so waiting for it to finish would fail here.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
        EXPECT_EQ (s.currentModel().stamp, "an older engine");
        EXPECT_EQ (rev::SettingsFile::instance().getValue (EngineSpeed::settingKey), before);
        if (! c.timesOut)  // the benchmark has no time limit
            EXPECT_FALSE (s.benchmark());
        EXPECT_EQ (fake.calls().size(), c.timesOut ? 1 : 2);
        if (c.timesOut)
        {
            const int pid = juce::File (home.path()).getChildFile ("pid").loadFileAsString().trim().getIntValue();
            ASSERT_GT (pid, 0);
            // Signal 0 sends nothing and only asks whether the process exists. An ended process
            // that has not been waited for still counts as existing, so this also needs it to be
            // collected.
            EXPECT_NE (::kill (pid, 0), 0) << "the silent engine was killed";
        }
    }
}

TEST_F (EngineSpeedTest, StopKillsARunningMeasurement)
{
    auto& s = load();
    const auto stopped = juce::Time::getMillisecondCounter();
    s.stop();
    EXPECT_LT (juce::Time::getMillisecondCounter() - stopped, 100u) << "nothing running: returns at once";

    // The probe answers at once and the benchmark hangs, which leaves the thread waiting on a
    // running engine.
    useEngine ("case \"$args\" in *' --probe '*) echo '" + juce::String (metalProbe) + "' ;; *) exec sleep 30 ;; esac");
    s.measureIfNeeded();
    // The flag turns true once the probe's model is in place, and the thread then goes on to the
    // benchmark.
    const auto probed = [&s] { return s.currentModel().provisional; };
    for (int i = 0; i < 1000 && ! probed(); ++i)
        juce::Thread::sleep (5);
    ASSERT_TRUE (probed());
    juce::Thread::sleep (50);  // the benchmark is running
    ASSERT_TRUE (s.isThreadRunning());
    const auto started = juce::Time::getMillisecondCounter();
    s.stop();
    EXPECT_FALSE (s.isThreadRunning());
    // The benchmark would sleep for 30 s, so a quick return means that stop ended the engine and
    // did not wait for it.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    EXPECT_TRUE (s.currentModel().provisional) << "nothing of the stopped benchmark is stored";
}

TEST_F (EngineSpeedTest, CpuOnlyPeriodChangesTheStampAndTheRuns)
{
    auto& fake = useMeasuringEngine (metalProbe, benchmarkEvent);
    auto& s = load();
    s.measureIfNeeded();
    ASSERT_TRUE (waitForThread (s));
    ASSERT_EQ (fake.calls().size(), 2);

    const auto engineMs = rev::FileStamp::of (fake.program()).modifiedMs;
    // The value holds the engine's modification time and the end of the period, both in
    // milliseconds. The end lies a minute ahead, so the period is still running during the test.
    rev::SettingsFile::instance().setValue (rev::AnalysisJob::cpuOnlyKey,
                                            juce::String (engineMs) + "|" + juce::String (juce::Time::currentTimeMillis() + 60000));
    EXPECT_TRUE (EngineSpeed::engineStamp().endsWith ("|cpu"));
    // The stamp has changed with its cpu suffix, so the model measured a moment ago is outdated
    // and both measurements run again.
    s.measureIfNeeded();
    ASSERT_TRUE (waitForThread (s));
    ASSERT_EQ (fake.calls().size(), 4);
    // The device argument goes to the probe and the benchmark alike, so the figures describe the
    // processor on which the runs will take place.
    EXPECT_EQ (fake.calls()[2], juce::StringArray ({ "--benchmark", "--probe", "--device", "cpu" }));
    EXPECT_EQ (fake.calls()[3], juce::StringArray ({ "--benchmark", "--device", "cpu" }));
    EXPECT_TRUE (s.currentModel().stamp.endsWith ("|cpu"));
}

TEST_F (EngineSpeedTest, SharedInstance)
{
    // Drops an instance that earlier code in the process may have made, so the test starts from
    // none. The last release leaves none behind for later tests.
    EngineSpeed::releaseInstance();
    const auto first = EngineSpeed::instance();
    EXPECT_EQ (EngineSpeed::instance(), first);
    EngineSpeed::releaseInstance();
    EXPECT_NE (EngineSpeed::instance(), first) << "a new one after the release";
    EngineSpeed::releaseInstance();
}

} // namespace
