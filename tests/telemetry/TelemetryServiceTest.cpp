/*
 * Checks how a telemetry service registers, writes its marker and log tail, decides when to write
 * again, and ends. Some tests run the service's real thread, while the timing tests call turn() by
 * hand on fake clocks, so that limits can be hit to the millisecond. Files on disk are the main
 * evidence: a test takes the marker path from the service, parses the JSON and compares its
 * fields. The audio thread slots, the main thread stamp, the exit mark and the diagnostic log
 * belong to the whole process, so tests reset the parts they depend on or change. Settings such as
 * timings and folder go in before the session starts.
 */
#include "app/DiagnosticLog.h"
#include "platform/Folders.h"
#include "telemetry/AudioThreads.h"
#include "telemetry/ExitMark.h"
#include "telemetry/Instance.h"
#include "telemetry/MainThreadStamp.h"
#include "telemetry/SessionIds.h"
#include "telemetry/TelemetryService.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LogLines.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include <unistd.h>

namespace
{
using rev::telem::TelemetryService;

std::string readFile (const std::string& path)
{
    return juce::File (path).loadFileAsString().toStdString();
}

// Scans the raw text, so the names come back in the order they were written. A name counts only
// when a brace or comma stands directly before its quote and it consists of letters:
// {"pid":1,"host":"x"} gives pid, host.
std::vector<std::string> keysInOrder (const std::string& json)
{
    std::vector<std::string> keys;
    const std::regex key ("[{,]\"([A-Za-z]+)\":");
    for (auto it = std::sregex_iterator (json.begin(), json.end(), key); it != std::sregex_iterator(); ++it)
        keys.push_back ((*it)[1]);
    return keys;
}

// A missing or half-written file parses to a void value whose fields read as 0 or empty, so
// callers can poll a marker that does not exist yet.
juce::var parsed (const std::string& path)
{
    return juce::JSON::parse (juce::String (readFile (path)));
}

// Returns a copy made under the state lock, because the service's thread may be running; the lock
// is gone again before a caller opens the file. The path is empty until the session has started.
std::string markerOf (TelemetryService& service)
{
    const std::lock_guard<rev::telem::InheritingMutex> held (service.stateLock);
    return service.markerFile;
}

std::string logFileOf (TelemetryService& service)
{
    const std::lock_guard<rev::telem::InheritingMutex> held (service.stateLock);
    return service.logFile;
}

TEST (TelemetryService, OneServiceWhileAnyHolderLives)
{
    auto first = TelemetryService::getShared();
    auto second = TelemetryService::getShared();
    EXPECT_EQ (first, second);
    // A weak pointer does not keep the service alive, so its expiry proves that nothing besides
    // the two holders, getShared() included, owned it.
    std::weak_ptr<TelemetryService> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE (watch.expired());
    // With the old service gone this has to be a new one, which shows in its state: neither
    // registered nor running a thread.
    auto fresh = TelemetryService::getShared();
    EXPECT_FALSE (fresh->registered);
    EXPECT_FALSE (fresh->isThreadRunning());
}

TEST (TelemetryService, RegistersTheFirstInstanceOnlyAndNeverOurOwnPrograms)
{
    struct Case { const char* hostPath; bool own; };
    // Only the part after the last slash or backslash counts, in any letter case, and it must
    // begin with the full prefix including the underscore. "/opt/sonavel_x/host" is therefore
    // foreign, its last part being "host", while "/a\sonavel_b" is our own.
    const Case cases[] = {
        { "/usr/bin/SONAVEL_probe", true }, { "/opt/x/sonavel_", true }, { "/opt/sonavel_x/host", false },
        { "/usr/bin/sonavel", false }, { "sonave_", false }, { "", false }, { "/usr/bin/Sonavel_Test", true },
        { "C:\\Hosts\\sonavel_win.exe", true }, { "/a\\sonavel_b", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostPath);
        EXPECT_EQ (rev::diag::isOwnProgram (c.hostPath), c.own);
    }

    const auto telemetry = juce::File ((rev::platform::userSupportFolder() / "telemetry").string());
    auto service = TelemetryService::getShared();
    rev::diag::Instance own;
    own.hostPath = "/x/Sonavel_tool";
    // Being refused must leave no trace on disk: no install id is made and no thread starts. The
    // same service can still take the next, foreign instance.
    rev::diag::instanceCreated (own, *service);
    EXPECT_FALSE (service->registered);
    EXPECT_FALSE (service->isThreadRunning());
    EXPECT_EQ (service->watchdog, &rev::telem::postMainThreadStamp); // installed all the same
    EXPECT_FALSE (telemetry.getChildFile ("install-id").exists());

    rev::diag::Instance first;
    first.version = "1.01";
    first.host = "Host A";
    first.hostPath = "/usr/bin/hosta";
    first.pid = 42;
    rev::diag::instanceCreated (first, *service);
    // Differs from the first in its host name alone, so "Host A" below shows that a later instance
    // does not replace the registered one.
    rev::diag::Instance second = first;
    second.host = "Host B";
    rev::diag::instanceCreated (second, *service);
    {
        // The service's thread is running by now, so its fields are read under the lock.
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        EXPECT_TRUE (service->registered);
        EXPECT_EQ (service->instance.host, "Host A");
        EXPECT_EQ (service->instance.pid, 42);
        EXPECT_EQ (service->folder, telemetry.getFullPathName().toStdString());
        EXPECT_NE (service->logFn, nullptr);
    }
    EXPECT_TRUE (service->isThreadRunning());
    EXPECT_EQ (service->getThreadName(), "sonavel-telemetry");
}

// Each given session id either names the session or gives way to a new one.
TEST (TelemetryIds, SessionAndInstallIds)
{
    struct SessionCase { const char* given; bool used; };
    // The table marks out the rule: digits, lowercase hex letters and hyphens pass, up to 32
    // characters. The 33-character id, the uppercase one, the empty one and the one with a blank
    // are turned down, while a lone hyphen is enough.
    const SessionCase sessions[] = {
        { "1234567-89abcdef", true }, { "0123456789abcdef0123456789abcdef", true },
        { "0123456789abcdef0123456789abcdef0", false }, { "1234567-89ABCDEF", false },
        { "", false }, { "12 34", false }, { "-", true },
    };
    for (const auto& c : sessions)
    {
        SCOPED_TRACE (c.given);
        EXPECT_EQ (rev::telem::isUsableSessionId (c.given), c.used);
    }

    for (int i = 0; i < 50; ++i)
    {
        // The number in a session id is the low 24 bits of the wall clock in milliseconds, at most
        // 16777215 and so at most eight digits.
        const auto before = juce::Time::currentTimeMillis() & 0xFFFFFF;
        const auto session = rev::telem::newSessionId();
        const auto after = juce::Time::currentTimeMillis() & 0xFFFFFF;
        ASSERT_TRUE (std::regex_match (session, std::regex ("(0|[1-9][0-9]{0,7})-[0-9a-f]{1,8}"))) << session;
        const auto low = std::stoll (session.substr (0, session.find ('-')));
        // The 24-bit value wraps about every 4.7 hours. If that happens between the two readings,
        // before is larger than after and there is no plain range to check.
        if (before <= after)
        {
            EXPECT_TRUE (low >= before && low <= after) << session;
        }
    }

    const testsupport::TemporaryFolder temp;
    const auto folder = juce::File (temp.path()).getChildFile ("telemetry");
    const auto file = folder.getChildFile ("install-id");
    const auto kept32 = std::string ("0123456789abcdef0123456789ABCDEF");
    // No content means that neither the file nor its folder exists, so loadInstallId has to create
    // both. Blanks and line ends around a stored id are ignored, but its 32 characters are kept as
    // they are, in mixed case too.
    struct InstallCase { const char* name; std::optional<std::string> content; bool keeps; };
    const InstallCase installs[] = {
        { "missing", std::nullopt, false },
        { "32 and a line feed", kept32 + "\n", true },
        { "32 between blanks", "  " + kept32 + " \r\n", true },
        { "31", kept32.substr (1), false },
        { "33", kept32 + "0", false },
    };
    for (const auto& c : installs)
    {
        SCOPED_TRACE (c.name);
        // Starts each case from nothing, as an id left by the case before would otherwise be found
        // and kept.
        folder.deleteRecursively();
        if (c.content)
        {
            folder.createDirectory();
            file.replaceWithText (*c.content);
        }
        const auto id = rev::telem::loadInstallId (folder.getFullPathName().toStdString());
        if (c.keeps)
        {
            EXPECT_EQ (id, kept32);
            continue;
        }
        // A replacement id has the shape of a random (version 4) UUID without hyphens: 12 + 1 + 3
        // + 1 + 15 = 32 characters, with the version digit 4 at the 13th place and one of 8, 9, a,
        // b at the 17th.
        EXPECT_TRUE (std::regex_match (id, std::regex ("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << id;
        EXPECT_EQ (file.loadFileAsString().toStdString(), id);
        // A second load must find the stored id again; a new one on each call would make every
        // start look like a new installation.
        EXPECT_EQ (rev::telem::loadInstallId (folder.getFullPathName().toStdString()), id);
    }
}

// The slots are shared by the whole process. The cursor goes back to 0 as well, so that the next
// thread noted lands in slot 0, and the version so that a test can count changes from 0.
void clearAudioThreads()
{
    for (auto& slot : rev::telem::audioThreads.slots)
        slot = 0;
    rev::telem::audioThreads.cursor = 0;
    rev::telem::audioThreads.version = 0;
}

// The 16 slots are filled in turn, so the 17th thread (index 16) comes round to slot 0, while
// slots 1 to 15 keep threads 1 to 15. The version ends at 17, not 34, because a thread that notes
// itself twice counts once.
TEST (AudioThreads, SeventeenThreadsOverwriteTheFirstSlotWithoutAllocating)
{
    clearAudioThreads();
    std::vector<std::int64_t> ids;
    std::size_t allocations = 0;
    for (int i = 0; i < 17; ++i)
    {
        // Each thread is joined before the next starts, which fixes the slot order and lets the
        // threads write to ids and allocations without a lock.
        std::thread ([&]
        {
            const testsupport::AllocationCounter counter;
            rev::telem::noteAudioThread();
            rev::telem::noteAudioThread(); // the same thread again: no second slot
            // Read before push_back, which may allocate itself and would be counted against
            // noteAudioThread.
            allocations += counter.count() + counter.waits();
            ids.push_back ((std::int64_t) ::gettid());
        }).join();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (rev::telem::audioThreads.version, 17);
    EXPECT_EQ (rev::telem::audioThreads.slots[0], ids[16]);
    for (int slot = 1; slot < 16; ++slot)
        EXPECT_EQ (rev::telem::audioThreads.slots[(std::size_t) slot], ids[(std::size_t) slot]);
    clearAudioThreads();
}

// A registered instance under a real message loop: the marker and the log tail appear at start,
// are written again on the first turn, and a stamp that ran shows up in a later heartbeat. The
// heartbeat is shortened so that the later write does not hang on a log line: one logged while
// the service writes can land in that write's count, and then no line is new.
TEST (TelemetryService, RegisteredInstanceWritesItsMarkerAndLogTail)
{
    clearAudioThreads();
    juce::MessageManager::getInstance();
    // Logged before the service exists: the tail has to pick up earlier lines too, leave this one
    // out and replace the user name in the next.
    rev::diag::log ("L 0x0001 dropped line");
    rev::diag::log ("opened /home/alice/x");
    auto service = TelemetryService::getShared();
    {
        // Set before instanceCreated starts the thread, so that the first wait already uses the
        // short heartbeat.
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->timings.heartbeatMs = 1500;
    }
    rev::diag::Instance instance;
    instance.version = "1.01";
    instance.format = "VST3";
    instance.host = "Host A";
    instance.hostPath = "/usr/bin/hosta";
    instance.pid = (std::int64_t) getpid();
    instance.launchMs = 1700000000123;
    instance.sourceCommit = "0123456789abcdef0123-dirty";
    rev::diag::instanceCreated (instance, *service);

    std::string marker;
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { marker = markerOf (*service); return ! marker.empty() && juce::File (marker).existsAsFile(); }, 5000));
    // The beat time serves as the sign of a write: as soon as it differs from this value, the
    // marker has been written again.
    const auto firstBeat = (juce::int64) parsed (marker)["beatMs"];
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return (juce::int64) parsed (marker)["beatMs"] != firstBeat; }, 10000))
        << "the marker is never written again";

    rev::diag::log ("W 0x0002 dropped too");
    // This key is missing until a stamp has run on the message thread, which happens only while
    // messages are pumped here.
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return parsed (marker).hasProperty ("mainThreadMs"); }, 10000));

    const auto text = readFile (marker);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // Compares the whole list, so an added, missing or moved key fails. No audioThreads key is
    // expected, since the slots were cleared at the start and no audio thread was noted.
    EXPECT_EQ (keysInOrder (text), (std::vector<std::string> { "hostPath", "host", "format", "version", "releasePrefix", "startMs",
                                                                "beatMs", "logFile", "crashSdk", "sourceCommit", "pid", "launchMs",
                                                                "mainThreadMs", "mainThreadStallMs" }));
    const auto json = parsed (marker);
    EXPECT_EQ (json["releasePrefix"].toString(), "sonavel@");
    // The commit is cut to its first 12 characters, but the "-dirty" ending survives the cut.
    EXPECT_EQ (json["sourceCommit"].toString(), "0123456789ab-dirty");
    EXPECT_EQ ((juce::int64) json["pid"], (juce::int64) getpid());
    EXPECT_EQ ((juce::int64) json["launchMs"], 1700000000123);
    EXPECT_EQ ((juce::int64) json["mainThreadStallMs"], 0);
    EXPECT_EQ (json["logFile"].toString().toStdString(), logFileOf (*service));
    const auto folder = (rev::platform::userSupportFolder() / "telemetry").string();
    // The folder becomes part of a pattern, so a backslash goes before each special character in
    // it; otherwise a dot in the path would match any character.
    EXPECT_TRUE (std::regex_match (marker, std::regex (std::regex_replace (folder, std::regex ("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&")
                                                        + "/marker-[0-9]+-[0-9a-f]+\\.json")));

    const auto tail = readFile (logFileOf (*service));
    EXPECT_NE (tail.find ("opened /home/USER/x\r\n"), std::string::npos);
    EXPECT_EQ (tail.find ("alice"), std::string::npos);
    EXPECT_EQ (tail.find ("L 0x"), std::string::npos);
    EXPECT_EQ (tail.find ("W 0x"), std::string::npos);
    // Looks for a line feed with some other character than a carriage return before it; finding
    // none means the lines end in both.
    EXPECT_EQ (std::regex_search (tail, std::regex ("[^\r]\n")), false);

    // The paths are fetched while the service still exists, because they can only be checked once
    // it is gone.
    const auto log = logFileOf (*service);
    service.reset();
    EXPECT_FALSE (juce::File (marker).exists());
    EXPECT_FALSE (juce::File (log).exists());
    EXPECT_FALSE (juce::File (marker + ".exit").exists());
}

// The loop on clocks of the test's own, driven turn by turn without the thread.
std::atomic<std::int64_t> fakeMonotonic { 0 };
// The wall clock below is derived from this 32-bit counter, so when the counter wraps the wall
// time jumps back too, whereas the monotonic clock goes on rising. Tests therefore compare beat
// times for equality, not for order.
std::atomic<std::uint32_t> fakeCounter { 0 };
constexpr std::int64_t wallBase = 1800000000000;
std::int64_t fakeWall() { return wallBase + fakeCounter; }
std::uint32_t fakeCounterMs() { return fakeCounter; }
std::int64_t fakeMonotonicMs() { return fakeMonotonic; }

std::atomic<int> stampPosts { 0 };
// Plays a message thread that is blocked for good: each post is accepted and counted, but the
// stamp runs only when a test calls ran() itself.
bool blockedStampPost()
{
    ++stampPosts;
    return true; // posted, but the message thread never runs it
}

// Drives a service of its own, not the shared one, through startSession() and turn() with no
// thread. The folder is declared before the service, so it is destroyed after it and still exists
// while the service cleans up its files.
struct LoopOnFakeClocks
{
    testsupport::TemporaryFolder temp;
    std::shared_ptr<TelemetryService> service = std::make_shared<TelemetryService>();

    explicit LoopOnFakeClocks (TelemetryService::Watchdog watchdog, std::uint32_t startAt)
    {
        fakeCounter = startAt;
        fakeMonotonic = 5000;
        service->clocks = { fakeWall, fakeCounterMs, fakeMonotonicMs };
        {
            const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
            service->registered = true;
            service->folder = temp.path() + "/telemetry";
            service->watchdog = watchdog;
        }
        // Comes last, because starting the session already writes a marker, into the folder and
        // with the clock set above.
        service->startSession();
    }

    /** Advances both clocks, turns once, and tells whether that turn wrote the marker. */
    bool turnAfter (std::uint32_t ms)
    {
        fakeCounter += ms;
        fakeMonotonic += ms;
        service->turn();
        // The clocks stand still during a turn, so a marker written in it carries exactly this
        // wall time. Telling it from an older marker takes an advance of more than 0 ms.
        return beatMs() == fakeWall();
    }

    std::int64_t beatMs() const { return (juce::int64) parsed (markerOf (*service))["beatMs"]; }
    juce::var marker() const { return parsed (markerOf (*service)); }
};

// Counted from the first turn, the beats fall at 0 and 30000 (30 s of quiet), 32000 (a new log
// line, 2 s after the last beat), 32100 (a new audio thread, at once), 37100 (a second one, held
// back until 5 s after the first one's beat), then 37110 and 37120 (a teardown each, at once).
TEST (TelemetryService, HeartbeatRules)
{
    LoopOnFakeClocks loop (nullptr, 0xFFFFF000u); // the counter wraps during the run
    EXPECT_EQ (loop.beatMs(), fakeWall()) << "the start writes the marker";

    // The event happens before the clocks advance, so the turn of the same step is the first one
    // to see it.
    enum class Before { nothing, logLine, audioThread, teardown };
    struct Step { const char* name; Before before; std::uint32_t afterMs; bool beats; };
    const Step steps[] = {
        { "first turn", Before::nothing, 0, true },
        { "quiet", Before::nothing, 1000, false },
        { "quiet 29 s", Before::nothing, 28000, false },
        { "30 s since the beat", Before::nothing, 1000, true },
        { "new log line after 1 s", Before::logLine, 1000, false },
        { "1999 ms", Before::nothing, 999, false },
        { "2000 ms", Before::nothing, 1, true },
        { "audio thread", Before::audioThread, 100, true },
        { "another one 1 s later", Before::audioThread, 1000, false },
        { "4999 ms after the change", Before::nothing, 3999, false },
        { "5000 ms after the change", Before::nothing, 1, true },
        { "teardown", Before::teardown, 10, true },
        { "second teardown", Before::teardown, 10, true },
        { "quiet again", Before::nothing, 1000, false },
    };
    std::int64_t nextThread = 900001;
    std::int64_t teardownAt = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        if (step.before == Before::logLine)
            rev::diag::log ("a new line");
        if (step.before == Before::audioThread)
            rev::telem::audioThreads.note (nextThread++);
        if (step.before == Before::teardown)
        {
            loop.service->noteTeardown();
            // Remembers the first teardown only. The marker must go on showing that time after the
            // second teardown, which causes a beat but does not move teardownMs.
            if (teardownAt == 0)
                teardownAt = fakeWall();
        }
        EXPECT_EQ (loop.turnAfter (step.afterMs), step.beats);
        if (teardownAt != 0)
        {
            EXPECT_EQ ((juce::int64) loop.marker()["teardownMs"], teardownAt);
        }
    }
    const auto threads = loop.marker()["audioThreads"];
    ASSERT_TRUE (threads.isArray());
    EXPECT_EQ ((juce::int64) threads[threads.size() - 1], 900002);
    EXPECT_FALSE (loop.marker().hasProperty ("mainThreadStallMs")) << "no watchdog, no stall key";
    clearAudioThreads();
}

// While a posted stamp has not run, each turn adds the time since the turn before to the stall, as
// long as that gap is at most 5000 ms; a gap of 5001 ms adds nothing. Reaching 10000 writes the
// marker at once, going on to 15000 does not, and a stamp that ran sets the stall to 0 and writes
// again.
TEST (TelemetryService, WatchdogCountsABlockedMessageThread)
{
    stampPosts = 0;
    rev::telem::mainThreadStamp.count = 0;
    LoopOnFakeClocks loop (blockedStampPost, 1000);

    struct Step { const char* name; std::uint32_t afterMs; bool runStamp; std::int64_t stall; bool beats; };
    const Step steps[] = {
        { "first turn posts", 0, false, 0, true },
        { "1 s", 1000, false, 1000, false },
        { "2 s", 1000, false, 2000, false },
        { "3 s", 1000, false, 3000, false },
        { "4 s", 1000, false, 4000, false },
        { "5 s", 1000, false, 5000, false },
        { "6 s", 1000, false, 6000, false },
        { "7 s", 1000, false, 7000, false },
        { "8 s", 1000, false, 8000, false },
        { "9 s", 1000, false, 9000, false },
        { "10 s crosses", 1000, false, 10000, true },
        { "a gap of 5001 ms adds nothing", 5001, false, 10000, false },
        { "5000 ms count", 5000, false, 15000, false },
        { "the stamp ran", 1000, true, 0, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        if (step.runStamp)
            rev::telem::mainThreadStamp.ran();
        EXPECT_EQ (loop.turnAfter (step.afterMs), step.beats);
        EXPECT_EQ (loop.service->stallMs, step.stall);
        if (step.beats)
        {
            EXPECT_EQ ((juce::int64) loop.marker()["mainThreadStallMs"], step.stall);
        }
    }
    // The first post stays open through all the blocked turns; the second follows only in the last
    // step, after ran() has closed the first.
    EXPECT_EQ (stampPosts, 2) << "one stamp in flight at a time";
    EXPECT_GT ((juce::int64) loop.marker()["mainThreadMs"], 0);

    auto& mark = rev::telem::ExitMark::get();
    mark.exiting = true;
    // Closes the open stamp, so that a new post would be due, and the 40 s below exceed the 30 s
    // heartbeat, so that a marker would be due as well. Only the exiting flag holds both back.
    rev::telem::mainThreadStamp.ran();
    const auto before = loop.beatMs();
    loop.turnAfter (40000);
    // The flag belongs to the whole process, so it is taken back before anything else runs.
    mark.exiting = false;
    EXPECT_EQ (stampPosts, 2) << "no stamp once the process exits";
    EXPECT_EQ (loop.beatMs(), before) << "no marker once the process exits";
}

// A service that never ran a session (one made only to report an error, say) goes without touching
// the exit mark of the session that runs; the session's own service clears it.
TEST (TelemetryService, OnlyTheSessionsOwnServiceClearsItsExitMark)
{
    LoopOnFakeClocks loop (nullptr, 1000);
    auto& mark = rev::telem::ExitMark::get();
    const auto path = markerOf (*loop.service) + ".exit";
    // Takes the lock anew for each reading and returns a copy, so the lock is not held while a
    // service is destroyed.
    const auto markPath = [&mark]
    {
        const std::lock_guard<std::mutex> held (mark.mutex);
        return mark.path;
    };
    EXPECT_EQ (markPath(), path);
    // Makes a service and destroys it in the same statement; it never started a session, so the
    // mark must still name the other one's path.
    std::make_shared<TelemetryService>().reset();
    EXPECT_EQ (markPath(), path);
    loop.service.reset();
    EXPECT_EQ (markPath(), "");
}

// Global because logFn takes a plain function, which cannot carry a test's own variables. The test
// reads the lines after the service is destroyed.
std::vector<std::string> serviceLines;
void keepServiceLine (const std::string& text)
{
    serviceLines.push_back (text);
}

// The thread is never killed nor left running on freed members: the destructor waits for a scan that
// outlasts the stop wait, then logs how long stopping took.
TEST (TelemetryService, DestructorWaitsForALongScan)
{
    serviceLines.clear();
    const testsupport::TemporaryFolder temp;
    auto service = std::make_shared<TelemetryService>();
    std::atomic<bool> scanning { false }, scanEnded { false };
    service->scanStandInForTesting = [&]
    {
        scanning = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (7000));
        scanEnded = true;
    };
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
        service->folder = temp.path() + "/telemetry";
        // Without a delay the scan begins right after the session has started, so the marker
        // already exists once scanning is set.
        service->timings.firstScanDelayMs = 0;
        service->logFn = keepServiceLine;
    }
    service->startThread();
    while (! scanning)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto marker = markerOf (*service);
    EXPECT_TRUE (juce::File (marker).existsAsFile());
    service.reset();
    EXPECT_TRUE (scanEnded);
    ASSERT_EQ (serviceLines.size(), 1u);
    EXPECT_TRUE (std::regex_match (serviceLines[0], std::regex ("Telemetry thread stopped [0-9]+ ms after the request")));
    EXPECT_FALSE (juce::File (marker).exists());
}

/** Crash files whose first question blocks until the test lets it go (or, as a last resort, until a
    minute has passed), answering as if a folder held one report; what is asked of them after that is
    counted. */
class BlockingCrashFiles : public rev::telem::CrashFiles
{
public:
    // Names one report whatever the folder, without looking at the disk, so that the search has a
    // next file to ask about once it is let go.
    std::vector<std::filesystem::path> list (const std::filesystem::path& folder, std::string_view) const override
    {
        gate();
        return { folder / "Sonavel-1.crash" };
    }
    bool isFolder (const std::filesystem::path&) const override { gate(); return true; }
    std::int64_t sizeOf (const std::filesystem::path&) const override { gate(); return 100; }
    std::int64_t modifiedMs (const std::filesystem::path&) const override { gate(); return juce::Time::currentTimeMillis(); }
    bool load (const std::filesystem::path&, std::int64_t, std::string&) const override { gate(); return false; }
    std::int64_t attribute (const std::filesystem::path&, const char*, std::size_t, std::string&) const override { gate(); return -1; }

    bool waitUntilEntered() const
    {
        std::unique_lock<std::mutex> held (mutex);
        // The predicate covers a question that came before this call as well as spurious wake-ups.
        // False means that a minute went by without any question.
        return changed.wait_for (held, std::chrono::minutes (1), [this] { return entered; });
    }
    void release()
    {
        const std::lock_guard<std::mutex> held (mutex);
        released = true;
        changed.notify_all();
    }
    bool gaveUp() const { const std::lock_guard<std::mutex> held (mutex); return timedOut; }
    int questionsAfterRelease() const { const std::lock_guard<std::mutex> held (mutex); return laterQuestions; }

private:
    // The first caller announces itself and sleeps until release(); the wait gives up the mutex
    // meanwhile, so the test's calls can get in. Later callers are counted and pass straight
    // through. The minute's limit keeps a failing test from hanging, and gaveUp() reports that it
    // ran out.
    void gate() const
    {
        std::unique_lock<std::mutex> held (mutex);
        if (entered)
        {
            ++laterQuestions;
            return;
        }
        entered = true;
        changed.notify_all();
        timedOut = ! changed.wait_for (held, std::chrono::minutes (1), [this] { return released; });
    }

    // Mutable because the questions are const in the base class but have to record that they were
    // asked.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable bool entered = false, released = false, timedOut = false;
    mutable int laterQuestions = 0;
};

// A scan stuck in a file of a record search does not hold the last holder past the stop wait: the
// service is left to finish on its own, stops at the search's next file and decides nothing from it.
TEST (TelemetryService, LastHolderDoesNotWaitForAScanStuckInAFile)
{
    const testsupport::TemporaryFolder temp;
    static BlockingCrashFiles files; // outlives the service that is left to finish
    const auto telemetry = juce::File (temp.path()).getChildFile ("telemetry");
    ASSERT_TRUE (telemetry.createDirectory());
    const auto now = juce::Time::currentTimeMillis();
    const auto dead = telemetry.getChildFile ("marker-dead.json");
    // The last heartbeat is 600 s, ten minutes, old, far beyond the 30 s between beats, so the
    // scan takes the session for dead and goes on to search for its crash report.
    dead.replaceWithText ("{\"hostPath\":\"/usr/local/bin/Sonavel\",\"format\":\"Standalone\",\"startMs\":"
                          + juce::String (now - 700'000) + ",\"beatMs\":" + juce::String (now - 600'000) + "}");

    // Comes from make(), unlike the service of the long scan test: this one can be left to finish
    // when its last holder lets go, instead of making that holder wait.
    auto service = TelemetryService::make();
    service->crashFiles = &files;
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
        service->folder = telemetry.getFullPathName().toStdString();
        service->timings.firstScanDelayMs = 0;
        // Far shorter than the minute after which the blocked question gives up, so gaveUp() tells
        // whether the last holder left in time or sat through the block.
        service->timings.stopWaitMs = 200;
    }
    service->startThread();
    ASSERT_TRUE (files.waitUntilEntered());
    const auto ownMarker = markerOf (*service);
    // Taken just before the reset, so that only lines logged from here on are counted.
    const auto from = testsupport::nextLogSequence();
    service.reset();
    EXPECT_FALSE (files.gaveUp()) << "the last holder waited until the search gave up";
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0A47").size(), 1u);

    files.release();
    // Waits up to a minute (6000 times 10 ms) for the marker to vanish. The test no longer holds
    // the service, so the file is its only sign of the destruction.
    for (int wait = 0; wait < 6000 && juce::File (ownMarker).exists(); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_FALSE (juce::File (ownMarker).exists()) << "the service was destroyed once its thread ended";
    EXPECT_EQ (files.questionsAfterRelease(), 0) << "the search stopped at its next file";
    EXPECT_TRUE (dead.existsAsFile()) << "a cut search decides nothing";
}

} // namespace

// A host may unload a plug-in's module as soon as its last instance is gone. A service left to
// finish there keeps running the module's code, so the module stays loaded until that is over:
// the host unloads it with the service's thread stuck, then lets the thread go, and lives.
TEST (TelemetryService, AModuleUnloadedWhileItsServiceIsStuckLeavesTheHostRunning)
{
    // Runs in a process of its own, since a thread whose code has been unloaded would bring down
    // the whole test program. Here such a crash shows as a status other than 0.
    const testsupport::TemporaryFolder temp;
    const auto run = testsupport::runProgram (TELEMETRY_UNLOAD_HOST, { TELEMETRY_UNLOAD_GUEST, temp.path() + "/telemetry" });
    EXPECT_EQ (run.status, 0) << run.out << run.err;
    // The two lines must follow each other directly: the unloading was over before the end was
    // reported.
    EXPECT_NE (run.out.find ("unloaded\nended\n"), std::string::npos) << run.out << run.err;
}
