/*
 * Follows an analysis job from its command line to the delivered result, with shell scripts in
 * place of the engine. A typical test gives useEngine() a script, makes the job, and lets runJob()
 * start the thread and deliver messages until the callback has filled in the result. Outcomes are
 * then read from the message's error code, the log files in the song's folder, the numbered
 * records of the diagnostic log and the settings. The engine has to be set before the job runs,
 * because the job looks it up through the environment and the support folders.
 */
#include "analysis/AnalysisJob.h"
#include "app/DiagnosticLog.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "analysis/AnalysisCache.h"
#include "analysis/FileStamp.h"
#include "telemetry/DeviceTags.h"
#include "telemetry/EngineExit.h"
#include "telemetry/ErrorCode.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <new>

namespace
{

using rev::AnalysisJob;
using testsupport::FakeEngine;

// Empty texts are kept as entries of their own, which the "--stems" case with an empty list
// depends on.
juce::StringArray strings (std::initializer_list<const char*> texts)
{
    juce::StringArray array;
    for (const auto* text : texts)
        array.add (text);
    return array;
}

// A sine on the left and silence on the right. Rate and frame count decide the length that the job
// records: 24000 frames at 48000 Hz are 0.5 s.
void writeSource (const juce::File& folder, double rate, int frames)
{
    juce::AudioBuffer<float> audio (2, frames);
    // The right channel is set to zero by hand, because a new AudioBuffer does not clear its
    // samples.
    for (int i = 0; i < frames; ++i)
        audio.setSample (0, i, 0.25f * std::sin (0.03f * (float) i)), audio.setSample (1, i, 0.0f);
    juce::WavAudioFormat wav;
    // The writer owns the stream; the file is complete once both are gone at the end of this
    // function.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (folder.getChildFile ("source.wav")), rate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
}

/** The diagnostic lines with `code` logged since `mark` (a sequence number). */
std::vector<std::string> recordsSince (std::uint64_t mark, int code)
{
    // Codes are logged as four hexadecimal digits, so 516 is searched for as "D 0x0204".
    const auto prefix = juce::String::formatted ("D 0x%04X", code).toStdString();
    std::vector<std::string> found;
    // The job's thread may be logging at the same time, so the lines are read under the log's own
    // mutex.
    const std::lock_guard<std::mutex> lock (rev::diag::memoryMutex);
    for (const auto& line : rev::diag::logMemory().recentLines)
    {
        // The record starts after the first two blanks of a line. What is returned begins behind
        // the code, with the blank before the first value still there, and leaves out the last
        // character of the line. The expected texts below therefore start with a blank, as in "
        // 0.5 48000 0 3 2".
        const auto at = line.text.find ("  ");
        if (line.sequence >= mark && at != std::string::npos && line.text.compare (at + 2, prefix.size(), prefix) == 0)
            found.push_back (line.text.substr (at + 2 + prefix.size(), line.text.size() - at - 3 - prefix.size()));
    }
    return found;
}

// Returns the number that the next line will get. recordsSince() takes lines from that number on,
// so it sees what is logged after this call and nothing from before.
std::uint64_t logMark()
{
    const std::lock_guard<std::mutex> lock (rev::diag::memoryMutex);
    return rev::diag::logMemory().nextSequence;
}

struct AnalysisJobTest : ::testing::Test
{
    // The members are built before this body runs, so the fresh home is already in place when the
    // folders are asked for.
    AnalysisJobTest()
    {
        // The machine-wide folder is an empty one of the test's own, so that an engine installed on
        // this machine is never found.
        const juce::File dataDirs (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {}));
        dataDirs.getChildFile ("Quorvane Labs/Sonavel").createDirectory();
        // Without an engine of the user's, a CPU-only setting or the variable below, each test
        // starts with no engine and with the normal choice of device.
        juce::File (rev::platform::userSupportFolder().string()).getChildFile ("Engine").deleteRecursively();
        rev::SettingsFile::instance().removeValue (AnalysisJob::cpuOnlyKey);
        environment.set ("SONAVEL_ENGINE", std::nullopt);
        folder = rev::AnalysisCache::sourceFolder ("song");
        writeSource (folder, 48000.0, 24000);
    }

    // The job has to go first. Its callback writes to result and delivered, which are declared
    // after it and would otherwise be destroyed before it.
    ~AnalysisJobTest() override
    {
        job.reset();
        rev::SettingsFile::instance().removeValue (AnalysisJob::cpuOnlyKey);
    }

    // Writes the script and points the engine variable at it. The reference holds until the next
    // call, which replaces the object.
    FakeEngine& useEngine (const juce::String& body)
    {
        engine = std::make_unique<FakeEngine> (scratch().getChildFile ("engine"), body);
        environment.set ("SONAVEL_ENGINE", engine->program().getFullPathName().toStdString());
        return *engine;
    }

    juce::File scratch() const { return juce::File (home.path()); }

    AnalysisJob& makeJob (const rev::ProcessOptions& options = {})
    {
        // As in the application, the message thread exists before a job starts: a job that ends at
        // once would otherwise find no message manager and post nothing.
        juce::MessageManager::getInstance();
        // Counting starts again for each job, so tests that run several jobs can check each one
        // for exactly one result.
        delivered = 0;
        job = std::make_unique<AnalysisJob> (folder, options, [this] (const AnalysisJob::Result& r) {
            result = r;
            ++delivered;
        });
        job->startMs = juce::Time::getMillisecondCounter();
        return *job;
    }

    /** Starts the job and delivers messages until its result arrives; `eachStep` runs between. */
    AnalysisJob::Result runJob (const std::function<void()>& eachStep = {})
    {
        job->startThread (juce::Thread::Priority::low);
        // The condition runs on the thread that delivers the messages, while the job works on its
        // own. So eachStep can call watchdog() or cancel() on a running job. It also runs once
        // more in the step that sees the result.
        const bool arrived = testsupport::pumpMessagesUntil ([&] {
            if (eachStep)
                eachStep();
            return delivered > 0;
        }, 20000);
        EXPECT_TRUE (arrived) << "no result within 20 s";
        // Exactly one result per run.
        testsupport::pumpMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (delivered, 1);
        return result;
    }

    // Reads a log from the song's folder. Blank lines are dropped, so the counts in the tests are
    // counts of lines with text.
    juce::StringArray logLines (const char* name = "engine.log") const
    {
        juce::StringArray lines;
        lines.addLines (folder.getChildFile (name).loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    testsupport::IsolatedHome home;  // a fresh home per test for the engine and its scratch files
    testsupport::ScopedEnvironment environment;
    std::unique_ptr<FakeEngine> engine;
    juce::File folder;
    std::unique_ptr<AnalysisJob> job;
    AnalysisJob::Result result;
    // A count and not a flag, so that a second result for the same run is noticed.
    int delivered = 0;
};

// The command is a list of arguments, so a path with a blank stays one entry without quotes. A
// full mask leaves "--stems" out, while an empty one passes it with an empty text; that is how the
// engine can tell all parts from none.
TEST_F (AnalysisJobTest, CommandLines)
{
    rev::ProcessOptions mixAll;
    rev::ProcessOptions mixNone;
    mixNone.parts = 0;
    rev::ProcessOptions mixSome;
    // Bit n of the mask is part n, counted from 0. 0b10010 has bits 1 and 4 set, which gives
    // "drums,piano".
    mixSome.parts = 0b10010;
    // The strength is past the top and becomes "xhigh". The -2 below becomes "low", and an
    // untouched one is "high".
    mixSome.strength = 7;
    rev::ProcessOptions singleBad;
    singleBad.single = true;
    // Stems are clamped as well: 9 becomes the last part, "other", and the -4 further down becomes
    // the first, "vocals".
    singleBad.stem = 9;
    singleBad.strength = -2;
    rev::ProcessOptions singleNegative;
    singleNegative.single = true;
    singleNegative.stem = -4;

    const juce::File f ("/cache/song 0a1b2c3d");
    const auto head = strings ({ "/e", "--input", "/cache/song 0a1b2c3d/source.wav", "--out", "/cache/song 0a1b2c3d" });
    struct Case { const char* name; rev::ProcessOptions options; juce::String prior; juce::StringArray tail; };
    const Case cases[] = {
        { "mix of all six: no --stems", mixAll, "", strings ({ "--strength", "high" }) },
        { "mix of none: an empty --stems", mixNone, "", strings ({ "--stems", "", "--strength", "high" }) },
        { "mix of some, strength clamped", mixSome, "", strings ({ "--stems", "drums,piano", "--strength", "xhigh" }) },
        { "single past the end, strength clamped", singleBad, "",
          strings ({ "--mode", "single", "--stem", "other", "--strength", "low" }) },
        { "single negative", singleNegative, "", strings ({ "--mode", "single", "--stem", "vocals", "--strength", "high" }) },
        { "with a prior", mixAll, "sep=1.0000", strings ({ "--strength", "high", "--prior", "sep=1.0000" }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto expected = head;
        expected.addArray (c.tail);
        EXPECT_EQ (AnalysisJob::engineCommand ("/e", f, c.options, c.prior), expected);
    }
}

TEST_F (AnalysisJobTest, StageLabelsAndTextHash)
{
    struct Case { const char* word; const char* label; };
    // Words are matched exactly. "Write" with a capital is as unknown as "other", and unknown
    // words fall back to "Starting".
    const Case cases[] = {
        { "read", "Reading the audio" }, { "load", "Loading" }, { "separate", "Separating the parts" },
        { "dereverb", "Removing reverb" }, { "write", "Saving" }, { "Write", "Starting" },
        { "start", "Starting" }, { "", "Starting" }, { "other", "Starting" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AnalysisJob::stageLabel (c.word), juce::String (c.label)) << c.word;

    // The empty text is a case of its own. Plain FNV-1a would give its start value 2166136261,
    // while the records show 0 where there is no text.
    EXPECT_EQ (AnalysisJob::textHash (""), 0u);
    EXPECT_EQ (AnalysisJob::textHash ("a"), 0xe40c292cu);       // FNV-1a of one byte
    EXPECT_EQ (AnalysisJob::textHash ("foobar"), 0xbf9cf968u);
}

// The search goes from the file named by the variable to the machine-wide engine and then to the
// user's own. A variable that is empty, or names a folder or a missing file, is passed over and
// does not end the search.
TEST_F (AnalysisJobTest, FindsTheEngine)
{
    const auto userEngine = juce::File (rev::platform::userSupportFolder().string()).getChildFile ("Engine/sonavel_engine");
    const auto machineEngine = juce::File (rev::platform::machineSupportFolder().string()).getChildFile ("Engine/sonavel_engine");
    const auto chosen = scratch().getChildFile ("chosen/sonavel_engine");
    // This file lies in the working folder and not in the fresh home, so it has to be deleted by
    // hand before and after the cases.
    const auto relativeChosen = juce::File::getCurrentWorkingDirectory().getChildFile ("sonavel_engine_for_test");
    relativeChosen.deleteFile();

    struct Case
    {
        const char* name;
        std::optional<std::string> variable;
        std::vector<juce::File> present;
        juce::File found;  // empty: none
    };
    const auto dir = scratch().getChildFile ("a folder");
    dir.createDirectory();
    const Case cases[] = {
        { "nothing installed", std::nullopt, {}, {} },
        { "empty variable, nothing installed", std::string(), {}, {} },
        { "variable naming a folder, nothing installed", dir.getFullPathName().toStdString(), {}, {} },
        { "variable naming a missing file", chosen.getFullPathName().toStdString(), { userEngine }, userEngine },
        { "the variable first", chosen.getFullPathName().toStdString(), { chosen, userEngine, machineEngine }, chosen },
        { "a relative variable counts from the working folder", std::string ("sonavel_engine_for_test"),
          { relativeChosen, userEngine }, relativeChosen },
        { "machine-wide before per-user", std::string(), { userEngine, machineEngine }, machineEngine },
        { "per-user", dir.getFullPathName().toStdString(), { userEngine }, userEngine },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        environment.set ("SONAVEL_ENGINE", c.variable);
        // Clears the places of the last case, or an engine left there could be found in this one.
        for (const auto& file : { userEngine, machineEngine, chosen, relativeChosen })
            file.deleteFile();
        for (const auto& file : c.present)
        {
            file.getParentDirectory().createDirectory();
            // The file gets no execute permission, and the lookup accepts it all the same. A
            // program that cannot be started is noticed only later, with error 102.
            file.replaceWithText ("#!/bin/sh\n");
        }
        const auto lookup = AnalysisJob::findEngine();
        if (c.found == juce::File())
        {
            EXPECT_TRUE (lookup.command.isEmpty());
            EXPECT_EQ (lookup.error, "Sonavel's processing engine isn't installed. (error 101)");
        }
        else
        {
            EXPECT_EQ (lookup.command, juce::StringArray (c.found.getFullPathName()));
            EXPECT_TRUE (lookup.error.isEmpty());
        }
    }
    relativeChosen.deleteFile();
}

// The setting is two numbers with a bar between them: the modification time of the engine it was
// learnt from, and the time it expires, both in milliseconds. It holds for that build only, so a
// newly installed engine gets a chance to use its normal device again.
TEST_F (AnalysisJobTest, CpuOnlyAppliesToTheSameBuildUntilItExpires)
{
    auto& fake = useEngine (FakeEngine::succeeding());
    const auto engineMs = rev::FileStamp::of (fake.program()).modifiedMs;
    ASSERT_GT (engineMs, 0);
    const auto now = juce::Time::currentTimeMillis();
    struct Case { const char* name; juce::String value; bool applies; };
    // An expiry 60000 ms ahead leaves a minute, enough for the whole table. A bar at the end makes
    // a third, empty piece, and the value no longer counts. Letters after the digits do no harm,
    // because only the leading digits are read.
    const Case cases[] = {
        { "absent", "", false },
        { "this build, not expired", juce::String (engineMs) + "|" + juce::String (now + 60000), true },
        { "an older build", juce::String (engineMs - 1000) + "|" + juce::String (now + 60000), false },
        { "expired", juce::String (engineMs) + "|" + juce::String (now - 1), false },
        { "three pieces", juce::String (engineMs) + "|" + juce::String (now + 60000) + "|", false },
        { "one piece", juce::String (engineMs), false },
        { "leading digits count", juce::String (engineMs) + "ms|" + juce::String (now + 60000) + "x", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::SettingsFile::instance().setValue (AnalysisJob::cpuOnlyKey, c.value);
        EXPECT_EQ (AnalysisJob::cpuOnlyApplies(), c.applies);
    }

    // With the setting in force the first attempt already runs on the CPU.
    rev::SettingsFile::instance().setValue (AnalysisJob::cpuOnlyKey, juce::String (engineMs) + "|" + juce::String (now + 60000));
    // A single call that already has "--device cpu" shows that no attempt without it came first.
    makeJob();
    EXPECT_TRUE (runJob().ok);
    ASSERT_EQ (fake.calls().size(), 1);
    EXPECT_THAT (fake.calls()[0].joinIntoString (" ").toStdString(), ::testing::EndsWith ("--device cpu"));

    // No engine installed: it never applies.
    environment.set ("SONAVEL_ENGINE", std::nullopt);
    // Without an engine there is no build for the stored time to match.
    EXPECT_FALSE (AnalysisJob::cpuOnlyApplies());
}

TEST_F (AnalysisJobTest, SuccessfulRunLogsTheEngineAndReportsProgress)
{
    // Plain text, a blank line and JSON without an event come before the real events. The run has
    // to succeed in spite of them, and also with the unfinished text at the very end.
    auto& fake = useEngine ("echo 'not json'\n"
                            "echo '   '\n"
                            "echo '{\"no event\": 1}'\n"
                            + FakeEngine::succeeding()
                            + "printf 'a last line without line feed'\n");
    const auto mark = logMark();
    // Outputs of an earlier run are cleared first; other files stay.
    folder.getChildFile ("dry_vocals.wav").replaceWithText ("old");
    folder.getChildFile ("rest.wav").replaceWithText ("old");
    folder.getChildFile ("decaytrack.json").replaceWithText ("{}");
    rev::ProcessOptions options;
    // Bits 0 and 1: vocals and drums. The mask appears as 3 in the start record below.
    options.parts = 0b11;
    auto& analysis = makeJob (options);
    analysis.prior = "sep=0.5000";
    analysis.estimateSeconds = 10.0;

    const auto outcome = runJob();
    EXPECT_TRUE (outcome.ok);
    EXPECT_FALSE (outcome.cancelled);
    EXPECT_TRUE (outcome.message.isEmpty());
    EXPECT_EQ (outcome.folder, folder);
    EXPECT_GT (outcome.seconds, 0.0);
    EXPECT_LT (outcome.seconds, 20.0);

    ASSERT_EQ (fake.calls().size(), 1);
    auto expectedArguments = AnalysisJob::engineCommand (fake.program().getFullPathName(), folder, options, "sep=0.5000");
    // The fake engine records only its arguments, so the program's own path is taken off the
    // expected command.
    expectedArguments.remove (0);
    EXPECT_EQ (fake.calls()[0], expectedArguments);
    EXPECT_FALSE (folder.getChildFile ("dry_vocals.wav").exists());
    EXPECT_FALSE (folder.getChildFile ("rest.wav").exists());
    EXPECT_TRUE (folder.getChildFile ("decaytrack.json").exists());

    // Every non-blank line, trimmed, after the seconds since the start; the unfinished last line is dropped.
    const auto lines = logLines();
    // Two lines from the extra output and four from the succeeding script. The blank line and the
    // one without a line feed do not count.
    ASSERT_EQ (lines.size(), 6) << lines.joinIntoString ("|");
    const juce::StringArray texts { "not json", "{\"no event\": 1}",
                                    "{\"event\": \"progress\", \"overall\": 0.25, \"remaining\": 3, \"stage\": \"separate\"}" };
    for (int i = 0; i < texts.size(); ++i)
    {
        const auto line = lines[i];
        // Each line is the time, two blanks and the engine's text. The pattern below asks for a
        // time with two decimals.
        EXPECT_TRUE (line.fromFirstOccurrenceOf ("  ", false, false) == texts[i]) << line;
        EXPECT_TRUE (line.upToFirstOccurrenceOf ("  ", false, false).matchesWildcard ("*.??", false)) << line;
    }
    EXPECT_TRUE (folder.getChildFile ("engine.log").loadFileAsString().contains ("\r\n"));

    EXPECT_FLOAT_EQ (analysis.progress(), 1.0f);
    EXPECT_FLOAT_EQ (analysis.smoothedProgress(), 1.0f);
    EXPECT_EQ (analysis.stage(), "write");
    EXPECT_GE (analysis.estimateRemaining(), 0.0);
    const auto tags = rev::telem::deviceTags().copy();
    EXPECT_EQ (tags.name, "CPU fp32");
    EXPECT_EQ (tags.adapter, "Fake CPU");

    // Records: the start with the source's length, rate, mode, mask and strength; the outcome.
    const auto starts = recordsSince (mark, 515);
    ASSERT_EQ (starts.size(), 1u);
    // 24000 frames at 48000 Hz are 0.5 s; 0 is the mix mode, 3 the mask and 2 the strength when
    // nothing is chosen.
    EXPECT_EQ (starts[0], " 0.5 48000 0 3 2");
    const auto outcomes = recordsSince (mark, 516);
    ASSERT_EQ (outcomes.size(), 1u);
    // The leading 0 stands for success. After the seconds come four zeros: no error code, exit
    // code 0, and no error text with its hash and length.
    EXPECT_THAT (outcomes[0], ::testing::MatchesRegex (" 0 [0-9.e+-]+ 0 0 0 0"));
}

struct FailureCase
{
    const char* name;
    const char* body;
    int code;
    int attempts;
    // Points into text owned elsewhere, so any string it is taken from has to outlive the table.
    const char* outcomeRecordTail;  // after the seconds: code, exit code, text hash, text bytes
};

// Success takes both a "done" event and a meta.json; either one alone is a failure. An engine that
// ends without giving a reason gets a second attempt on the CPU, while one that reports an error
// is not started again.
TEST_F (AnalysisJobTest, FailuresGiveTheirCodes)
{
    const auto errorHash = std::to_string (AnalysisJob::textHash ("bad input"));
    // Error 103, exit code 1, the hash of the text, and 9 for the nine bytes of "bad input".
    const std::string errorTail = " 103 1 " + errorHash + " 9";
    // 137 in the crash case is 128 + 9, the signal that ended the script. In the last case the
    // reported code and text come from the second attempt, so the record describes the attempt
    // that decided the outcome.
    const FailureCase cases[] = {
        { "error event", "echo '{\"event\": \"error\", \"message\": \"bad input\"}'; exit 1", 103, 1, errorTail.c_str() },
        { "crash on both attempts", "kill -9 $$", 104, 2, " 104 137 0 0" },
        { "exit without done on both attempts", "exit 3", 104, 2, " 104 3 0 0" },
        { "done but no meta.json", "echo '{\"event\": \"done\"}'", 104, 2, " 104 0 0 0" },
        { "meta.json but no done", "echo '{}' > \"$out/meta.json\"", 104, 2, " 104 0 0 0" },
        { "error on the CPU retry", "if [ $cpu = 1 ]; then echo '{\"event\": \"error\", \"message\": \"bad input\"}'; exit 1; fi; exit 2",
          103, 2, errorTail.c_str() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& fake = useEngine (c.body);
        const auto mark = logMark();
        makeJob();
        const auto outcome = runJob();
        EXPECT_FALSE (outcome.ok);
        EXPECT_FALSE (outcome.cancelled);
        EXPECT_EQ (rev::errorCodeOf (outcome.message), c.code) << outcome.message;
        EXPECT_EQ (fake.calls().size(), c.attempts);
        const auto outcomes = recordsSince (mark, 516);
        ASSERT_EQ (outcomes.size(), 1u);
        // The first value of the record is the kind of outcome: 0 for success, 1 for failure and 2
        // for a cancelled run.
        EXPECT_THAT (outcomes[0], ::testing::StartsWith (" 1 "));
        EXPECT_THAT (outcomes[0], ::testing::EndsWith (c.outcomeRecordTail));
    }
    // The engine's own text never reaches the message.
    useEngine (cases[0].body);
    makeJob();
    EXPECT_EQ (runJob().message, "Processing stopped. (error 103)");
}

// The script fails without a reason unless it is told to use the CPU. The job must then succeed at
// the second attempt and store that choice, so that later runs do not go through the failing one
// first.
TEST_F (AnalysisJobTest, SilentFailureIsRetriedOnTheCpuAndRemembered)
{
    auto& fake = useEngine ("if [ $cpu = 1 ]; then\n" + FakeEngine::succeeding() + "else echo '{\"event\": \"log\"}'; exit 2; fi");
    const auto mark = logMark();
    // Set to zero first, so that the check at the end can tell whether this run noted an exit.
    rev::telem::lastEngineExit.note (0, 0);
    makeJob();
    // Taken before the run. The stored expiry must lie between this time and the time after the
    // run, each with the full period added.
    const auto before = juce::Time::currentTimeMillis();
    const auto outcome = runJob();
    EXPECT_TRUE (outcome.ok);

    const auto calls = fake.calls();
    ASSERT_EQ (calls.size(), 2);
    EXPECT_FALSE (calls[0].contains ("--device"));
    // The second attempt repeats the first command word for word and only adds the device.
    EXPECT_EQ (calls[1].joinIntoString (" "), calls[0].joinIntoString (" ") + " --device cpu");
    ASSERT_EQ (recordsSince (mark, 525).size(), 1u);
    EXPECT_THAT (recordsSince (mark, 525)[0], ::testing::StartsWith (" 2 "));

    // The first attempt's log is kept aside; engine.log holds the second attempt alone.
    EXPECT_EQ (logLines ("engine.first.log").size(), 1);
    // The four lines of the succeeding script; the "log" event of the first attempt must not be
    // among them.
    EXPECT_EQ (logLines().size(), 4);

    // engineCpuOnly: this build's time and an expiry seven days on.
    const auto pieces = juce::StringArray::fromTokens (rev::SettingsFile::instance().getValue (AnalysisJob::cpuOnlyKey), "|", "");
    ASSERT_EQ (pieces.size(), 2);
    EXPECT_EQ (pieces[0].getLargeIntValue(), rev::FileStamp::of (fake.program()).modifiedMs);
    EXPECT_GE (pieces[1].getLargeIntValue(), before + AnalysisJob::cpuOnlyPeriodMs);
    EXPECT_LE (pieces[1].getLargeIntValue(), juce::Time::currentTimeMillis() + AnalysisJob::cpuOnlyPeriodMs);
    EXPECT_TRUE (AnalysisJob::cpuOnlyApplies());
    EXPECT_EQ (rev::telem::lastEngineExit.notedMs.load(), 0) << "a success notes no exit";
}

// A reported error normally ends the job at once. With "device" set to true the fault lies with
// the device and not with the input, so the job tries again on the CPU and stores that choice.
TEST_F (AnalysisJobTest, DeviceFailureIsRetriedOnTheCpu)
{
    auto& fake = useEngine ("if [ $cpu = 1 ]; then\n" + FakeEngine::succeeding() + "else\n"
                            "echo '{\"event\": \"error\", \"message\": \"GPU lost\", \"device\": true, \"name\": \"MTL0\", \"adapter\": \"Apple M9\"}'\n"
                            "exit 1; fi");
    const auto mark = logMark();
    makeJob();
    EXPECT_TRUE (runJob().ok);
    EXPECT_EQ (fake.calls().size(), 2);
    const auto retries = recordsSince (mark, 526);
    ASSERT_EQ (retries.size(), 1u);
    // seconds, the text's hash and bytes, and the kind of the device the engine named (3: Metal).
    const auto tail = juce::String::formatted (" %u 8 3", (unsigned) AnalysisJob::textHash ("GPU lost"));
    EXPECT_THAT (retries[0], ::testing::EndsWith (tail.toStdString()));
    EXPECT_TRUE (AnalysisJob::cpuOnlyApplies());
}

TEST_F (AnalysisJobTest, ErrorWithoutDeviceFlagIsNotRetried)
{
    auto& fake = useEngine ("echo '{\"event\": \"error\", \"message\": \"x\", \"name\": \"MTL9\"}'; exit 1");
    // Known tags are set first, to show that an error event with a name but no device flag leaves
    // them alone.
    rev::telem::setComputeDevice ("CPU fp32", "Before");
    makeJob();
    EXPECT_EQ (rev::errorCodeOf (runJob().message), 103);
    EXPECT_EQ (fake.calls().size(), 1);
    EXPECT_EQ (rev::telem::deviceTags().copy().adapter, "Before");
    EXPECT_FALSE (AnalysisJob::cpuOnlyApplies());
}

TEST_F (AnalysisJobTest, SilentEngineStallsAtTheLimit)
{
    // With exec, sleep takes the shell's place under the same process number, so ending the engine
    // leaves no child behind.
    auto& fake = useEngine ("echo '{\"event\": \"progress\", \"overall\": 0.1, \"stage\": \"load\"}'\nexec sleep 30");
    const auto mark = logMark();
    rev::telem::lastEngineExit.note (0, 0);
    auto& analysis = makeJob();
    bool marked = false;
    const auto started = juce::Time::getMillisecondCounter();
    // watchdog() says true only when it marks the job, so the result is collected over all steps.
    // The call stands before the ||, so it is made at every step.
    const auto outcome = runJob ([&] { marked = analysis.watchdog (0.3) || marked; });
    EXPECT_TRUE (marked);
    EXPECT_EQ (outcome.message, "Processing stopped responding. (error 110)");
    // Far below the 30 s of the sleep, so the engine must have been ended and not waited for.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);
    EXPECT_EQ (fake.calls().size(), 1) << "a stall is not retried";
    EXPECT_EQ (recordsSince (mark, 523).size(), 1u);
    EXPECT_EQ (rev::telem::lastEngineExit.notedMs.load(), 0) << "a stall notes no exit";
    EXPECT_FALSE (analysis.watchdog (0.3)) << "the finished job is not marked again";
}

// Engines that print without end or die, and a job thread that fails on a line: each run ends with
// an error the person sees within the watchdog's time, the engine is ended, and neither the line the
// reader holds nor engine.log grows without bound.
TEST_F (AnalysisJobTest, FloodingOrDyingEnginesEndWithAnErrorAndNoEngineLeft)
{
    struct Case { const char* name; const char* body; int code; bool threadFails; };
    // A line that never ends has its own code, 111. Lines that are no events do not count as a
    // sign of life, so that engine runs into the watchdog's 110 however much it prints. An
    // exception on the job's thread must not escape from it, but come back as a result with code
    // 112.
    const Case cases[] = {
        { "bytes without a line feed", "yes x | tr -d '\\n'", 111, false },
        { "endless lines that are not events", "yes 'not an event'", 110, false },
        { "dies in the middle of a line", "printf '{\"event\": \"log\"'; kill -9 $$", 104, false },
        { "the job's thread fails on a line (out of memory)", "while :; do echo '{\"event\": \"log\"}'; sleep 0.01; done", 112, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The script leaves its own process number in the output folder, so the test can look for
        // the process after the run.
        useEngine ("echo \"$$\" > \"$out/pid\"\n"
                   "echo '{\"event\": \"progress\", \"overall\": 0.1, \"stage\": \"load\"}'\n"
                   + juce::String (c.body));
        auto& analysis = makeJob();
        if (c.threadFails)
            analysis.onLineForTesting = [] (const std::string&) { throw std::bad_alloc(); };
        const auto started = juce::Time::getMillisecondCounter();
        const auto outcome = runJob ([&] { analysis.watchdog (1.0); });
        EXPECT_EQ (rev::errorCodeOf (outcome.message), c.code) << outcome.message;
        EXPECT_FALSE (outcome.ok);
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);
        // The number comes from the file, and 0 would make kill() below ask about the test's own
        // process group. The check for a value above 0 comes first for that reason.
        const int pid = folder.getChildFile ("pid").loadFileAsString().trim().getIntValue();
        ASSERT_GT (pid, 0);
        // Signal 0 sends nothing and only asks whether the process exists. A child that has ended
        // but was not waited for would still count as existing.
        EXPECT_NE (::kill (pid, 0), 0) << "the engine is gone";
        // The log keeps a head and a tail of fixed size. The 100 bytes leave room for the line
        // between them.
        EXPECT_LE (folder.getChildFile ("engine.log").getSize(),
                   (juce::int64) (AnalysisJob::logHeadBytes + AnalysisJob::logTailBytes + 100));
    }
}

TEST_F (AnalysisJobTest, EngineLogKeepsItsHeadAndItsTail)
{
    // 80 000 numbered event lines, about 36 bytes each with their times: more than the log keeps.
    useEngine ("i=0; while [ $i -lt 80000 ]; do printf '{\"event\": \"log\", \"n\": %d}\\n' $i; i=$((i + 1)); done\n"
               + FakeEngine::succeeding());
    makeJob();
    EXPECT_TRUE (runJob().ok);
    const auto size = folder.getChildFile ("engine.log").getSize();
    EXPECT_LE (size, (juce::int64) (AnalysisJob::logHeadBytes + AnalysisJob::logTailBytes + 100));
    // Larger than the head alone, so part of the tail must have been written too.
    EXPECT_GT (size, (juce::int64) AnalysisJob::logHeadBytes);
    const auto lines = logLines();
    ASSERT_GT (lines.size(), 3);
    EXPECT_TRUE (lines[0].endsWith ("\"n\": 0}")) << lines[0];
    // One line starting with "... " stands where lines were left out.
    const auto between = std::find_if (lines.begin(), lines.end(), [] (const juce::String& l) { return l.startsWith ("... "); });
    ASSERT_NE (between, lines.end());
    EXPECT_TRUE (between->endsWith (" lines left out ...")) << *between;
    // The entry just before that line is the last one of the head. It must still hold its number,
    // which a line cut off in the middle could have lost.
    EXPECT_TRUE (between[-1].contains ("\"n\": ")) << "the head ends with a whole line";
    EXPECT_TRUE (lines[lines.size() - 1].contains ("\"done\"")) << "the tail holds the end: " << lines[lines.size() - 1];
    // The last numbered line is looked for only from the gap on, so it has to be in the tail.
    EXPECT_TRUE (std::any_of (between, lines.end(), [] (const juce::String& l) { return l.endsWith ("\"n\": 79999}"); }));
}

TEST_F (AnalysisJobTest, CrashNotesTheExit)
{
    // An engine that a signal ends is noted as a shell reports it: 128 + the signal's number.
    struct Case { const char* body; int exitCode; };
    for (const auto& c : { Case { "exit 5", 5 }, Case { "kill -SEGV $$", 128 + SIGSEGV }, Case { "kill -9 $$", 128 + 9 } })
    {
        SCOPED_TRACE (c.body);
        useEngine (c.body);
        // Cleared for each case, or the exit noted by the case before could pass for this one.
        rev::telem::lastEngineExit.note (0, 0);
        makeJob();
        EXPECT_EQ (rev::errorCodeOf (runJob().message), 104);
        EXPECT_EQ (rev::telem::lastEngineExit.exitCode.load(), c.exitCode);
        EXPECT_GT (rev::telem::lastEngineExit.notedMs.load(), 0);
    }
}

TEST_F (AnalysisJobTest, MissingAndUnstartableEngines)
{
    {
        SCOPED_TRACE ("missing");
        const auto mark = logMark();
        // No engine was set and the fixture removed any installed one, so the lookup itself fails.
        makeJob();
        const auto outcome = runJob();
        EXPECT_EQ (outcome.message, "Sonavel's processing engine isn't installed. (error 101)");
        EXPECT_EQ (outcome.seconds, 0.0);
        ASSERT_EQ (recordsSince (mark, 516).size(), 1u);
        // The exit code is -1 because no engine ran; an engine that ends by itself is recorded
        // with 0 or more.
        EXPECT_THAT (recordsSince (mark, 516)[0], ::testing::EndsWith (" 101 -1 0 0"));
    }
    {
        SCOPED_TRACE ("not executable");
        auto& fake = useEngine ("exit 0");
        ::chmod (fake.program().getFullPathName().toRawUTF8(), 0644);
        // The file is found but has lost its execute permission, so the failure comes from
        // starting it: error 102 and not 101.
        const auto mark = logMark();
        makeJob();
        const auto outcome = runJob();
        EXPECT_EQ (outcome.message, "Sonavel's processing engine couldn't start. (error 102)");
        EXPECT_FALSE (outcome.cancelled);
        EXPECT_EQ (outcome.seconds, 0.0);
        EXPECT_EQ (recordsSince (mark, 527), std::vector<std::string> { " 3" });
        EXPECT_THAT (recordsSince (mark, 516)[0], ::testing::EndsWith (" 102 -1 0 0"));
    }
}

TEST_F (AnalysisJobTest, CancelWhileTheEngineRuns)
{
    auto& fake = useEngine ("echo '{\"event\": \"progress\", \"overall\": 0.1, \"stage\": \"read\"}'\nexec sleep 30");
    const auto mark = logMark();
    auto& analysis = makeJob();
    const auto started = juce::Time::getMillisecondCounter();
    // Waits for the stage "read", which only the engine can have reported, so the cancel surely
    // meets a running engine. The flag keeps cancel() from being called again in later steps.
    const auto outcome = runJob ([&] {
        if (analysis.stage() == "read" && ! analysis.cancelRequested)
            analysis.cancel();
    });
    EXPECT_TRUE (outcome.cancelled);
    EXPECT_FALSE (outcome.ok);
    // A cancelled run is no error, so there is nothing to tell the person.
    EXPECT_TRUE (outcome.message.isEmpty());
    EXPECT_EQ (outcome.seconds, 0.0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);
    EXPECT_EQ (fake.calls().size(), 1);
    ASSERT_EQ (recordsSince (mark, 516).size(), 1u);
    EXPECT_THAT (recordsSince (mark, 516)[0], ::testing::StartsWith (" 2 "));
    // Error code 0 and exit code -1: the way the engine was ended is not recorded as a crash.
    EXPECT_THAT (recordsSince (mark, 516)[0], ::testing::EndsWith (" 0 -1 0 0"));
}

TEST_F (AnalysisJobTest, CancelBeforeTheEngineStartsIsACancel)
{
    auto& fake = useEngine (FakeEngine::succeeding());
    const auto mark = logMark();
    auto& analysis = makeJob();
    // JUCE clears a thread's own exit flag in startThread(), so a request made before that has to
    // be held by the job itself.
    analysis.cancel();
    const auto outcome = runJob();
    EXPECT_TRUE (outcome.cancelled);
    EXPECT_TRUE (outcome.message.isEmpty()) << outcome.message;
    EXPECT_TRUE (fake.calls().isEmpty()) << "nothing was started";
    // No failed start may be logged either, since the job stops before it tries to start the
    // engine.
    EXPECT_TRUE (recordsSince (mark, 527).empty());
    ASSERT_EQ (recordsSince (mark, 516).size(), 1u);
    EXPECT_THAT (recordsSince (mark, 516)[0], ::testing::StartsWith (" 2 "));
}

TEST_F (AnalysisJobTest, DestroyedJobDeliversNothing)
{
    useEngine (FakeEngine::succeeding());
    auto& analysis = makeJob();
    analysis.startThread();
    // Sleeps without delivering messages, so the finished job's result stays in the queue. The
    // limit is 2000 times 5 ms, which is 10 s.
    for (int i = 0; i < 2000 && analysis.isThreadRunning(); ++i)
        juce::Thread::sleep (5);
    ASSERT_FALSE (analysis.isThreadRunning());
    job.reset();  // the result is still queued
    // Gives the queued message time to run. It must find that the job is gone and leave the
    // callback alone.
    testsupport::pumpMessagesUntil ([] { return false; }, 200);
    EXPECT_EQ (delivered, 0);
}

TEST_F (AnalysisJobTest, DestroyingARunningJobKillsTheEngine)
{
    // The number is written before exec, and sleep keeps it, so it names the process that has to
    // be gone.
    useEngine ("echo \"$$\" > \"$out/pid\"\nexec sleep 30");
    auto& analysis = makeJob();
    analysis.startThread();
    const auto pidFile = folder.getChildFile ("pid");
    // Waits for text and not just for the file, which exists for a moment before the number is in
    // it.
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return pidFile.loadFileAsString().trim().isNotEmpty(); }, 5000));
    const int pid = pidFile.loadFileAsString().trim().getIntValue();
    const auto started = juce::Time::getMillisecondCounter();
    // Destroying the job has to end the engine and the thread before it returns. The bound of 5 s
    // is well below the 30 s the script would sleep.
    job.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    EXPECT_NE (::kill (pid, 0), 0) << "the engine is gone";
    testsupport::pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (delivered, 0);
}

} // namespace
