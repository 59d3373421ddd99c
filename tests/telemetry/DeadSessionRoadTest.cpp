// The road of a dead session with real processes: a plug-in killed in its host, the Sonavel program
// ended by its test crash, a session that ended cleanly; a service of this process scans their
// folder on clocks that run ahead and posts what it reports to a local ingest service.
#include "app/SettingsFile.h"
#include "telemetry/MinidumpInfo.h"
#include "telemetry/SentRecords.h"
#include "telemetry/SessionMatch.h"
#include "telemetry/TelemetryService.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/telemetry/EnvelopeReader.h"
#include "tests/telemetry/ServiceLines.h"
#include "tests/telemetry/EnvelopeServer.h"
#include "tests/telemetry/SpawnChild.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <thread>

#include <sys/wait.h>

namespace
{
namespace fs = std::filesystem;
using rev::telem::TelemetryService;

constexpr std::int64_t aheadMs = 400'000;
constexpr std::int64_t scanPeriodMs = 60'000;

std::atomic<std::int64_t> roadMonotonic { 0 };
std::int64_t wallAhead() { return juce::Time::currentTimeMillis() + aheadMs; }
std::int64_t roadMonotonicMs() { return roadMonotonic; }
std::uint32_t roadCounterMs() { return (std::uint32_t) roadMonotonic.load(); }

/** The disk, noting every path the crash-record search touches. */
struct NotingFiles : rev::telem::CrashFiles
{
    mutable std::mutex mutex;
    mutable std::vector<fs::path> touched;

    void note (const fs::path& path) const
    {
        const std::lock_guard<std::mutex> held (mutex);
        touched.push_back (path);
    }
    std::vector<fs::path> list (const fs::path& folder, std::string_view suffix) const override { note (folder); return CrashFiles::list (folder, suffix); }
    bool isFolder (const fs::path& folder) const override { note (folder); return CrashFiles::isFolder (folder); }
    std::int64_t sizeOf (const fs::path& file) const override { note (file); return CrashFiles::sizeOf (file); }
    std::int64_t modifiedMs (const fs::path& file) const override { note (file); return CrashFiles::modifiedMs (file); }
    bool load (const fs::path& file, std::int64_t maxBytes, std::string& bytes) const override { note (file); return CrashFiles::load (file, maxBytes, bytes); }
    std::int64_t attribute (const fs::path& file, const char* name, std::size_t maxBytes, std::string& value) const override
    {
        note (file);
        return CrashFiles::attribute (file, name, maxBytes, value);
    }

    /** The touched paths that do not lie inside `folder`. */
    std::vector<std::string> outside (const fs::path& folder) const
    {
        const std::lock_guard<std::mutex> held (mutex);
        std::vector<std::string> paths;
        for (const auto& path : touched)
            if (path.string().rfind (folder.string(), 0) != 0)
                paths.push_back (path.string());
        return paths;
    }
};

juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern)
{
    return folder.findChildFiles (juce::File::findFiles, false, pattern);
}

/** Waits for `pid` to end, at most `timeoutMs`; its wait status, or -1 (and the process killed). */
int waitForChild (pid_t pid, int timeoutMs)
{
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    kill (pid, SIGKILL);
    waitpid (pid, &status, 0);
    return -1;
}

/** One event as it left (or waits to leave): its JSON and its attachments by file name. */
struct SentEvent
{
    juce::var event;
    std::vector<std::pair<std::string, std::string>> attachments; // file name, bytes
};

SentEvent readEvent (const std::string& envelope)
{
    const telemetrytest::EnvelopeReader reader (envelope);
    SentEvent sent;
    sent.event = juce::JSON::parse (juce::String::fromUTF8 (reader.event.data(), (int) reader.event.size()));
    for (const auto& [header, data] : reader.attachments)
        sent.attachments.emplace_back (juce::JSON::parse (juce::String (header))["filename"].toString().toStdString(), data);
    return sent;
}

std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

/** The three sessions and the scanning service of one run. */
class Road
{
public:
    Road()
    {
        environment.set ("XDG_DATA_HOME", data.path());
        environment.set ("XDG_STATE_HOME", data.path() + "/state");
        telemetry.createDirectory();
        roadMonotonic = 10'000'000;
        service->clocks = { wallAhead, roadCounterMs, roadMonotonicMs };
        service->crashFiles = &files;
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
        service->folder = telemetry.getFullPathName().toStdString();
        service->ingest.host = server.host();
        service->instance.os = "Linux test";
        service->logFn = telemetrytest::keepServiceLine;
    }

    /** A plug-in session in the host "TestHost", killed once it runs, its start moved two minutes
        back (a session long enough to be worth a report). Beside it an OS report about the host. */
    void killPlugIn()
    {
        const auto pid = telemetrytest::runSessionChildAndKill (data.path(), "/opt/TestHost/bin/TestHost", telemetry);
        ASSERT_NE (pid, 0);
        const auto markers = filesIn (telemetry, "marker-*.json");
        ASSERT_EQ (markers.size(), 1);
        plugInMarker = markers[0];
        auto marker = juce::JSON::parse (plugInMarker.loadFileAsString());
        plugInStartMs = (juce::int64) marker["startMs"] - 120'000;
        marker.getDynamicObject()->setProperty ("startMs", (juce::int64) plugInStartMs);
        plugInMarker.replaceWithText (juce::JSON::toString (marker, true));
        plugInLog = fileBytes (juce::File (marker["logFile"].toString()));

        const auto report = juce::File (data.path()).getChildFile ("state/DiagnosticReports/TestHost-1.crash");
        report.getParentDirectory().createDirectory();
        report.replaceWithText ("Process: TestHost [" + juce::String (pid) + "]\nSonavel\n");
    }

    /** A plug-in session whose process ended with its service alive: marker and exit mark stay. */
    void endCleanly()
    {
        const auto before = filesIn (telemetry, "marker-*.json");
        ASSERT_EQ (testsupport::runProgram (TELEMETRY_SESSION_CHILD, { "exit", data.path(), "/opt/TestHost/bin/TestHost" }).status, 0);
        for (const auto& marker : filesIn (telemetry, "marker-*.json"))
            if (! before.contains (marker))
                cleanMarker = marker;
        ASSERT_TRUE (cleanMarker.getSiblingFile (cleanMarker.getFileName() + ".exit").existsAsFile());
    }

    /** The Sonavel program, started with the test crash on a display of its own: it dies by SIGSEGV
        and leaves its marker and one minidump in its crash database. */
    void crashSonavel (const std::string& display)
    {
        testsupport::ScopedEnvironment crashing;
        crashing.set ("SONAVEL_SENTRY_TEST_CRASH", std::string ("e2e"));
        crashing.set ("DISPLAY", display);
        const auto before = filesIn (telemetry, "marker-*.json");
        const auto pid = telemetrytest::spawnChild ({ SONAVEL_APP_PATH });
        ASSERT_NE (pid, 0);
        const auto status = waitForChild (pid, 60000);
        ASSERT_TRUE (status != -1 && WIFSIGNALED (status)) << "Sonavel did not crash";
        EXPECT_EQ (WTERMSIG (status), SIGSEGV);
        for (const auto& marker : filesIn (telemetry, "marker-*.json"))
            if (! before.contains (marker))
                sonavelMarker = marker;
        ASSERT_TRUE (sonavelMarker.existsAsFile());
        const auto dumps = filesIn (database().getChildFile ("completed"), "*.dmp");
        ASSERT_EQ (dumps.size(), 1);
        dump = dumps[0];
        dumpBytes = fileBytes (dump);
        const auto info = rev::telem::readMinidump (dumpBytes);
        ASSERT_TRUE (info.ok);
        dumpKey = rev::telem::law::recordKey (dump.getFileName().toStdString(), (std::int64_t) info.timeDateStamp * 1000);
    }

    /** Scans once, a scan period after the last, then runs a sender pass; the scan's 0x0A42 records. */
    std::vector<std::string> scan()
    {
        roadMonotonic += scanPeriodMs;
        telemetrytest::takeServiceLines ({});
        service->scanDeadSessions (service->timings);
        service->sendOutbox (service->timings);
        return telemetrytest::takeServiceLines ("D 0x0A42");
    }

    std::vector<SentEvent> waiting() const
    {
        std::vector<SentEvent> events;
        for (const auto& file : filesIn (telemetry.getChildFile ("outbox"), "*.env"))
            events.push_back (readEvent (fileBytes (file)));
        return events;
    }

    std::vector<SentEvent> posted()
    {
        std::vector<SentEvent> events;
        for (const auto& request : server.requests())
            events.push_back (readEvent (request.body));
        return events;
    }

    /** The two reports: the killed plug-in's unclean exit and Sonavel's crash, and nothing else. */
    void checkEvents (const std::vector<SentEvent>& events) const
    {
        ASSERT_EQ (events.size(), 2u);
        const auto unclean = events[0].event["tags"]["kind"] == "unclean-exit" ? events[0] : events[1];
        const auto crash = events[0].event["tags"]["kind"] == "unclean-exit" ? events[1] : events[0];

        EXPECT_EQ (unclean.event["tags"]["kind"].toString(), "unclean-exit");
        EXPECT_EQ (juce::JSON::toString (unclean.event["fingerprint"], true), "[\"unclean-exit\", \"TestHost\"]");
        ASSERT_EQ (unclean.attachments.size(), 1u);
        EXPECT_EQ (unclean.attachments[0].first, "sonavel_log.txt");
        EXPECT_NE (plugInLog.find ("session child at work"), std::string::npos);
        EXPECT_NE (unclean.attachments[0].second.find ("session child at work"), std::string::npos);

        EXPECT_EQ (crash.event["tags"]["kind"].toString(), "standalone-crash");
        EXPECT_EQ (crash.event["platform"].toString(), "native");
        EXPECT_EQ (crash.event["extra"]["crash_record"].toString(), "standalone-sdk-minidump");
        EXPECT_EQ (crash.event["extra"]["crash_record_match"].toString(), "pid");
        ASSERT_GE (crash.attachments.size(), 1u);
        EXPECT_EQ (crash.attachments[0].first, dump.getFileName().toStdString());
        EXPECT_EQ (crash.attachments[0].second.size(), dumpBytes.size());
        EXPECT_TRUE (rev::telem::readMinidump (crash.attachments[0].second).ok);
    }

    /** What the three sessions leave after the scans: nothing of theirs, not the reported dump, both
        keys, no file touched by the search outside the crash database. */
    void checkAfterwards() const
    {
        for (const auto& marker : { plugInMarker, cleanMarker, sonavelMarker })
        {
            SCOPED_TRACE (marker.getFileName());
            EXPECT_FALSE (marker.exists());
            EXPECT_FALSE (marker.getSiblingFile (marker.getFileName() + ".exit").exists());
            EXPECT_FALSE (marker.getSiblingFile (marker.getFileName() + ".claimed").exists());
        }
        EXPECT_TRUE (filesIn (telemetry, "log-*.txt").isEmpty());
        EXPECT_FALSE (dump.exists()) << "the reported dump goes, so that no later scan reads it again";
        const auto sent = telemetry.getChildFile ("sent-records.txt").loadFileAsString().toStdString();
        EXPECT_TRUE (rev::telem::hasLine (sent, rev::telem::sessionKey (plugInMarker.getFileName().toStdString(), plugInStartMs)));
        EXPECT_TRUE (rev::telem::hasLine (sent, dumpKey));
        EXPECT_EQ (files.outside (database().getFullPathName().toStdString()), std::vector<std::string>())
            << "no host crash folder and no OS report is opened";
    }

    juce::File database() const { return telemetry.getSiblingFile ("SentryDB"); }

    testsupport::TemporaryFolder data;
    testsupport::ScopedEnvironment environment;
    juce::File telemetry = juce::File (data.path()).getChildFile ("Quorvane Labs/Sonavel/telemetry");
    EnvelopeServer server;
    NotingFiles files;
    std::shared_ptr<TelemetryService> service = std::make_shared<TelemetryService>();

    juce::File plugInMarker, cleanMarker, sonavelMarker, dump;
    std::int64_t plugInStartMs = 0;
    std::string plugInLog, dumpBytes, dumpKey;
};

// Strong evidence (Sonavel's own minidump) reports at the first scan; the killed plug-in and the clean
// end wait for the third scan of a heartbeat 300 s old. Events leave only with the user's consent.
TEST (DeadSessionRoad, KilledCrashedAndCleanSessions)
{
    const testsupport::XvfbDisplay xvfb;
    if (! xvfb.available())
        GTEST_SKIP() << xvfb.whyNot();
    for (const auto consent : { true, false })
    {
        SCOPED_TRACE (consent ? "sending allowed" : "sending not allowed yet");
        if (consent)
            rev::SettingsFile::instance().setValue ("sendDiagnostics", true);
        else
            rev::SettingsFile::instance().removeValue ("sendDiagnostics");
        Road road;
        road.killPlugIn();
        road.endCleanly();
        road.crashSonavel (xvfb.display());
        if (HasFatalFailure())
            return;

        EXPECT_EQ (road.scan(), std::vector<std::string> { "D 0x0A42 0 5 0" });
        EXPECT_EQ (road.scan(), std::vector<std::string>());
        EXPECT_EQ (road.scan(), (std::vector<std::string> { "D 0x0A42 1 0 0", "D 0x0A42 1 0 1" }));
        EXPECT_EQ (road.scan(), std::vector<std::string>());

        if (consent)
        {
            road.checkEvents (road.posted());
            EXPECT_TRUE (road.waiting().empty());
        }
        else
        {
            EXPECT_TRUE (road.server.requests().empty());
            road.checkEvents (road.waiting());
            rev::SettingsFile::instance().setValue ("sendDiagnostics", true);
            road.scan();
            road.checkEvents (road.posted());
        }
        road.scan();
        EXPECT_EQ (road.server.requests().size(), 2u) << "each event leaves once";
        road.checkAfterwards();
        rev::SettingsFile::instance().removeValue ("sendDiagnostics");
    }
}

} // namespace
