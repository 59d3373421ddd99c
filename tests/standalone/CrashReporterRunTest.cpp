// The real Sonavel program with its crash reporter: the synthetic test crash ends it with a crash
// record in the crash database, and without the switch it runs on and leaves none.
#include "app/ChildProcess.h"
#include "telemetry/MinidumpInfo.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <regex>
#include <thread>

using namespace std::chrono;

namespace
{
/** The home of one run: the crash database, and the desktop folder that turns the log file on. */
struct CrashRunHome
{
    testsupport::IsolatedHome home;
    juce::File database = juce::File (home.path()).getChildFile ("data/Quorvane Labs/Sonavel/SentryDB");
    juce::File logFile = juce::File (home.path()).getChildFile ("desktop/sonavel/sonavel.log");

    // Made here, so the folder is there before a test starts the program.
    CrashRunHome() { logFile.getParentDirectory().createDirectory(); }

    juce::Array<juce::File> completed() const
    {
        // A missing folder gives an empty list, so no files can also mean that no database was
        // made.
        return database.getChildFile ("completed").findChildFiles (juce::File::findFiles, false, "*");
    }

    /** The log's start-up records of the crash reporter, in order. */
    std::vector<std::string> crashRecords() const
    {
        std::vector<std::string> records;
        juce::StringArray lines;
        logFile.readLines (lines);
        for (const auto& line : lines)
        {
            // The record is what follows the line's first double space. A line without one gives
            // an empty text, which the pattern below refuses.
            const auto text = line.fromFirstOccurrenceOf ("  ", false, false).trimEnd().toStdString();
            if (std::regex_match (text, std::regex ("D 0x0A0[2-6].*")))
                records.push_back (text);
        }
        return records;
    }
};
} // namespace

TEST (SonavelCrashReporter, TheTestCrashLeavesOneMinidump)
{
    SKIP_WITHOUT_DISPLAY();
    CrashRunHome run;
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::string ("e2e"));

    rev::childproc::Child child;
    // Whole seconds, to compare with the dump's own times, and taken before the start so that it
    // is a lower bound.
    const auto startSeconds = juce::Time::currentTimeMillis() / 1000;
    ASSERT_TRUE (rev::childproc::spawn (child, { SONAVEL_APP_PATH }));
    const auto ended = rev::childproc::waitFor (child, 30000);
    const auto endSeconds = juce::Time::currentTimeMillis() / 1000;
    // A program still running after 30 s is ended before the assertion leaves the test, so a
    // failure leaves no process behind.
    if (! ended)
        rev::childproc::reapOrKill (child);
    ASSERT_TRUE (ended) << "Sonavel did not crash";
    EXPECT_EQ (child.terminatingSignal(), SIGSEGV);
    // Both times are cut to whole seconds, so 3 stands for a little over 2 s at least: 10.9 to
    // 13.0 counts as 13 - 10.
    EXPECT_GE (endSeconds - startSeconds, 3);

    // The whole list is compared, so a further record from 0x0A02 to 0x0A06, or another order,
    // fails too.
    EXPECT_EQ (run.crashRecords(), (std::vector<std::string> { "D 0x0A04 0", "D 0x0A05" }));
    const auto files = run.completed();
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(), std::regex ("[0-9a-f]{32}\\.dmp")));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (files[0].loadFileAsData (bytes));
    const auto info = rev::telem::readMinidump (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    ASSERT_TRUE (info.ok);
    EXPECT_EQ (info.pid, (std::uint32_t) child.pid);
    // The process starts after the time was taken, perhaps in the next second: 100.95 gives 100, a
    // start at 101.02 gives 101.
    EXPECT_LE (std::llabs ((std::int64_t) info.processCreateTime - startSeconds), 1);
    EXPECT_GE ((std::int64_t) info.timeDateStamp, startSeconds);
    EXPECT_LE ((std::int64_t) info.timeDateStamp, endSeconds);
    EXPECT_EQ (info.exceptionCode, (std::uint32_t) SIGSEGV);
    const auto program = juce::File (SONAVEL_APP_PATH).getFullPathName().toStdString();
    EXPECT_TRUE (std::find (info.modules.begin(), info.modules.end(), program) != info.modules.end());
}

TEST (SonavelCrashReporter, WithoutTheSwitchItRunsOnAndLeavesNoDump)
{
    SKIP_WITHOUT_DISPLAY();
    CrashRunHome run;
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::nullopt);

    rev::childproc::Child child;
    ASSERT_TRUE (rev::childproc::spawn (child, { SONAVEL_APP_PATH }));
    // Twice the 3 s that the crash test takes as the least time before its crash.
    const auto crashedEarly = rev::childproc::waitFor (child, 6000);
    if (! crashedEarly)
        ::kill (child.pid, SIGTERM);
    // The second wait is made only if the first ran out, so an ended child is not waited for
    // again.
    const auto quit = crashedEarly || rev::childproc::waitFor (child, 20000);
    if (! quit)
        rev::childproc::reapOrKill (child);
    EXPECT_FALSE (crashedEarly) << "Sonavel ended on its own";
    ASSERT_TRUE (quit);
    EXPECT_TRUE (child.exitedNormally());
    EXPECT_EQ (child.exitCode(), 0);
    EXPECT_EQ (run.crashRecords(), std::vector<std::string> { "D 0x0A04 0" });
    // The folder shows that the reporter did set up its database, so the count of 0 below means no
    // dump and not no reporter.
    EXPECT_TRUE (run.database.getChildFile ("completed").isDirectory());
    EXPECT_EQ (run.completed().size(), 0);
}
