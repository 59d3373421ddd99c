#pragma once

#include "telemetry/Attachment.h"
#include "telemetry/CrashFiles.h"
#include "telemetry/DeadSessionRecord.h"
#include "telemetry/ErrorReport.h"
#include "telemetry/FoundRecord.h"
#include "telemetry/InheritingMutex.h"
#include "telemetry/Instance.h"
#include "telemetry/JsonValue.h"
#include "telemetry/LogTailState.h"

#include "platform/OwnFolder.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rev::telem
{

/** The one telemetry object of a process. Once an instance has registered (rev::diag::instanceCreated)
    its thread "sonavel-telemetry" records the session in a marker file of the telemetry folder,
    rewritten as a heartbeat, keeps the filtered log tail beside it, watches whether the message thread
    still runs, and works through the queued error reports and the outbox.

    Threads: processor constructors and destructors call getShared, instanceCreated and noteTeardown;
    the audio path only noteAudioThread (no service involved); any thread may queue error reports;
    everything else runs on the service thread. Each member below names the lock that guards it; the
    locks are held only to copy or update members, never across file work or a request. */
class TelemetryService : public juce::Thread, public std::enable_shared_from_this<TelemetryService>
{
public:
    /** Milliseconds that govern the loop; every service starts with these values and nothing changes
        them once its thread runs (tests set them before). */
    struct Timings
    {
        std::int64_t heartbeatMs = 30000;        // longest time between two marker writes
        std::int64_t firstScanDelayMs = 20000;   // no scan or periodic outbox pass before this
        std::int64_t scanPeriodMs = 60000;       // between two scans, each followed by an outbox pass
        std::int64_t staleBeatMs = 45000;        // another session's heartbeat younger than this is left
        std::int64_t staleUnverifiedMs = 300000; // heartbeat age needed without proof from a crash record
        std::int64_t unchangedBeatMs = 90000;    // how long an unproved stale marker must stay unchanged
        std::int32_t stopWaitMs = 5000;          // the destructor logs when stopping takes longer
        std::int64_t retryBaseMs = 60000;        // the outbox's first back-off step
        std::int64_t stallThresholdMs = 10000;   // message-thread stall that forces a heartbeat
    };

    /** The clocks the service reads; tests replace them before the thread starts. */
    struct Clocks
    {
        std::int64_t (*wallMs)() = nullptr;        // ms since 1970
        std::uint32_t (*counterMs)() = nullptr;    // monotonic ms, wrapping at 2^32
        std::int64_t (*monotonicMs)() = nullptr;   // monotonic ms for the watchdog
    };

    /** Where envelopes go: the ingest host ("name[:port]"), the project number and the ingest key,
        from the build settings. A host under ".invalid" (the default) names no service: nothing is
        sent. Tests put a loopback host here, which alone is spoken to over plain http. */
    struct Ingest
    {
        std::string host, project, key;
    };

    /** Sends one request: (url, header lines, body) → HTTP status, 0 when nothing was received. The
        default follows no redirect (its status is the answer), so the headers reach no other host. */
    using Transport = std::function<int (const juce::String& url, const juce::String& headers, const juce::MemoryBlock& body)>;
    using LogFn = void (*) (const std::string& text);
    using Watchdog = bool (*)();

    /** Another session's marker as the dead-session scan last saw it. */
    struct SeenMarker
    {
        std::int64_t beatMs = 0;
        std::int64_t firstSeenMs = 0;
    };

    TelemetryService();
    /** Stops the thread without ever killing it: asks it to stop, wakes it, cancels the request in
        flight and waits until it has ended (logging when that took longer than `stopWaitMs`); then
        clears the exit mark's path and deletes the marker and the log tail. A service of make()
        reaches its destructor only once its thread has ended. */
    ~TelemetryService() override;

    /** A new service (thread not started) whose last holder waits at most `stopWaitMs` for the
        thread: asks it to stop as the destructor does, and when it has not ended by then (a scan in
        a file that does not answer), logs record 0x0A47 (the time-out in ms) and leaves the service
        to the late-work layer (platform::finishLater), whose thread destroys it once its thread has
        ended; that layer keeps a plug-in's module loaded from then on, and the standalone waits for
        it before its static objects go. The late thread works only on the service, which lives
        until then. Any thread. */
    static std::shared_ptr<TelemetryService> make();

    /** The living service, or a new one of make() (thread not started) when none lives. Any thread. */
    static std::shared_ptr<TelemetryService> getShared();

    /** The living service, or null when none lives (none is made). Any thread. */
    static std::shared_ptr<TelemetryService> findShared();

    /** A processor starts its teardown: counts it; the first one stores the wall-clock time as
        `teardownMs` (never cleared); asks for a heartbeat at once. Any thread. */
    void noteTeardown();

    /** Writes the marker and then the log tail, each replaced as a whole; nothing before the session
        has its files or once the process is exiting. Service thread (or a test driving the loop). */
    void writeMarker();

    /** Writes one envelope (header line, event item, attachment items) into the outbox as
        createdMs-eventId.0.env, through a ".tmp" file, logs record 0x0A40 (source, 0, bytes,
        attachment count, each attachment's bytes | event id) and wakes the thread. False when the
        folder is unknown or the file could not be written (no ".tmp" stays). Service thread. */
    bool writeEnvelope (const std::string& eventId, const json::Value& event, const std::vector<Attachment>& attachments, int source);

    /** One sender pass over the outbox, then over the crash reporter's "pending" folder: stale ".sending", ".tmp" and ".lock" files, names that do not
        parse, the limits of 32 files and 64 MiB, expiry after 24 attempts or 30 days, then at most 4
        due envelopes posted, each claimed by an exclusive rename and deleted, kept for a retry with
        one more attempt, or rejected by the reply. Posts nothing unless the bool "sendDiagnostics"
        is true in the settings file as it is just before each post (another copy of the program may
        have switched it off since, even during the post before) and `ingest` names a real host;
        envelopes written meanwhile wait in the outbox, within its limits, for a pass that may post.
        Each folder is opened as itself: one replaced by a link is neither listed nor cleaned.
        Service thread. */
    void sendOutbox (const Timings& copied);

    /** Turns a queued report into an error event (identity, time, release, tags, user, fingerprint,
        breadcrumbs) with the scrubbed log tail as "sonavel_log.txt" (at most 160 KiB) and writes its
        envelope. Service thread. */
    void buildErrorEvent (const ErrorReport& report);

    /** The event about a dead session that ended without its exit mark and left no crash record,
        built from its marker alone, up to and including "fingerprint". No files, no locks. */
    static void buildUncleanShutdownEvent (json::Value& event, const juce::var& marker, const std::string& eventId,
                                           const std::string& timestamp, const std::string& os,
                                           const std::string& installId);

    /** The event about a dead session whose crash record was found: message and tags say whether
        the OS report names the product; a parsed OS report adds its exception, its images, the
        crashed thread's class and the module blamed when none of the product's code ran. Up to and
        including a blamed module's fingerprint. No files, no locks. */
    static void buildCrashEvent (json::Value& event, const juce::var& marker, const FoundRecord& record,
                                 const std::string& eventId, const std::string& timestamp, const std::string& os,
                                 const std::string& installId);

    /** "https://" host "/api/" project "/envelope/" ("http://" for a loopback host). */
    std::string envelopeUrl();

    /** Appends `report` to `errorQueue` unless its code was queued on this service before or
        maxQueuedReports reports were (draining the queue frees neither), and wakes the thread. True
        when it was queued. Any thread. */
    bool queueError (ErrorReport report);
    static constexpr int maxQueuedReports = 8;

    /** The steps of the thread, public so that tests can drive them on their own clocks without the
        thread: the start of the session, and one turn of the loop after the wait (false when the
        loop must end at once). */
    void startSession();
    bool turn();

    InheritingMutex stateLock;
    bool registered = false;                      // stateLock
    diag::Instance instance;                      // stateLock
    std::string installId, folder, markerFile, logFile; // stateLock
    std::int64_t startMs = 0;                     // stateLock
    Timings timings;                              // stateLock
    Clocks clocks;                                // set before the thread starts
    LogFn logFn = nullptr;                        // stateLock
    Transport transport;                          // stateLock; the default posts through the network
    Ingest ingest;                                // stateLock
    Watchdog watchdog = nullptr;                  // stateLock

    juce::WaitableEvent wakeEvent;                // auto-reset

    std::atomic<int> teardownCount { 0 };
    std::atomic<std::int64_t> teardownMs { 0 };
    std::atomic<bool> beatDue { false };

    InheritingMutex queueLock;
    std::deque<ErrorReport> errorQueue;           // queueLock, oldest first
    std::vector<int> queuedCodes;                 // queueLock
    int queuedCount = 0;                          // queueLock

    InheritingMutex requestLock;
    juce::WebInputStream* inFlight = nullptr;     // requestLock; the default transport's request

    // Service thread only.
    int seenAudioVersion = 0;
    std::int64_t logCountAtBeat = -1;
    std::uint32_t audioChangeAt = 0;
    std::map<std::string, SeenMarker> seenMarkers;
    std::int64_t watchLastMs = 0;
    int watchLastCount = 0;
    std::atomic<std::int64_t> stallMs { 0 };

    /** The crash record of the dead session that `marker` describes (see the free function of the
        same name): false for a session inside another program. Reads files only; telemetry thread. */
    bool findDeadSessionRecord (const juce::var& marker, law::Window window, std::string_view sentRecords,
                                FoundRecord& out) const;

    /** One dead-session scan of the telemetry folder: removes leftovers (claim marks after 24 h,
        "marker-*.lock" after 1 h, log tails without marker or claim mark after 24 h except this
        session's own, exit marks without their marker after 24 h), then judges every other
        session's marker. The folder is opened as itself (one replaced by a link is left alone), and
        a marker that is there but cannot be read now stays for the next scan. A marker that is no
        JSON object (a FIFO, a link or a file over its budget reads as none), or whose "beatMs" or "startMs" is no
        integer a session can have written (see markerInteger; a heartbeat of 0 or more than a day
        ahead), goes; a heartbeat younger than `staleBeatMs` is left alone; a session inside one of
        our own programs, or whose heartbeat is over 30 days old, is removed with its files. A session
        whose crash record shows it ended at its last heartbeat is dead at once; any other only once
        its heartbeat is `staleUnverifiedMs` old and has stayed the same for `unchangedBeatMs` of
        this service's watch. A dead session is taken by renaming its marker exclusively to
        ".claimed" (so that one process alone reports it), reported as a crash or an unclean
        shutdown or judged not worth a report, logged as record 0x0A42 (weak evidence, record kind,
        outcome), and its files go. At most three sessions are reported per scan; further dead
        sessions are left for the next scan; a reported dump of the crash reporter's database is
        deleted. `seenMarkers` holds at most 65 markers: it forgets those that are gone, and a marker
        that finds it full waits for a place. Stops between markers when the thread is asked to, and
        inside a record search at its next file (acting on nothing the cut search found).
        Telemetry thread; throws only what the file system throws. */
    void scanDeadSessions (const Timings& copied);

    /** Dead-session scan outcomes, as record 0x0A42 gives them. */
    enum ScanOutcome : int
    {
        reported = 0,        // an event was written and its key remembered
        endedCleanly = 1,    // no crash record, and the session left its exit mark
        tooShort = 2,        // no crash record, and no start time or under 60 s of heartbeats
        noSdkRecord = 3,     // no crash record of a standalone session whose crash reporter ran
        writeFailed = 5,     // the event could not be written; not retried
        ownProgram = 6       // the session ran inside one of our own programs: its files went
    };

    /** The text of "sent-records.txt" in the folder (empty when there is none), read under the
        list's inter-process lock. Telemetry thread. */
    std::string readSentRecords();

    /** Replaces "sent-records.txt" as a whole with `text`, under the list's inter-process lock;
        failures are ignored. Telemetry thread. */
    void writeSentRecords (const std::string& text);

    /** Appends `key` to the list as it stands now (appendSentRecord), reading and rewriting it under
        one hold of the list's inter-process lock, so that keys that other processes add at the same
        time are kept. Telemetry thread. */
    void recordSentKey (const std::string& key);

    /** Writes the crash event of a dead session, with its log-tail fields, breadcrumbs and
        attachments (the record's dump is blanked in place), as an envelope of source 1. True when
        the envelope is in the outbox. Telemetry thread. */
    bool reportCrashSession (const juce::var& marker, FoundRecord& record, const std::string& logPath);

    /** Writes the unclean-shutdown event of a dead session, with its log-tail fields, breadcrumbs and
        the log tail as its attachment when `logPath` names a file, as an envelope of source 1. True
        when the envelope is in the outbox. Telemetry thread. */
    bool reportUncleanSession (const juce::var& marker, const std::string& logPath);

    /** How the crash-record search reaches the disk; set before the thread starts. */
    const CrashFiles* crashFiles = &CrashFiles::disk();

    /** Tests only: runs in place of the dead-session scan's body. */
    std::function<void()> scanStandInForTesting;

private:
    void run() override;

    /** Asks the thread to stop, wakes it and cancels the request in flight. */
    void requestStop();
    /** The deleter of make(). */
    static void retire (TelemetryService* service);

    /** The sender pass over one folder of envelopes. */
    void sendFolder (const platform::OwnFolder& outbox, const Timings& copied, const Transport& send, const Ingest& target);

    /** Drops the seen-markers entries whose marker is no longer among `markers`. */
    void forgetVanishedMarkers (const std::vector<std::string>& markers);
    void scanMarker (const platform::OwnFolder& telemetry, const std::string& name, const Timings& copied, int& reports);
    std::int64_t searchRecord (const juce::var& marker, const juce::File& telemetry, law::Window window, bool crashSdk,
                               const std::string& sent, std::int64_t now, FoundRecord& record) const;
    bool hasStayedUnchanged (const std::string& markerName, std::int64_t beatMs, std::int64_t age, const Timings& copied);
    int reportClaimed (const juce::var& marker, const std::string& markerName, FoundRecord& record, bool crashSdk,
                       bool exitExists, const std::string& logPath, int& reports);
    /** A new event's id and time, with this session's OS text and the install id as its user. */
    struct EventIdentity
    {
        std::string eventId, timestamp, os, user;
    };
    EventIdentity newEventIdentity();
    void finishDeadSessionEvent (json::Value& event, const juce::var& marker, const LogTailFile& logTail);
    std::string sentRecordsPath();
    int defaultTransport (const juce::String& url, const juce::String& headers, const juce::MemoryBlock& body);
    std::string authHeaders();

    void watchMessageThread (const Timings& copied, Watchdog poster);
    void beatWhenDue (std::uint32_t now, const Timings& copied);
    void scanWhenDue (std::uint32_t now, const Timings& copied);
    bool drainErrorQueue (const Timings& copied);
    void writeLogTail (const std::string& path);
    void log (const std::string& text);

    std::uint32_t loopStart = 0;
    std::uint32_t lastBeatAt = 0;
    bool beatWritten = false;
    std::uint32_t lastScanAt = 0;
    bool scanned = false;
};

} // namespace rev::telem
