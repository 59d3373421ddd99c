// The dead-session scan on telemetry folders written at test time, on clocks of the test's own:
// which sessions it judges dead and when, what it reports, what it logs and what it removes.
#include "app/SettingsFile.h"
#include "platform/OwnFile.h"
#include "telemetry/SentRecords.h"
#include "telemetry/SessionIds.h"
#include "telemetry/TelemetryService.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/telemetry/EnvelopeReader.h"
#include "tests/telemetry/ServiceLines.h"
#include "tests/telemetry/SpawnChild.h"
#include "tests/telemetry/support/MinidumpBuilder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <mutex>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

namespace
{
using rev::telem::TelemetryService;

// The fake wall clock of a scene starts at this fixed moment, and the ages in the tests count back
// from it. It is a whole number of seconds, so a heartbeat a whole number of seconds before it
// survives the seconds-only time stamp of a minidump without rounding.
constexpr std::int64_t t0 = 1'800'000'000'000;
// The step between two scans in most tests. One step is shorter than the 90 s a heartbeat must
// stay unchanged, two steps are longer, which is why a session without a crash record takes three
// scans.
constexpr std::int64_t minute = 60'000;
constexpr std::int64_t day = 86'400'000;

// The service is given plain functions as its clocks, so their state has to live outside the
// scene. Every scene in the process shares these two values, and the Scene constructor sets both
// again so that one case cannot carry time over into the next.
std::atomic<std::int64_t> scanWall { t0 }, scanMonotonic { 0 };
std::int64_t fakeScanWall() { return scanWall; }
std::int64_t fakeScanMonotonic() { return scanMonotonic; }
std::uint32_t fakeScanCounter() { return (std::uint32_t) scanMonotonic.load(); }

/** Gives `file` the modification time `modifiedMs`. */
void setModified (const juce::File& file, std::int64_t modifiedMs)
{
    // The first entry leaves the access time alone. The second splits milliseconds into seconds
    // and nanoseconds: 1'500 becomes 1 s and 500'000'000 ns.
    const timespec times[2] = { { 0, UTIME_OMIT }, { modifiedMs / 1000, (modifiedMs % 1000) * 1000000 } };
    // With flags 0 the call follows symbolic links, so on a link it would change the target's time
    // and not the link's. It does not open the file, so a FIFO does not block it. A failed
    // assertion ends only this helper; the calling test runs on.
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
}

/** What a session's marker says. */
struct Session
{
    std::string id;
    // Both are wall-clock milliseconds. The distance from start to heartbeat is the session's
    // proven length, which decides whether an unclean end is worth an event; the age of the
    // heartbeat decides when it is judged.
    std::int64_t startMs = 0, beatMs = 0;
    std::string format = "VST3", host = "TestHost", hostPath = "/opt/TestHost/bin/TestHost";
    bool crashSdk = false;
    // 0 means unknown here: writeSession then leaves the property out of the marker instead of
    // writing a zero.
    std::int64_t pid = 0, launchMs = 0;
};

/** A plug-in session in the host "TestHost" whose heartbeat is `ageMs` old at t0. */
Session plugIn (const std::string& id, std::int64_t ageMs, std::int64_t lengthMs = 2 * minute)
{
    Session session;
    session.id = id;
    // For an age of 300'000 and the default length the heartbeat lies 300 s and the start 420 s
    // before t0. The default of two minutes is above the 60 s a session needs for an unclean-exit
    // event, so only tests that pass a shorter length get none.
    session.beatMs = t0 - ageMs;
    session.startMs = session.beatMs - lengthMs;
    return session;
}

/** A standalone session whose crash reporter ran (or not), with its process id and launch time. */
Session standalone (const std::string& id, std::int64_t ageMs, std::int64_t pid, bool crashSdk = true)
{
    // The age and the ten-minute length come from plugIn, then the fields that tell a standalone
    // session apart are overwritten. With an age of 45'000 the start lies 645 s before t0.
    auto session = plugIn (id, ageMs, 10 * minute);
    session.format = "Standalone";
    session.host = "Sonavel (standalone)";
    session.hostPath = "/usr/local/bin/Sonavel";
    session.crashSdk = crashSdk;
    session.pid = pid;
    // The process is launched half a second before its session starts. A minidump keeps the launch
    // time in whole seconds, so the marker's value and the dump's differ by the dropped 500 ms and
    // still have to match.
    session.launchMs = session.startMs - 500;
    return session;
}

/** The marker and the log tail of a session in the telemetry folder. */
void writeSession (const juce::File& telemetry, const Session& s)
{
    // The object is reference counted and is owned from the moment it is wrapped in a juce::var
    // below. Nothing between here and there may return early, or it would leak.
    auto* object = new juce::DynamicObject();
    object->setProperty ("hostPath", juce::String (s.hostPath));
    object->setProperty ("host", juce::String (s.host));
    object->setProperty ("format", juce::String (s.format));
    object->setProperty ("version", "1.4.2");
    object->setProperty ("releasePrefix", "sonavel@");
    object->setProperty ("startMs", (juce::int64) s.startMs);
    object->setProperty ("beatMs", (juce::int64) s.beatMs);
    // The full path, under the same id as the marker. The scan accepts a log tail only when it is
    // the session's own, so changing this naming would cost the events their attachment.
    object->setProperty ("logFile", telemetry.getChildFile ("log-" + s.id + ".txt").getFullPathName());
    object->setProperty ("crashSdk", s.crashSdk);
    object->setProperty ("sourceCommit", "0123456789ab");
    // A session without a known process id has no such property at all, as proTools sessions show:
    // they pass 0 here.
    if (s.pid > 0)
        object->setProperty ("pid", (juce::int64) s.pid);
    if (s.launchMs > 0)
        object->setProperty ("launchMs", (juce::int64) s.launchMs);
    telemetry.getChildFile ("marker-" + s.id + ".json").replaceWithText (juce::JSON::toString (juce::var (object), true));
    telemetry.getChildFile ("log-" + s.id + ".txt").replaceWithText ("2027-01-15 08:00:00.000  opened a project\r\n");
    // The file was just written and carries the real clock's time, which has no fixed relation to
    // the fake one. Dating it to the heartbeat gives the clean-up, which goes by file age, the
    // picture a dead session would leave.
    setModified (telemetry.getChildFile ("log-" + s.id + ".txt"), s.beatMs);
}

/** One envelope as the tests look at it: "kind | message | fingerprint | attachment names". */
std::string summary (const juce::var& event, const std::vector<std::string>& attachments)
{
    // An event whose fingerprint is missing or not an array leaves this list empty, and the
    // summary then shows nothing between two bars. That is how the expected text of a minidump
    // crash looks, which carries no fingerprint.
    juce::StringArray fingerprint;
    if (const auto* items = event["fingerprint"].getArray())
        for (const auto& item : *items)
            fingerprint.add (item.toString());
    juce::StringArray names;
    for (const auto& name : attachments)
        names.add (name);
    // The attachment names keep the order of the envelope, so a comparison also fixes which file
    // comes first. For a plug-in's unclean exit the text is the one in pluginUnclean.
    return (event["tags"]["kind"].toString() + " | " + event["message"].toString() + " | "
            + fingerprint.joinIntoString (",") + " | " + names.joinIntoString (",")).toStdString();
}

// This goes into the service's instance data and comes back in the fingerprint of a crash known
// only from an operating-system report, so both sides of that comparison use the one constant.
const std::string os = "Linux 6.1";
const std::string pluginUnclean = "unclean-exit | host ended without a clean shutdown while Sonavel was loaded: TestHost "
                                  "(no crash record found) | unclean-exit,TestHost | sonavel_log.txt";
// The empty third field is the missing fingerprint. The dump stands before the log tail because
// that is the order in which the two are attached.
std::string sdkCrash (const std::string& dump)
{
    return "standalone-crash | the Sonavel standalone app crashed |  | " + dump + ",sonavel_log.txt";
}

/** A telemetry folder with a service of the test's own (its session started, so that its own marker
    and log tail lie among the others), the crash database beside it and the logs folder of the
    operating system's reports. */
class Scene
{
public:
    Scene()
    {
        // Reports of the operating system and crash folders of hosts are looked up below this
        // folder. Pointing it into the temporary root keeps real reports of the machine out of the
        // results and lets osReport plant its own.
        environment.set ("XDG_STATE_HOME", root.path() + "/state");
        // Both clocks are reset before the service can read them. The monotonic one starts at a
        // value unrelated to the wall clock, so mixing up the two would give absurd ages.
        scanWall = t0;
        scanMonotonic = 5'000'000;
        telemetry.createDirectory();
        service->clocks = { fakeScanWall, fakeScanCounter, fakeScanMonotonic };
        {
            // The service's fields are filled in under its own lock, and the inner block gives the
            // lock back before startSession is called, so that call can take it itself.
            const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
            service->registered = true;
            service->folder = telemetry.getFullPathName().toStdString();
            service->instance.os = os;
            service->logFn = telemetrytest::keepServiceLine;
        }
        // From here on the service has a live marker and log tail in the scanned folder. They come
        // after the folder and clocks are set, since both are needed to write them, and each scan
        // has to leave them alone.
        service->startSession();
    }

    // The three names are tied together by the id: "marker-p1.json", "log-p1.txt" and
    // "marker-p1.json.exit". A claim adds ".claimed" to the marker's name in the same way.
    juce::File marker (const std::string& id) const { return telemetry.getChildFile ("marker-" + id + ".json"); }
    juce::File log (const std::string& id) const { return telemetry.getChildFile ("log-" + id + ".txt"); }
    juce::File exitMark (const std::string& id) const { return telemetry.getChildFile ("marker-" + id + ".json.exit"); }

    void write (const Session& s) const { writeSession (telemetry, s); }

    /** A minidump of the session in the crash database's "completed", crashed at `crashMs`. */
    juce::File dump (const std::string& name, const Session& s, std::int64_t crashMs) const
    {
        const auto file = database().getChildFile ("completed").getChildFile (name);
        file.getParentDirectory().createDirectory();
        // A minidump holds its times in seconds, so crashMs and launchMs are cut to whole seconds.
        // The process id and launch time come from the session, so the dump matches its marker
        // unless a test changes one of them on a copy first.
        const auto bytes = testsupport::minidumpNaming (s.hostPath, (std::uint32_t) (crashMs / 1000), (std::uint32_t) s.pid,
                                                        (std::uint32_t) (s.launchMs / 1000));
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    /** An operating-system crash report about the session's process, written at `crashMs`. */
    void osReport (const std::string& name, const Session& s, std::int64_t crashMs) const
    {
        const auto file = juce::File (root.path()).getChildFile ("state/DiagnosticReports").getChildFile (name);
        file.getParentDirectory().createDirectory();
        // The process id in square brackets ties the report to the session. The text holds no
        // time, so the file's modification time, set next, has to stand for the moment of the
        // crash.
        file.replaceWithText ("Process:               Sonavel [" + juce::String (s.pid) + "]\nPath: /usr/local/bin/Sonavel\n");
        setModified (file, crashMs);
    }

    // The crash database lies beside the telemetry folder and not inside it, so clearing the one
    // does not touch the other.
    juce::File database() const { return telemetry.getSiblingFile ("SentryDB"); }
    juce::File sentRecords() const { return telemetry.getChildFile ("sent-records.txt"); }

    /** Moves both clocks on and scans once; the scan's 0x0A42 records. */
    std::vector<std::string> scanAfter (std::int64_t ms)
    {
        // The two clocks advance by the same amount, as they would in a process that keeps
        // running. A step of 0 scans at the current moment, which for the first scan of a scene is
        // t0.
        scanWall += ms;
        scanMonotonic += ms;
        // Lines logged before this scan, for example by startSession or an earlier step, are taken
        // away first. Without that the returned records could include ones this scan did not
        // write.
        telemetrytest::takeServiceLines ({});
        service->scanDeadSessions (service->timings);
        return telemetrytest::takeServiceLines ("D 0x0A42");
    }

    /** The envelopes in the outbox, summarised, sorted. */
    std::vector<std::string> envelopes() const
    {
        std::vector<std::string> found;
        // A missing outbox, or a plain file standing in its place, simply yields no envelopes, so
        // cases that expect no event need no special treatment.
        for (const auto& file : telemetry.getChildFile ("outbox").findChildFiles (juce::File::findFiles, false, "*.env"))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            const telemetrytest::EnvelopeReader reader (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
            std::vector<std::string> names;
            for (const auto& [header, data] : reader.attachments)
                names.push_back (juce::JSON::parse (juce::String (header))["filename"].toString().toStdString());
            found.push_back (summary (juce::JSON::parse (juce::String (reader.event)), names));
        }
        // The order in which a folder lists its files is not fixed. Expected lists therefore have
        // to be written in sorted order too, as the case with the dumps d1 to d4 does.
        std::sort (found.begin(), found.end());
        return found;
    }

    // The order of these members matters. The telemetry path is built from root, which must exist
    // first, and destruction runs backwards: the service goes first, then the environment is
    // restored, and the folder is removed last.
    testsupport::TemporaryFolder root;
    testsupport::ScopedEnvironment environment;
    juce::File telemetry = juce::File (root.path()).getChildFile ("support/telemetry");
    std::shared_ptr<TelemetryService> service = std::make_shared<TelemetryService>();
};

/** One scan: how far the clocks move on before it, what is done first, the records it logs. */
struct Step
{
    // Counted from the previous scan and not from t0, so steps add up: 0, a minute and a minute
    // scan at 0, 60 and 120 s.
    std::int64_t afterMs;
    std::vector<std::string> records;
    // This runs before the clocks move on for the step. A heartbeat that should be 300 s old at a
    // scan one minute later is therefore written as scanWall + minute - 300'000.
    std::function<void (Scene&)> before = nullptr;
};

struct ScanCase
{
    const char* name;
    std::function<void (Scene&)> setUp;
    // The records are compared after every single scan, so a session judged one scan too early
    // fails just as one judged too late. The envelopes below are compared once, after the last
    // scan.
    std::vector<Step> steps;
    std::vector<std::string> envelopes;
    std::function<void (Scene&)> after = nullptr;
};

const std::string reportedAtOnce = "D 0x0A42 0 5 0";
// The record of a standalone session whose crash reporter ran but for which no usable dump turned
// up. It gets no event, while the same session without a running crash reporter falls under the
// unclean-exit rules and does get one.
const std::string noDumpOfTheSession = "D 0x0A42 1 0 3";

// A session that has been dealt with leaves nothing behind, and that includes the mark by which a
// scanning process claimed it: a claim left behind would outlive the session it stood for.
void expectGone (const Scene& scene, const std::string& id)
{
    EXPECT_FALSE (scene.marker (id).exists());
    EXPECT_FALSE (scene.exitMark (id).exists());
    EXPECT_FALSE (scene.log (id).exists());
    EXPECT_FALSE (scene.telemetry.getChildFile ("marker-" + id + ".json.claimed").exists());
}

// Scans 60 s apart, as the service runs them. Sessions without a crash record that shows them dead at
// their last heartbeat wait for a heartbeat 300 s old that stayed the same for 90 s: the third scan.
TEST (DeadSessionScan, WhenSessionsAreJudgedAndWhatTheyBecome)
{
    // At 44 s this heartbeat is one second short of the 45 s a session with its dump has to reach.
    // The first case scans at 0 and 1000 ms, so it sees both sides of that limit.
    const auto sdk = standalone ("s1", 44'000, 4242);
    // The first scan starts the watch, the second sees the same heartbeat after 60 s, which is
    // under 90 s, and the third after 120 s, which is enough. Only that third one logs a record.
    const auto weakScans = [] (const std::string& record) {
        return std::vector<Step> { { 0, {} }, { minute, {} }, { minute, { record } } };
    };
    // The step times follow from two limits. With a heartbeat 45 s old and a dump too early to
    // prove the death, a step of 255'000 brings the age to exactly 300 s and starts the watch, and
    // two more minutes complete it. At 299 s the first scan does not count, so the verdict comes
    // with the fourth.
    const ScanCase cases[] = {
        { "a heartbeat 44 s old is left alone, at 45 s a session with its dump is reported",
          [&] (Scene& s) { s.write (sdk); s.dump ("d1.dmp", sdk, sdk.beatMs); },
          { { 0, {} }, { 1000, { reportedAtOnce } }, { minute, {} } },
          { sdkCrash ("d1.dmp") },
          [] (Scene& s) { expectGone (s, "s1"); EXPECT_TRUE (s.sentRecords().loadFileAsString().startsWith ("d1.dmp|0|"));
                          EXPECT_FALSE (s.database().getChildFile ("completed/d1.dmp").exists()) << "a reported dump is not read again"; } },
        { "a dump from 1000 ms before the last heartbeat shows the session dead",
          [] (Scene& s) { const auto x = standalone ("s1", 45'000, 7); s.write (x); s.dump ("d1.dmp", x, x.beatMs - 1000); },
          { { 0, { reportedAtOnce } } }, { sdkCrash ("d1.dmp") } },
        { "a dump from 2000 ms before it waits like a session without one",
          [] (Scene& s) { const auto x = standalone ("s1", 45'000, 7); s.write (x); s.dump ("d1.dmp", x, x.beatMs - 2000); },
          { { 0, {} }, { 255'000, {} }, { minute, {} }, { minute, { "D 0x0A42 1 5 0" } } }, { sdkCrash ("d1.dmp") } },
        { "without a record: the third scan that sees a heartbeat 300 s old",
          [] (Scene& s) { s.write (plugIn ("p1", 300'000)); },
          weakScans ("D 0x0A42 1 0 0"), { pluginUnclean },
          [] (Scene& s) { expectGone (s, "p1"); EXPECT_EQ (s.sentRecords().loadFileAsString(), "session marker-p1.json " + juce::String (t0 - 300'000 - 2 * minute) + "\n"); } },
        { "a heartbeat 299 s old at the first scan: that scan does not count",
          [] (Scene& s) { s.write (plugIn ("p1", 299'000)); },
          { { 0, {} }, { minute, {} }, { minute, {} }, { minute, { "D 0x0A42 1 0 0" } } }, { pluginUnclean } },
        { "a heartbeat that moves again restarts the watch",
          [] (Scene& s) { s.write (plugIn ("p1", 300'000)); },
          { { 0, {} }, { minute, {} },
            { minute, {}, [] (Scene& s) { auto x = plugIn ("p1", 300'000); x.beatMs = scanWall + minute - 300'000; s.write (x); } },
            { minute, {} }, { minute, { "D 0x0A42 1 0 0" } } },
          { pluginUnclean } },
        { "an exit mark without a record: ended cleanly, files removed",
          [] (Scene& s) { s.write (plugIn ("p1", 300'000)); s.exitMark ("p1").create(); },
          weakScans ("D 0x0A42 1 0 1"), {}, [] (Scene& s) { expectGone (s, "p1"); } },
        { "an exit mark with a record: still a crash",
          [] (Scene& s) { const auto x = standalone ("s1", 45'000, 7); s.write (x); s.exitMark ("s1").create(); s.dump ("d1.dmp", x, x.beatMs); },
          { { 0, { reportedAtOnce } } }, { sdkCrash ("d1.dmp") }, [] (Scene& s) { expectGone (s, "s1"); } },
        { "a heartbeat under 60 s after the start: no event",
          [] (Scene& s) { s.write (plugIn ("p1", 300'000, 59'999)); },
          weakScans ("D 0x0A42 1 0 2"), {} },
        { "a standalone session's dump of another process is no record of it",
          [] (Scene& s) { const auto x = standalone ("s1", 300'000, 7); s.write (x); auto other = x; other.pid = 8; s.dump ("d1.dmp", other, x.beatMs); },
          weakScans (noDumpOfTheSession), {} },
        { "a standalone session's dump outside its window is no record of it",
          [] (Scene& s) { const auto x = standalone ("s1", 300'000, 7); s.write (x); s.dump ("d1.dmp", x, x.beatMs + 600'000 + 1000); },
          weakScans (noDumpOfTheSession), {} },
        { "the newest dump of the session is the one",
          [] (Scene& s) { const auto x = standalone ("s1", 45'000, 7); s.write (x); s.dump ("a.dmp", x, x.beatMs - 60'000);
                          // The dump at the heartbeat itself is the newest, 30 s after c.dmp and
                          // 60 s after a.dmp. It is neither first nor last by name, so a choice by
                          // file name would pick a different one.
                          s.dump ("b.dmp", x, x.beatMs); s.dump ("c.dmp", x, x.beatMs - 30'000); },
          { { 0, { reportedAtOnce } } }, { sdkCrash ("b.dmp") } },
        { "a dump already reported is not found again",
          [] (Scene& s) { const auto x = standalone ("s1", 300'000, 7); s.write (x); s.dump ("d1.dmp", x, x.beatMs);
                          // The key of a dump ends in its own time stamp, which has whole seconds
                          // only. Dividing and multiplying by 1000 drops the milliseconds in the
                          // same way, so that the line matches what the scan computes.
                          s.sentRecords().replaceWithText ("d1.dmp|0|" + juce::String (x.beatMs / 1000 * 1000) + "\n"); },
          weakScans (noDumpOfTheSession), {} },
        { "no dump, a general record under 47 h old: a crash event",
          [] (Scene& s) { const auto x = standalone ("s1", 45'000, 7); s.write (x); s.osReport ("Sonavel-1.crash", x, x.beatMs); },
          { { 0, { "D 0x0A42 0 2 0" } } },
          { "standalone-crash | the Sonavel standalone app crashed | standalone-crash," + os + " | Sonavel-1.crash,Sonavel-1.crash,sonavel_log.txt" } },
        { "a general record while the database holds the session's (uploaded) dump: no event",
          [] (Scene& s) { const auto x = standalone ("s1", 45'000, 7); s.write (x); s.osReport ("Sonavel-1.crash", x, x.beatMs);
                          s.database().getChildFile ("pending").createDirectory();
                          // The same process id, 7, and the same launch second as the session make
                          // this its dump. It lies in "pending" and not in "completed", which is
                          // enough to show that the crash reporter has the crash in hand, so the
                          // report of the operating system must not become a second event.
                          const auto bytes = testsupport::minidumpNaming (x.hostPath, (std::uint32_t) (x.beatMs / 1000), 7, (std::uint32_t) (x.launchMs / 1000));
                          s.database().getChildFile ("pending/p.dmp").replaceWithData (bytes.data(), bytes.size()); },
          { { 0, { "D 0x0A42 0 0 3" } } }, {} },
        { "a general record 47 h old: no event",
          [] (Scene& s) { const auto x = standalone ("s1", 47 * 3'600'000, 7); s.write (x); s.osReport ("Sonavel-1.crash", x, x.beatMs); },
          { { 0, { "D 0x0A42 0 0 3" } } }, {} },
        { "a record whose key was sent: the unclean rules apply",
          [] (Scene& s) { const auto x = standalone ("s1", 300'000, 7, false); s.write (x); s.osReport ("Sonavel-1.crash", x, x.beatMs);
                          // The key of an operating-system report ends in the file's modification
                          // time in full milliseconds, unlike that of a dump. The line ends in CR
                          // LF, so this also shows that a list with such line ends is still
                          // understood.
                          s.sentRecords().replaceWithText ("Sonavel-1.crash|0|" + juce::String (x.beatMs) + "\r\n"); },
          weakScans ("D 0x0A42 1 0 0"),
          { "unclean-exit | the Sonavel standalone app ended without a clean shutdown (no crash record found) | unclean-exit,Sonavel (standalone) | sonavel_log.txt" } },
        { "a session already reported is left; after 24 h its marker and exit mark go",
          [] (Scene& s) { const auto x = plugIn ("p1", day - 3 * minute); s.write (x); s.exitMark ("p1").create();
                          // The heartbeat is 24 h less three minutes old at the first scan and
                          // exactly 24 h at the fourth. The marker still stands then, so the limit
                          // has to be passed and not just reached.
                          s.sentRecords().replaceWithText (juce::String (rev::telem::sessionKey ("marker-p1.json", x.startMs)) + "\n"); },
          { { 0, {} }, { minute, {} }, { minute, {} }, { minute, {} } }, {},
          [] (Scene& s) { EXPECT_TRUE (s.marker ("p1").exists()); } },
        { "a session already reported whose heartbeat is over 24 h old: its marker and exit mark go",
          [] (Scene& s) { const auto x = plugIn ("p1", day); s.write (x); s.exitMark ("p1").create();
                          // Here the age runs from exactly 24 h to two minutes beyond it over the
                          // three scans. The marker and exit mark go, while the log tail is
                          // expected to be still there.
                          s.sentRecords().replaceWithText (juce::String (rev::telem::sessionKey ("marker-p1.json", x.startMs)) + "\n"); },
          { { 0, {} }, { minute, {} }, { minute, {} } }, {},
          [] (Scene& s) { EXPECT_FALSE (s.marker ("p1").exists()); EXPECT_FALSE (s.exitMark ("p1").exists()); EXPECT_TRUE (s.log ("p1").exists()); } },
        { "four dead sessions: three reported now, the fourth at the next scan",
          [] (Scene& s) {
              for (int i = 1; i <= 4; ++i)
              {
                  // Process ids 101 to 104 and a dump for each keep the four sessions apart. All
                  // of them could be reported at the first scan, so the split into three and one
                  // comes from the limit on reports per scan alone.
                  const auto x = standalone ("s" + std::to_string (i), 45'000, 100 + i);
                  s.write (x);
                  s.dump ("d" + std::to_string (i) + ".dmp", x, x.beatMs);
              }
          },
          { { 0, { reportedAtOnce, reportedAtOnce, reportedAtOnce } }, { minute, { reportedAtOnce } }, { minute, {} } },
          { sdkCrash ("d1.dmp"), sdkCrash ("d2.dmp"), sdkCrash ("d3.dmp"), sdkCrash ("d4.dmp") } },
        { "an event that cannot be written: not retried, the files go, no key",
          [] (Scene& s) { const auto x = standalone ("s1", 45'000, 7); s.write (x); s.dump ("d1.dmp", x, x.beatMs);
                          // A plain file under the name "outbox" prevents the folder from being
                          // created, so writing the event fails. The session's files are removed
                          // even so, which is why the second scan logs nothing, and no key is kept
                          // for an event that was not stored.
                          s.telemetry.getChildFile ("outbox").replaceWithText ("a file where the outbox belongs"); },
          { { 0, { "D 0x0A42 0 5 5" } }, { minute, {} } }, {},
          [] (Scene& s) { expectGone (s, "s1"); EXPECT_FALSE (s.sentRecords().exists()); } },
        { "a marker that is no JSON object is deleted",
          [] (Scene& s) { s.marker ("bad").replaceWithText ("{\"beatMs\":"); s.marker ("list").replaceWithText ("[1,2]"); },
          { { 0, {} } }, {},
          [] (Scene& s) { EXPECT_FALSE (s.marker ("bad").exists()); EXPECT_FALSE (s.marker ("list").exists()); } },
        { "a session inside one of our own programs is removed",
          [] (Scene& s) { auto x = plugIn ("o1", 45'000); x.hostPath = "/opt/tools/SONAVEL_probe"; s.write (x); s.exitMark ("o1").create(); },
          { { 0, { "D 0x0A42 2 0 6" } } }, {}, [] (Scene& s) { expectGone (s, "o1"); } },
        { "a marker with no heartbeat is removed",
          [] (Scene& s) { auto x = plugIn ("p1", 0); x.beatMs = 0; s.write (x); },
          { { 0, {} } }, {},
          [] (Scene& s) { EXPECT_FALSE (s.marker ("p1").exists()); } },
        { "a session another process claimed first is left to it",
          [] (Scene& s) { const auto x = standalone ("s1", 45'000, 7); s.write (x); s.dump ("d1.dmp", x, x.beatMs);
                          const auto claim = s.telemetry.getChildFile ("marker-s1.json.claimed");
                          claim.create();
                          // The claim is dated on the fake clock, like everything whose age a scan
                          // judges. At t0 it is brand new, so it counts as held by another process
                          // and not as a day-old leftover to be cleared.
                          setModified (claim, t0); },
          { { 0, {} } }, {}, [] (Scene& s) { EXPECT_TRUE (s.marker ("s1").exists()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a folder, a service and reset clocks of its own, so that neither watched
        // heartbeats nor sent keys reach the next one.
        Scene scene;
        c.setUp (scene);
        for (std::size_t i = 0; i < c.steps.size(); ++i)
        {
            SCOPED_TRACE ("scan " + std::to_string (i + 1));
            // The change comes before scanAfter, hence before the clocks move on for this step.
            if (c.steps[i].before)
                c.steps[i].before (scene);
            EXPECT_EQ (scene.scanAfter (c.steps[i].afterMs), c.steps[i].records);
        }
        EXPECT_EQ (scene.envelopes(), c.envelopes);
        if (c.after)
            c.after (scene);
        // The service's own marker lies in the folder under the same naming as the dead ones. A
        // scan that took it for one of them would remove the evidence of a session still running.
        EXPECT_TRUE (juce::File (scene.service->markerFile).existsAsFile()) << "the service's own marker stays";
    }
}

// The crash reporter marks a dump it sent in an extended attribute; Linux keeps the attributes that
// programs set in the "user." namespace.
TEST (DeadSessionScan, UploadedDumpsArePassedOver)
{
    struct Case { const char* name; std::vector<std::pair<const char*, const char*>> attributes; bool reported; };
    // The first attribute decides whenever it is there with some content; the second is asked only
    // when the first is absent or empty. Only the exact text "1" means uploaded: "11" does not,
    // nor does a value of 8 bytes that merely begins with 1.
    const Case cases[] = {
        { "no attribute", {}, true },
        { "first reads 1", { { "user.org.chromium.crashpad.database.uploaded", "1" } }, false },
        { "first reads 0, second 1", { { "user.org.chromium.crashpad.database.uploaded", "0" },
                                       { "user.com.googlecode.crashpad.uploaded", "1" } }, true },
        { "only the second, reading 1", { { "user.com.googlecode.crashpad.uploaded", "1" } }, false },
        { "first empty, second 1", { { "user.org.chromium.crashpad.database.uploaded", "" },
                                     { "user.com.googlecode.crashpad.uploaded", "1" } }, false },
        { "first reads 11", { { "user.org.chromium.crashpad.database.uploaded", "11" } }, true },
        { "first longer than 7 bytes", { { "user.org.chromium.crashpad.database.uploaded", "1       " } }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scene scene;
        const auto x = standalone ("s1", 45'000, 7);
        scene.write (x);
        const auto dump = scene.dump ("d1.dmp", x, x.beatMs);
        // The length passed is that of the text without its final zero byte, so "1" is stored as
        // one byte. A file system without such attributes ends the whole test here; the case with
        // no attribute has run by then.
        for (const auto& [name, value] : c.attributes)
            if (::setxattr (dump.getFullPathName().toRawUTF8(), name, value, std::strlen (value), 0) != 0)
                GTEST_SKIP() << "this file system keeps no extended attributes";
        // The heartbeat is 45 s old and the dump is from the same moment, so one scan is enough to
        // report it. When the dump is passed over, the session counts as one without a record and
        // has to wait, hence no record at this scan.
        EXPECT_EQ (scene.scanAfter (0), c.reported ? std::vector<std::string> { reportedAtOnce } : std::vector<std::string>());
        EXPECT_EQ (dump.existsAsFile(), ! c.reported) << "only a reported dump goes";
    }
}

// A marker's times must be integers a session can have written, else the marker goes at once; one whose
// heartbeat is over 30 days old goes with its files. Only plausible, recent markers wait to be judged.
TEST (DeadSessionScan, MarkerTimesOutOfRangeOrTooOldRemoveTheMarker)
{
    const auto valid = plugIn ("p1", 300'000);
    // The times are pasted in as raw text and not through a JSON writer, because several cases
    // need forms such as fractions, exponents or quotes that a writer given an integer would not
    // produce.
    const auto withTimes = [&] (const std::string& beat, const std::string& start)
    {
        return "{\"hostPath\":\"/opt/TestHost/bin/TestHost\",\"format\":\"VST3\",\"startMs\":" + start
               + ",\"beatMs\":" + beat + ",\"logFile\":\"\"}";
    };
    // These are 1799999700000 and 1799999580000. The case with an exponent, 1.7999997e12, has the
    // same value as this heartbeat and is refused for its form alone.
    const auto beat = std::to_string (valid.beatMs), start = std::to_string (valid.startMs);
    struct Case { const char* name; std::string text; bool stays; };
    // The limits lie between neighbouring cases: an hour ahead stays and two days ahead goes, 29
    // days old stays and 31 days goes. A missing start is tolerated, a missing heartbeat is not.
    // The extreme negative value matters because subtracting it from the current time would
    // overflow 64 bits, so a range check has to come before any age is computed.
    const Case cases[] = {
        { "valid", withTimes (beat, start), true },
        { "no start time", "{\"format\":\"VST3\",\"beatMs\":" + beat + "}", true },
        { "heartbeat an hour ahead", withTimes (std::to_string (t0 + 3'600'000), start), true },
        { "heartbeat 29 days old", withTimes (std::to_string (t0 - 29 * day), std::to_string (t0 - 29 * day - minute)), true },
        { "heartbeat with a fraction", withTimes (beat + ".5", start), false },
        { "heartbeat with an exponent", withTimes ("1.7999997e12", start), false },
        { "heartbeat as text", withTimes ("\"" + beat + "\"", start), false },
        { "heartbeat beyond a double's integers", withTimes ("9000000000000000000", start), false },
        { "heartbeat near the smallest integer", withTimes ("-9223372036854775807", start), false },
        { "negative heartbeat", withTimes ("-1", start), false },
        { "heartbeat 0", withTimes ("0", start), false },
        { "no heartbeat", "{\"format\":\"VST3\",\"startMs\":" + start + "}", false },
        { "heartbeat two days ahead", withTimes (std::to_string (t0 + 2 * day), start), false },
        { "start beyond a double's integers", withTimes (beat, "-9000000000000000000"), false },
        { "start with a fraction", withTimes (beat, start + ".25"), false },
        { "heartbeat 31 days old", withTimes (std::to_string (t0 - 31 * day), std::to_string (t0 - 31 * day - minute)), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scene scene;
        scene.marker ("p1").replaceWithText (c.text);
        // Removing an implausible marker logs no record and makes no event: it is dropped as
        // damage and not judged as a session. A plausible one logs nothing either, because one
        // scan is not enough to judge it.
        EXPECT_EQ (scene.scanAfter (0), std::vector<std::string>());
        EXPECT_EQ (scene.marker ("p1").existsAsFile(), c.stays);
        EXPECT_TRUE (scene.envelopes().empty());
    }

    // An old marker takes its exit mark and its log tail along.
    Scene scene;
    scene.write (plugIn ("old", 31 * day));
    scene.exitMark ("old").create();
    scene.scanAfter (0);
    expectGone (scene, "old");
}

// More sessions without proof than the watch table holds: each is still judged, a table's worth at a
// time, and none is left behind.
TEST (DeadSessionScan, MoreUnprovenSessionsThanTheWatchHolds)
{
    // With sessions long enough for an event this test could not finish: at three reports a scan,
    // eight scans would get through only 24 of the 70. Lengths of 30 s keep that limit out of
    // play, so only the size of the watch table slows the work.
    Scene scene;
    constexpr int sessions = 70;
    for (int i = 0; i < sessions; ++i)
        scene.write (plugIn ("p" + std::to_string (i), 300'000, 30'000)); // too short for an event
    int judged = 0;
    // Eight scans a minute apart leave room for several rounds of filling the table, waiting out
    // the 90 s and judging. One record is logged for each session judged, so the sum tells whether
    // some were missed or counted twice.
    for (int scan = 0; scan < 8; ++scan)
        judged += (int) scene.scanAfter (scan == 0 ? 0 : minute).size();
    EXPECT_EQ (judged, sessions);
    EXPECT_TRUE (scene.telemetry.findChildFiles (juce::File::findFiles, false, "marker-p*.json").isEmpty());
    // An entry has to leave the table once its session is judged. Entries that stayed would use up
    // the slots, and the sessions still waiting would not get their turn.
    EXPECT_TRUE (scene.service->seenMarkers.empty());
}

// Leftovers of sessions long gone; the service's own log tail stays whatever its age.
TEST (DeadSessionScan, CleanUpRemovesOnlyOldLeftovers)
{
    Scene scene;
    const auto& folder = scene.telemetry;
    // A heartbeat one second old keeps this session from being judged, so its marker stays through
    // the scan and protects the log tail and exit mark of the same id.
    const auto live = plugIn ("live", 1000);
    scene.write (live);
    struct Leftover { const char* name; std::int64_t ageMs; bool stays; };
    // Ages sit just beside the limits: lock files go after an hour, other leftovers after a day,
    // and 1 ms more is enough. Age alone does not decide. The name must belong to a session, so
    // "other.lock" stays, and a log tail or exit mark with its marker, or a log tail with its
    // claim, stays at any age.
    const Leftover leftovers[] = {
        { "marker-x.json.claimed", day + 1, false },
        { "marker-y.json.claimed", day - 1000, true },
        { "marker-a.lock", 3'600'001, false },
        { "marker-b.lock", 3'599'000, true },
        { "other.lock", 3'600'001, true },
        { "log-orphan.txt", day + 1, false },
        { "log-young.txt", day - 1000, true },
        { "log-.txt", day + 1, false },
        { "log-live.txt", day + 1, true },        // its marker is there
        { "log-taken.txt", day + 1, true },       // its claim mark is there
        { "marker-taken.json.claimed", 1000, true },
        { "marker-gone.json.exit", day + 1, false },
        { "marker-live.json.exit", day + 1, true },
        { "marker-young.json.exit", day - 1000, true },
    };
    for (const auto& leftover : leftovers)
    {
        const auto file = folder.getChildFile (leftover.name);
        // For "log-live.txt" the file is already there from scene.write, and create leaves an
        // existing file as it is. Only its date changes, so it looks old while its session is
        // alive.
        file.create();
        setModified (file, t0 - leftover.ageMs);
    }
    // Two days would be enough for an orphaned log tail to go. It is dated back directly before
    // the scan, so nothing the test does in between makes it look fresh again.
    const juce::File own (scene.service->logFile);
    setModified (own, t0 - 2 * day);
    scene.scanAfter (0);
    for (const auto& leftover : leftovers)
    {
        SCOPED_TRACE (leftover.name);
        EXPECT_EQ (folder.getChildFile (leftover.name).existsAsFile(), leftover.stays);
    }
    EXPECT_TRUE (own.existsAsFile());
}

// The list keeps the newest 256 keys, the newest last, one a line.
TEST (DeadSessionScan, SentRecordsKeepTheNewest256Keys)
{
    Scene scene;
    for (int i = 1; i <= 300; ++i)
        scene.service->recordSentKey ("key " + std::to_string (i));
    juce::StringArray lines;
    scene.sentRecords().readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 256);
    // Of 300 keys the oldest 44 have fallen out, so the first one left is number 45.
    EXPECT_EQ (lines[0], "key 45");
    EXPECT_EQ (lines[255], "key 300");
    EXPECT_TRUE (scene.sentRecords().loadFileAsString().endsWith ("key 300\n"));

    struct Case { const char* name; std::string old; std::string key; std::string text; };
    // The second text mixes CR LF, blank lines and a last line without a line end. The result has
    // single line feeds and no blanks, and "b" must get its missing line end, otherwise the new
    // key would be glued to it.
    const Case cases[] = {
        { "empty", "", "k", "k\n" },
        { "blank lines and CR LF", "a\r\n\r\n\nb", "k", "a\nb\nk\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::telem::appendSentRecord (c.old, c.key), c.text);
    }
    EXPECT_TRUE (rev::telem::hasLine ("a\r\nsession m 5\n", rev::telem::sessionKey ("m", 5)));
    // The comparison covers the whole line. A search for mere text would find "session m 5" inside
    // "session m 55" and take another session for one already reported.
    EXPECT_FALSE (rev::telem::hasLine ("session m 55\n", rev::telem::sessionKey ("m", 5)));
}

/** Runs session children side by side and waits for all of them; true when each exited with 0.
    `started` runs once all of them are started. */
bool runSideBySide (const std::vector<std::vector<std::string>>& runs, const std::function<void()>& started = nullptr)
{
    std::vector<pid_t> children;
    for (const auto& arguments : runs)
        children.push_back (telemetrytest::spawnChild (arguments));
    // The call comes after the last start, so it can release children that have to begin together,
    // as the test with the two key writers does.
    if (started)
        started();
    bool allWell = true;
    for (const auto child : children)
    {
        int status = -1;
        allWell = allWell && child != 0 && waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
    return allWell;
}

// The set alone would hide a line written twice. The count, taken before duplicates fall together,
// lets callers tell the two apart: 12 lines and 12 distinct keys mean that none was repeated.
std::set<std::string> linesOfFile (const juce::File& file, std::size_t& count)
{
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();
    count = (std::size_t) lines.size();
    std::set<std::string> distinct;
    for (const auto& line : lines)
        distinct.insert (line.toStdString());
    return distinct;
}

// Two processes add keys to the list at the same moments: none of either is lost.
TEST (DeadSessionScan, TwoProcessesKeepEachOthersKeys)
{
    const testsupport::TemporaryFolder home;
    const auto telemetry = juce::File (home.path()).getChildFile ("Quorvane Labs/Sonavel/telemetry");
    telemetry.createDirectory();
    // The 100 ms give both processes time to come up before "go" appears. Without the pause one of
    // them could be done before the other had started, and the test would no longer exercise
    // simultaneous writing.
    ASSERT_TRUE (runSideBySide ({ { TELEMETRY_SESSION_CHILD, "keys", home.path(), "a" },
                                  { TELEMETRY_SESSION_CHILD, "keys", home.path(), "b" } },
                                [&] { std::this_thread::sleep_for (std::chrono::milliseconds (100));
                                      telemetry.getChildFile ("go").create(); }));
    std::size_t count = 0;
    const auto keys = linesOfFile (telemetry.getChildFile ("sent-records.txt"), count);
    // 100 keys from each process are fewer than the 256 the list holds, so a missing key cannot be
    // put down to the list's own limit. It would mean that one process overwrote what the other
    // had added.
    EXPECT_EQ (count, 200u);
    for (const auto* prefix : { "a", "b" })
        for (int i = 1; i <= 100; ++i)
            EXPECT_EQ (keys.count (prefix + std::string (" ") + std::to_string (i)), 1u) << prefix << " " << i;
}

// Two processes scan one folder of dead sessions at once: each session is reported once, by one of
// them, and its key is kept.
TEST (DeadSessionScan, TwoScanningProcessesReportEachDeadSessionOnce)
{
    const testsupport::TemporaryFolder home;
    const auto telemetry = juce::File (home.path()).getChildFile ("Quorvane Labs/Sonavel/telemetry");
    telemetry.createDirectory();
    // The scans run in child processes, which the fake clocks of this process do not reach, so the
    // sessions are dated on the real clock. A heartbeat 400 s old is past the 300 s limit from the
    // first scan on.
    const auto now = juce::Time::currentTimeMillis();
    std::set<std::string> expectedKeys;
    for (int i = 0; i < 12; ++i)
    {
        Session session;
        session.id = "dead" + std::to_string (i);
        session.beatMs = now - 400'000;
        session.startMs = session.beatMs - 2 * minute;
        writeSession (telemetry, session);
        expectedKeys.insert (rev::telem::sessionKey ("marker-" + session.id + ".json", session.startMs));
    }
    ASSERT_TRUE (runSideBySide ({ { TELEMETRY_SESSION_CHILD, "scan", home.path(), "6" },
                                  { TELEMETRY_SESSION_CHILD, "scan", home.path(), "6" } }));

    // The pattern has no ".json" at its end, so it also covers exit marks and claims, including
    // one that a process would have left behind after losing the race for a session.
    EXPECT_TRUE (telemetry.findChildFiles (juce::File::findFiles, false, "marker-*").isEmpty());
    // Twelve envelopes for twelve sessions: one more would mean that both processes reported the
    // same session, one fewer that each left it to the other.
    EXPECT_EQ (telemetry.getChildFile ("outbox").findChildFiles (juce::File::findFiles, false, "*.env").size(), 12);
    std::size_t count = 0;
    EXPECT_EQ (linesOfFile (telemetry.getChildFile ("sent-records.txt"), count), expectedKeys);
    EXPECT_EQ (count, 12u);
}

// ---- Files that other programs (or damage) left under the folder's names ----

/** What stands under a name of the folder in place of the file the product writes. */
enum class Planted { fifo, deviceLink, outsideLink, danglingOutsideLink, oversized };

const char* nameOf (Planted form)
{
    switch (form)
    {
        case Planted::fifo: return "a FIFO";
        case Planted::deviceLink: return "a link to /dev/zero";
        case Planted::outsideLink: return "a link to a file outside";
        case Planted::danglingOutsideLink: return "a link to a missing file outside";
        case Planted::oversized: return "a 1-GiB file";
    }
    return "";
}

// 32 characters, so that it would pass for an install id too.
const std::string outsideSecret = "OUTSIDE-SECRET-0123456789abcdef0";
// The size of a literal includes its final zero byte, so 33 stands for 32 characters. If the text
// changed length, the install-id cases would pass for the wrong reason, because the value would be
// turned down by its length.
static_assert (sizeof ("OUTSIDE-SECRET-0123456789abcdef0") == 33);

void plant (Planted form, const juce::File& at, const std::string& outside, const std::string& missing)
{
    at.getParentDirectory().createDirectory();
    // This removes the name itself, and for a link not its target; a name that is not there is no
    // error. Without it mkfifo and symlink would fail on a file the scene has already written.
    std::filesystem::remove (at.getFullPathName().toStdString());
    const auto path = at.getFullPathName().toStdString();
    switch (form)
    {
        case Planted::fifo: ASSERT_EQ (::mkfifo (path.c_str(), 0644), 0); break;
        case Planted::deviceLink: ASSERT_EQ (::symlink ("/dev/zero", path.c_str()), 0); break;
        case Planted::outsideLink: ASSERT_EQ (::symlink (outside.c_str(), path.c_str()), 0); break;
        case Planted::danglingOutsideLink: ASSERT_EQ (::symlink (missing.c_str(), path.c_str()), 0); break;
        case Planted::oversized:
        {
            // The file gets its size without any content being written. At 1 GiB it is larger than
            // the 384 MiB by which the child's address space may grow, so code that loads it whole
            // cannot succeed.
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE (fd, 0);
            EXPECT_EQ (::ftruncate (fd, std::int64_t { 1 } << 30), 0); // sparse: no disk space
            ::close (fd);
            break;
        }
    }
}

/** A file's bytes and modification time, to show that nothing changed it. */
struct FileState
{
    std::string bytes;
    // Stays at -1 when the file does not exist, which keeps a missing file distinct from an empty
    // one.
    std::int64_t modifiedNs = -1;
    bool operator== (const FileState&) const = default;
};

// The existence check does not follow links, but the reading below does, and it would wait on a
// FIFO for a writer. Callers therefore hand it regular files only, and envelopeTexts checks the
// type first.
FileState stateOf (const std::string& path)
{
    FileState state;
    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0)
        return state;
    state.modifiedNs = (std::int64_t) info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec;
    std::ifstream in (path, std::ios::binary);
    state.bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return state;
}

/** The texts of the regular ".env" files in the outbox (never opening anything else). */
std::vector<std::string> envelopeTexts (const juce::File& telemetry)
{
    std::vector<std::string> texts;
    std::error_code error;
    // The error code turns a missing outbox into an empty loop instead of an exception. The type
    // is asked of the entry itself and not of a link's target, so a planted link named ".env" is
    // skipped and not read.
    for (const auto& entry : std::filesystem::directory_iterator (telemetry.getChildFile ("outbox").getFullPathName().toStdString(), error))
        if (entry.path().extension() == ".env" && entry.symlink_status().type() == std::filesystem::file_type::regular)
            texts.push_back (stateOf (entry.path().string()).bytes);
    return texts;
}

/** One name of the folder (or of a crash folder the scan reads): where it lies, and what a file of
    the outside would have to hold to leak into an event if it were read. */
struct FolderName
{
    const char* name;
    // Both functions take the scene because the paths lie in its temporary folder and are known
    // only once it exists.
    std::function<juce::File (const Scene&)> path;
    std::function<std::string (const Scene&)> outsideBytes;
};

/** A standalone session (crash reporter not running) whose marker names the host "Pro Tools": its
    record search reads the Pro Tools crash folder and the OS reports named "Pro Tools*". */
Session proTools (const std::string& id, std::int64_t ageMs)
{
    // With process id 0 the marker carries no id. Since the crash reporter did not run, the
    // session ends in an unclean-exit event when no record is found, and the test for planted
    // files relies on that event.
    auto session = standalone (id, ageMs, 0, false);
    session.hostPath = "/Applications/Pro Tools.app";
    return session;
}

std::string dumpWithSecret (const Session& s)
{
    // The dump is well formed and bears the session's heartbeat time, process id and launch time,
    // so it would be accepted as its crash record. The secret hangs at the end, so attaching the
    // file would carry it into the envelope.
    return testsupport::minidumpNaming ("/opt/Sonavel/Sonavel", (std::uint32_t) (s.beatMs / 1000), (std::uint32_t) s.pid,
                                        (std::uint32_t) (s.launchMs / 1000))
         + outsideSecret;
}

// For every name the folder holds, and for each crash folder the scan reads, a FIFO, a link to
// /dev/zero, a link to a file outside, a dangling link to a path outside and a 1-GiB file stand in
// the product's file. The service starts, scans three times (as a session without a crash record
// needs) and sends, in a child whose address space may grow by 384 MiB: it ends, it reports the dead
// sessions beside the planted file as ever, nothing outside is read into an event, written or
// created, and the install id stays one of its own.
TEST (DeadSessionScan, HostileFilesUnderTheFolderNamesNeitherHangNorLeak)
{
    // All three share a heartbeat 300 s old, so three scans judge them together. The first gives
    // the plug-in's unclean-exit event, the last the standalone one. The middle one has a running
    // crash reporter and no dump, so it gives no event and only makes the scan search the crash
    // database.
    const auto p1 = plugIn ("p1", 300'000);
    const auto s1 = standalone ("s1", 300'000, 4242);
    const auto pt = proTools ("pt", 300'000);
    // The bytes are captured by value because the returned function is called long after the
    // argument is gone.
    const auto text = [] (std::string bytes) { return [bytes] (const Scene&) { return bytes; }; };
    // Each text is made so that reading it would show: it is valid for its place, with the secret
    // where an event would pick it up. The marker case uses a fourth id, "x", so the three real
    // sessions keep their markers, while the exit mark and log cases stand in for files of p1.
    const FolderName names[] = {
        { "install id", [] (const Scene& s) { return s.telemetry.getChildFile ("install-id"); }, text (outsideSecret) },
        { "marker", [] (const Scene& s) { return s.marker ("x"); },
          [&] (const Scene& s) { auto x = plugIn ("x", 300'000); x.host = outsideSecret; const testsupport::TemporaryFolder other;
                                 // The marker is produced by the ordinary writer in a second
                                 // temporary folder and read back as bytes, so it has the exact
                                 // form the scan expects, with the secret as the host's name.
                                 writeSession (juce::File (other.path()), x);
                                 return stateOf (juce::File (other.path()).getChildFile ("marker-x.json").getFullPathName().toStdString()).bytes; } },
        { "exit mark", [] (const Scene& s) { return s.exitMark ("p1"); }, text (outsideSecret) },
        { "log", [] (const Scene& s) { return s.log ("p1"); }, text ("2027-01-15 08:00:00.000  " + outsideSecret + "\r\n") },
        { "sent records", [] (const Scene& s) { return s.sentRecords(); }, text (outsideSecret + "\n") },
        { "sent-records lock", [] (const Scene& s) { return s.telemetry.getChildFile ("sent-records.lock"); }, text (outsideSecret) },
        { "envelope", [] (const Scene& s) { return s.telemetry.getChildFile ("outbox/" + std::to_string (t0) + "-0123456789abcdef0123456789abcdef.0.env"); },
          text ("{\"event_id\":\"0123456789abcdef0123456789abcdef\"}\n{\"type\":\"event\"}\n{\"message\":\"" + outsideSecret + "\"}\n") },
        { "crash reporter dump", [] (const Scene& s) { return s.database().getChildFile ("completed/d.dmp"); },
          [&] (const Scene&) { return dumpWithSecret (s1); } },
        { "host crash form", [] (const Scene& s) { return juce::File (s.root.path()).getChildFile ("state/Avid/Crashlog/ProTools/f.crash"); },
          [&] (const Scene&) { return dumpWithSecret (pt); } },
        { "OS report", [] (const Scene& s) { return juce::File (s.root.path()).getChildFile ("state/DiagnosticReports/Pro Tools-1.crash"); },
          text ("Process:               Pro Tools [77]\nSonavel " + outsideSecret + "\n") },
    };
    const Planted forms[] = { Planted::fifo, Planted::deviceLink, Planted::outsideLink, Planted::danglingOutsideLink, Planted::oversized };

    // Ten names in five forms make 50 combinations, each with a fresh scene. The trace names the
    // pair, since a failure inside the loops would otherwise not tell which one it was.
    for (const auto& name : names)
        for (const auto form : forms)
        {
            SCOPED_TRACE (std::string (name.name) + ", " + nameOf (form));
            Scene scene;
            for (const auto& session : { p1, s1, pt })
                scene.write (session);
            const auto outside = scene.root.path() + "/outside/file";
            const auto missing = scene.root.path() + "/outside/missing";
            juce::File (outside).create();
            const auto bytes = name.outsideBytes (scene);
            juce::File (outside).replaceWithData (bytes.data(), bytes.size());
            // The outside file gets the time of the sessions' heartbeat. If the scan did follow
            // the link, the file would look like a record from the right moment and would not be
            // passed over for its age.
            setModified (juce::File (outside), p1.beatMs);
            plant (form, name.path (scene), outside, missing);
            // Of the other forms, the links would pass the new time on to their targets, which are
            // a device, a file already dated above, or nothing at all.
            if (form == Planted::fifo)
                setModified (name.path (scene), p1.beatMs);
            // Taken after the file is written, dated and linked, directly before the child runs,
            // so a later difference can only come from the service.
            const auto before = stateOf (outside);

            // The work happens in a child process, so its memory, including the leak flag, is lost
            // to this one. It answers through its return value, and everything else is checked on
            // disk afterwards. The bound is 402'653'184 bytes, well below the planted 1 GiB.
            const auto status = testsupport::runBoundedChild (384u << 20, [&] {
                // Consent is given so that the outbox is really worked through; without it no
                // envelope would reach the transport below and a leak into a request could not be
                // seen.
                rev::SettingsFile::instance().setValue ("sendDiagnostics", true);
                bool leaked = false;
                {
                    const std::lock_guard<rev::telem::InheritingMutex> held (scene.service->stateLock);
                    scene.service->ingest.host = "ingest.example.org";
                    scene.service->transport = [&leaked] (const juce::String&, const juce::String&, const juce::MemoryBlock& body) {
                        leaked = leaked || body.toString().contains (outsideSecret);
                        // An answer of 503 means the event was not accepted, so the envelopes stay
                        // in the outbox, where the parent process looks for them after the child
                        // has ended.
                        return 503;
                    };
                }
                // The constructor has already started this session once, before the planted file
                // was there. Starting it again makes the service go through its start-up reads and
                // writes with the file in place.
                scene.service->startSession();
                for (const auto step : { std::int64_t { 0 }, minute, minute })
                    scene.scanAfter (step);
                scene.service->sendOutbox (scene.service->timings);
                rev::SettingsFile::instance().removeValue ("sendDiagnostics");
                const auto id = rev::telem::loadInstallId (scene.telemetry.getFullPathName().toStdString());
                // The planted id has 32 characters as well, so the length alone would not show
                // that it was adopted; it has to be compared too.
                return ! leaked && id.size() == 32 && id != outsideSecret;
            });
            EXPECT_EQ (status, 0);

            EXPECT_TRUE (stateOf (outside) == before);
            // The status is asked without following links, so anything at all under that name
            // would be noticed. A write through the dangling link would have created it.
            EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (missing)));
            const auto envelopes = envelopeTexts (scene.telemetry);
            const auto hasEnvelope = [&envelopes] (const std::string& part) {
                return std::any_of (envelopes.begin(), envelopes.end(), [&] (const std::string& e) { return e.find (part) != std::string::npos; });
            };
            EXPECT_FALSE (hasEnvelope (outsideSecret));
            // An exit mark counts by being there as a regular file, whatever its size.
            const bool p1EndedCleanly = std::string (name.name) == "exit mark" && form == Planted::oversized;
            // A planted regular file under the exit mark's name makes p1 a clean end, which has no
            // event. As a FIFO or a link it does not count as a mark, and the event has to be
            // there as in all other combinations.
            EXPECT_EQ (hasEnvelope ("loaded: TestHost (no crash record found)"), ! p1EndedCleanly);
            // This is the event of the session whose host path names Pro Tools. It is expected in
            // every combination, because a planted record must neither be taken as its crash nor
            // stop the scan before it is judged.
            EXPECT_TRUE (hasEnvelope ("the Sonavel standalone app ended without a clean shutdown (no crash record found)"));
        }
}

namespace
{
// The failure hook is a plain function without a state of its own, so the error to simulate is
// passed through this variable. It has to be set before the hook is installed.
int failedOpenErrno = 0;
int failMarkerP1 (const char* name)
{
    // 0 lets the open go ahead as usual. Only this one marker fails, so the scan can still read
    // the rest of the folder and must cope with a single unreadable file.
    return std::string_view (name) == "marker-p1.json" ? failedOpenErrno : 0;
}
} // namespace

// A marker that is there but cannot be read now (out of descriptors, no permission, an I/O error) may
// be a live session's: the scan keeps it and reports nothing of it, and once it can be read again the
// session is judged as ever.
TEST (DeadSessionScan, AMarkerThatCannotBeReadNowIsKept)
{
    for (const int error : { EMFILE, EACCES, EIO })
    {
        SCOPED_TRACE (std::strerror (error));
        Scene scene;
        scene.write (plugIn ("p1", 300'000));
        failedOpenErrno = error;
        rev::platform::OwnFile::setOpenFailureForTesting (failMarkerP1);
        for (const auto step : { std::int64_t { 0 }, minute, minute })
            scene.scanAfter (step);
        // The hook belongs to the whole process and not to this scene, so it is taken out again
        // before the checks. Left in place it would also reach the following scans and later
        // tests.
        rev::platform::OwnFile::setOpenFailureForTesting (nullptr);
        EXPECT_TRUE (scene.marker ("p1").existsAsFile());
        EXPECT_TRUE (scene.envelopes().empty());

        // The failed scans have seen no heartbeat and so started no watch. Three readable ones, a
        // minute apart, are needed again and lead to exactly one event.
        for (const auto step : { minute, minute, minute })
            scene.scanAfter (step);
        EXPECT_EQ (scene.envelopes(), std::vector<std::string> { pluginUnclean });
    }
}

// A marker's "logFile" is taken only as the log tail its own session writes: the scan deletes and
// attaches that file, and a marker naming another one once took "install-id" with it.
TEST (DeadSessionScan, AMarkerNamesOnlyItsOwnLogTail)
{
    struct Case { const char* name; std::function<juce::File (const Scene&)> named; bool attached; };
    const Case cases[] = {
        { "its own log tail", [] (const Scene& s) { return s.log ("p1"); }, true },
        { "the install id", [] (const Scene& s) { return s.telemetry.getChildFile ("install-id"); }, false },
        { "the sent records", [] (const Scene& s) { return s.sentRecords(); }, false },
        { "another session's log tail", [] (const Scene& s) { return s.log ("p2"); }, false },
        { "a log tail beside the folder", [] (const Scene& s) { return s.telemetry.getSiblingFile ("log-p1.txt"); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scene scene;
        scene.write (plugIn ("p1", 300'000));
        // A heartbeat at t0 is at most 120 s old by the third scan, so this session counts as
        // alive throughout. Its marker and log tail must survive, even when the other marker names
        // that log tail as its own.
        scene.write (plugIn ("p2", 0));
        scene.sentRecords().replaceWithText ("kept\n");
        const auto named = c.named (scene);
        // The named file is written with log-like content in each case, so it is refused for its
        // place and name and not because it is missing or unreadable as a log.
        named.replaceWithText ("2027-01-15 08:00:00.000  named\r\n");
        const auto markerFile = scene.marker ("p1");
        auto marker = juce::JSON::parse (markerFile.loadFileAsString());
        // The parsed value and this object are the same thing, so the change shows when the value
        // is written out below.
        marker.getDynamicObject()->setProperty ("logFile", named.getFullPathName());
        markerFile.replaceWithText (juce::JSON::toString (marker, true));

        for (const auto step : { std::int64_t { 0 }, minute, minute })
            scene.scanAfter (step);

        const std::string attachment = c.attached ? "sonavel_log.txt" : "";
        // The event itself is made in every case. A foreign file name costs the session only its
        // attachment, which leaves the last field of the summary empty.
        EXPECT_EQ (scene.envelopes(), std::vector<std::string> { "unclean-exit | host ended without a clean shutdown while Sonavel was "
                                                                 "loaded: TestHost (no crash record found) | unclean-exit,TestHost | " + attachment });
        // Attaching and deleting go together: the session's own log tail is removed with it, and a
        // file the scan did not accept stays where it is.
        EXPECT_EQ (named.existsAsFile(), ! c.attached);
        EXPECT_TRUE (scene.marker ("p2").existsAsFile());
    }
}

// Every write replaces the name as a whole: a link standing under the name, or under the old fixed
// temporary name beside it, is replaced and never written through.
TEST (DeadSessionScan, WritesReplaceLinksAndNeverFollowThem)
{
    Scene scene;
    const std::string own[] = { scene.service->markerFile, scene.service->logFile,
                                scene.telemetry.getChildFile ("install-id").getFullPathName().toStdString(),
                                scene.sentRecords().getFullPathName().toStdString() };
    std::vector<std::pair<std::string, FileState>> outside;
    // Four names with and without the suffix give eight links. Each has a target of its own,
    // numbered by the list's current length, so a write through one link can be traced to its
    // name.
    for (const auto& target : own)
        for (const std::string suffix : { "", ".tmp" })
        {
            const auto file = scene.root.path() + "/outside-" + std::to_string (outside.size());
            juce::File (file).replaceWithText ("outside");
            // The service has already written some of these files, and symlink does not replace an
            // existing name.
            std::filesystem::remove (target + suffix);
            ASSERT_EQ (::symlink (file.c_str(), (target + suffix).c_str()), 0);
            outside.emplace_back (file, stateOf (file));
        }

    // Together these three calls have to turn all four names into regular files again, the log
    // tail included, although it has no call of its own here.
    scene.service->writeMarker();
    const auto id = rev::telem::loadInstallId (scene.telemetry.getFullPathName().toStdString());
    scene.service->writeSentRecords ("key\n");

    for (const auto& [file, state] : outside)
        EXPECT_TRUE (stateOf (file) == state) << file;
    for (const auto& target : own)
        EXPECT_EQ (std::filesystem::symlink_status (target).type(), std::filesystem::file_type::regular) << target;
    // The link led to a file holding "outside", which has 7 characters. An id of 32 shows that a
    // new one was made and stored instead of the target's text being taken.
    EXPECT_EQ (id.size(), 32u);
    EXPECT_NE (id, "outside");
    EXPECT_EQ (scene.service->readSentRecords(), "key\n");
}

} // namespace
