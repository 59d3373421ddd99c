/*
 * Runs telemetry on one background thread. startSession names the session's marker and log tail;
 * then each turn, at a wake-up or after a second, watches the message thread, rewrites both files
 * when due, scans for dead sessions and sends queued errors. Other threads hand in work through
 * the error queue, flags and wakeEvent. Settings under stateLock are copied out before disk or
 * network work, so the lock is held briefly. The destructor waits for the thread and then removes
 * both files, so they can outlast a session that ended without it.
 */
#include "telemetry/TelemetryService.h"

#include "app/DiagnosticLog.h"
#include "app/OwnedJob.h"
#include "platform/LateWork.h"
#include "telemetry/AudioThreads.h"
#include "telemetry/ExitMark.h"
#include "telemetry/JsonWriter.h"
#include "telemetry/LogTail.h"
#include "telemetry/MainThreadStamp.h"
#include "telemetry/SessionIds.h"
#include "telemetry/TagText.h"
#include "telemetry/TimeText.h"
#include "telemetry/UserPaths.h"

#include "platform/OwnFolder.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace rev::telem
{

namespace
{
constexpr std::size_t errorLogAttachmentBytes = 163840;

juce::SpinLock sharedLock;
std::weak_ptr<TelemetryService> sharedService;

std::int64_t systemWallMs()
{
    return juce::Time::currentTimeMillis();
}

// Wraps to 0 after 2^32 ms, about 49.7 days, so its readings are compared by unsigned difference
// and not by size.
std::uint32_t systemCounterMs()
{
    return juce::Time::getMillisecondCounter();
}

std::int64_t systemMonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Passed as decimal text, since a double holds every integer exactly just up to 2^53.
json::Value integer (std::int64_t value)
{
    return json::Value::makeNumber (std::to_string (value));
}

std::string withCrLf (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + text.size() / 32);
    for (const auto c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string joined (const juce::File& folder, const std::string& name)
{
    return folder.getChildFile (juce::String (name)).getFullPathName().toStdString();
}

/** A program that ends by std::quick_exit (the standalone does, rather than destroy its static
    objects under a late thread) skips the static destructors, where the exit is marked: it is marked
    here instead, as the process's last act. The mark itself stays, for the late thread. */
void markExitOnQuickExit()
{
    // A static local is initialised once, so a second service doesn't register the handler again.
    static const bool registered = []
    {
        return std::at_quick_exit ([] { ExitMark::get().markExit(); }) == 0;
    }();
    (void) registered;
}

// Gives a step its own barrier: a throw abandons the rest of that step, while the steps after it
// and the thread's loop go on.
template <typename Step>
void ignoringExceptions (Step&& step)
{
    try
    {
        step();
    }
    catch (...)
    {
    }
}
/** A file of the telemetry folder, named by its whole path: the folder and the file are taken as
    themselves, the folder that holds the telemetry folder as it is named. */
std::pair<std::filesystem::path, std::filesystem::path> baseAndBelow (const std::string& file)
{
    // "/data/telemetry/log-1.txt" gives "/data" and "telemetry/log-1.txt"; the split works on the
    // text and doesn't touch the disk.
    const std::filesystem::path path (file);
    return { path.parent_path().parent_path(), path.parent_path().filename() / path.filename() };
}

void removeOwnFile (const std::string& file)
{
    const auto [base, below] = baseAndBelow (file);
    platform::OwnFolder::removeFile (base, below);
}

void replaceOwnFile (const std::string& file, std::string_view bytes)
{
    const auto [base, below] = baseAndBelow (file);
    platform::OwnFolder::replaceFile (base, below, bytes);
}
} // namespace

TelemetryService::TelemetryService()
    : juce::Thread ("sonavel-telemetry")
{
    // The exit is marked when the static objects go, so the mark must be made before whatever object
    // makes this service, even a static one: made here at the latest, its exit is marked after that
    // object is gone. Left to the service's thread, it was made after that object and marked before it.
    ExitMark::get();
    clocks = { systemWallMs, systemCounterMs, systemMonotonicMs };
    ingest = { SONAVEL_INGEST_HOST, SONAVEL_INGEST_PROJECT, SONAVEL_INGEST_KEY };
    transport = [this] (const juce::String& url, const juce::String& headers, const juce::MemoryBlock& body)
    {
        return defaultTransport (url, headers, body);
    };
}

std::shared_ptr<TelemetryService> TelemetryService::getShared()
{
    // Held over both the look-up and the making, so two callers at once get one service. The weak
    // pointer expires before retire runs, so a new service can start while the old one is still
    // stopping.
    const juce::SpinLock::ScopedLockType held (sharedLock);
    auto service = sharedService.lock();
    if (service == nullptr)
    {
        service = make();
        sharedService = service;
    }
    return service;
}

std::shared_ptr<TelemetryService> TelemetryService::findShared()
{
    const juce::SpinLock::ScopedLockType held (sharedLock);
    return sharedService.lock();
}

std::shared_ptr<TelemetryService> TelemetryService::make()
{
    // make_shared takes no deleter, hence the plain new. Releasing the last pointer runs retire on
    // the releasing thread.
    return std::shared_ptr<TelemetryService> (new TelemetryService(), retire);
}

// Waits up to stopWaitMs for the thread, then deletes the service here or leaves the rest of the
// wait, and the deletion, to late work.
void TelemetryService::retire (TelemetryService* service)
{
    service->requestStop();
    std::int32_t waitMs = 0;
    {
        const std::lock_guard<InheritingMutex> held (service->stateLock);
        waitMs = service->timings.stopWaitMs;
    }
    if (! service->waitForThreadToExit (waitMs))
    {
        // The late-work layer keeps the module loaded: a host may unload a plug-in as soon as its
        // last instance is gone, while the service's thread still runs the plug-in's code.
        if (platform::finishLater ([service]
            {
                service->waitForThreadToExit (-1);
                delete service;
            }))
        {
            // The late work now owns the service and may have deleted it already, so just the
            // local waitMs is used.
            diag::logIntegers (OwnedJob::leftRunningRecord, { waitMs });
            return;
        }
        // No thread to leave it to: the destructor waits here.
    }
    delete service;
}

void TelemetryService::requestStop()
{
    // The flag goes first: a thread woken before it was set could start another turn. cancel then
    // addresses a request under way, which the event doesn't reach.
    signalThreadShouldExit();
    wakeEvent.signal();
    const std::lock_guard<InheritingMutex> held (requestLock);
    if (inFlight != nullptr)
        inFlight->cancel();
}

TelemetryService::~TelemetryService()
{
    requestStop();

    // A thread stopped by force could die inside a file write or holding the log's lock, and one
    // left running would work on freed members: wait for it however long it takes.
    const auto waitStart = clocks.monotonicMs();
    if (! waitForThreadToExit (timings.stopWaitMs))
    {
        waitForThreadToExit (-1);
        log ("Telemetry thread stopped " + std::to_string (clocks.monotonicMs() - waitStart) + " ms after the request");
    }

    {
        // Only this service's own mark: a service that never ran a session leaves another's alone.
        auto& mark = ExitMark::get();
        const std::lock_guard<std::mutex> held (mark.mutex);
        if (! markerFile.empty() && mark.path == markerFile + ".exit")
            mark.path.clear();
    }
    // Removed after the thread has ended, as a later writeMarker would create the files again.
    if (! markerFile.empty())
        removeOwnFile (markerFile);
    if (! logFile.empty())
        removeOwnFile (logFile);
}

void TelemetryService::noteTeardown()
{
    // fetch_add gives the count before this call, so the time of the first teardown is kept.
    // beatDue is set before the signal, so the woken thread finds it.
    if (teardownCount.fetch_add (1) == 0)
        teardownMs = clocks.wallMs();
    beatDue = true;
    wakeEvent.signal();
}

bool TelemetryService::queueError (ErrorReport report)
{
    {
        const std::lock_guard<InheritingMutex> held (queueLock);
        // Draining lowers neither queuedCount nor queuedCodes, so these limits cover the reports
        // accepted so far and not those still waiting: a code that was queued and sent once is
        // refused the second time.
        if (queuedCount >= maxQueuedReports
            || std::find (queuedCodes.begin(), queuedCodes.end(), report.code) != queuedCodes.end())
            return false;
        queuedCodes.push_back (report.code);
        ++queuedCount;
        errorQueue.push_back (std::move (report));
    }
    wakeEvent.signal();
    return true;
}

void TelemetryService::run()
{
    startSession();
    while (! threadShouldExit())
    {
        wakeEvent.wait (1000);
        if (threadShouldExit() || ! turn())
            return;
    }
}

void TelemetryService::startSession()
{
    mainThreadStamp.pending = false;
    ignoringExceptions ([this]
    {
        std::string copiedFolder, givenId;
        {
            const std::lock_guard<InheritingMutex> held (stateLock);
            copiedFolder = folder;
            givenId = instance.sessionId;
        }
        // Reads or writes the disk, so it runs between the two locked parts. If it throws,
        // markerFile is left unset and writeMarker does nothing, but the loop still runs.
        const auto id = loadInstallId (copiedFolder);
        const auto sessionId = isUsableSessionId (givenId) ? givenId : newSessionId();
        std::string marker;
        {
            const std::lock_guard<InheritingMutex> held (stateLock);
            installId = id;
            markerFile = joined (juce::File (copiedFolder), "marker-" + sessionId + ".json");
            logFile = joined (juce::File (copiedFolder), "log-" + sessionId + ".txt");
            startMs = clocks.wallMs();
            marker = markerFile;
        }
        writeMarker();
        markExitOnQuickExit();
        const std::lock_guard<std::mutex> held (ExitMark::get().mutex);
        ExitMark::get().path = marker + ".exit";
    });
    loopStart = clocks.counterMs();
}

bool TelemetryService::turn()
{
    const auto now = clocks.counterMs();
    Timings copied;
    Watchdog poster = nullptr;
    {
        const std::lock_guard<InheritingMutex> held (stateLock);
        copied = timings;
        poster = watchdog;
    }
    // Comes before the beat, so that a stall crossing the threshold reaches the marker in the same
    // turn.
    if (poster != nullptr && ! ExitMark::get().exiting)
        watchMessageThread (copied, poster);
    beatWhenDue (now, copied);
    scanWhenDue (now, copied);
    return drainErrorQueue (copied);
}

void TelemetryService::watchMessageThread (const Timings& copied, Watchdog poster)
{
    const auto t = clocks.monotonicMs();
    const auto interval = watchLastMs >= 1 ? t - watchLastMs : 0;
    const auto before = stallMs.load();
    const auto count = mainThreadStamp.count.load();
    // An unchanged count with a stamp pending means that the message thread hasn't run it: three
    // such turns 1000 ms apart add 3000 to stallMs. A changed count resets it to 0.
    if (count == watchLastCount)
    {
        // Longer gaps (a sleeping computer, a stopped debugger) say nothing about the message thread.
        if (mainThreadStamp.pending && interval >= 1 && interval <= 5000)
            stallMs += interval;
    }
    else
    {
        watchLastCount = count;
        stallMs = 0;
    }
    watchLastMs = t;
    // True when the threshold is crossed either way: with 5000, going from 4500 to 5500 asks for a
    // beat, and so does the fall back to 0, but 5500 to 6500 doesn't.
    if ((stallMs < copied.stallThresholdMs) != (before < copied.stallThresholdMs))
        beatDue = true;
    // exchange lets one stamp be outstanding at a time. pending is raised before poster() runs, so
    // that a stamp finishing at once isn't marked pending afterwards; a failed post lowers it and
    // the next turn tries again.
    if (! mainThreadStamp.pending.exchange (true) && ! poster())
        mainThreadStamp.pending = false;
}

void TelemetryService::beatWhenDue (std::uint32_t now, const Timings& copied)
{
    const auto version = audioThreads.version.load();
    // The first change asks for a beat at once, later ones when 5000 ms have passed since the last
    // one noted.
    const bool audioChanged = version != seenAudioVersion && (audioChangeAt == 0 || now - audioChangeAt > 4999);
    // The difference is taken in 32 bits before widening, so it survives the counter's wrap: from
    // 4294967000 to 704 is 1000 ms.
    bool due = ! beatWritten || (std::int64_t) (now - lastBeatAt) >= copied.heartbeatMs;
    if (! due)
    {
        // Cleared before the write, so a request that arrives during it is kept for the next turn.
        const bool asked = beatDue.exchange (false);
        const bool newLines = (std::int64_t) diag::keptLineCount.load() != logCountAtBeat && now - lastBeatAt > 1999;
        due = audioChanged || asked || newLines;
    }
    if (! due)
        return;
    if (version != seenAudioVersion)
    {
        // The version read at the top is stored, not a fresh one: a change made since then still
        // differs on the next turn.
        seenAudioVersion = version;
        audioChangeAt = now;
    }
    ignoringExceptions ([this] { writeMarker(); });
    lastBeatAt = now;
    beatWritten = true;
}

void TelemetryService::scanWhenDue (std::uint32_t now, const Timings& copied)
{
    if ((std::int64_t) (now - loopStart) < copied.firstScanDelayMs
        || (scanned && (std::int64_t) (now - lastScanAt) < copied.scanPeriodMs))
        return;
    ignoringExceptions ([&] { scanDeadSessions (copied); });
    // Has a barrier of its own, so a failed scan doesn't hold back what is waiting in the outbox.
    ignoringExceptions ([&] { sendOutbox (copied); });
    lastScanAt = now;
    scanned = true;
}

bool TelemetryService::drainErrorQueue (const Timings& copied)
{
    for (;;)
    {
        ErrorReport report;
        {
            // Held just to take one report, so queueError doesn't wait while an event is built or
            // sent.
            const std::lock_guard<InheritingMutex> held (queueLock);
            if (errorQueue.empty())
                return true;
            report = std::move (errorQueue.front());
            errorQueue.pop_front();
        }
        if (threadShouldExit())
            return false;
        ignoringExceptions ([&] { buildErrorEvent (report); });
        ignoringExceptions ([&] { sendOutbox (copied); });
    }
}

void TelemetryService::buildErrorEvent (const ErrorReport& report)
{
    const auto eventId = newVersion4Id();
    diag::Instance copied;
    std::string user;
    {
        const std::lock_guard<InheritingMutex> held (stateLock);
        copied = instance;
        user = installId;
    }
    const auto text = [] (std::string value) { return json::Value::makeString (std::move (value)); };
    const auto code = std::to_string (report.code);

    auto event = json::Value::makeObject();
    event.set ("event_id", text (eventId));
    event.set ("timestamp", text (isoTimeText (clocks.wallMs())));
    event.set ("platform", text ("c"));
    event.set ("level", text ("error"));
    event.set ("release", text ("sonavel@" + copied.version));
    event.set ("environment", text ("production"));
    event.set ("message", text (scrubUserPaths ("error dialog (error " + code + "): " + report.place + " - " + report.message)));
    auto tags = json::Value::makeObject();
    tags.set ("kind", text ("error-dialog"));
    tags.set ("error_code", text (code));
    tags.set ("host", text (copied.host));
    tags.set ("plugin_format", text (copied.format));
    tags.set ("os", text (copied.os));
    // The tags set above win: a report's own "host" is dropped, and of two equal keys the first
    // stays.
    for (const auto& [key, value] : report.tags)
        if (! key.empty() && tags.find (key).isNull())
            tags.set (key, text (sanitizeTagValue (value)));
    event.set ("tags", std::move (tags));
    auto userObject = json::Value::makeObject();
    userObject.set ("id", text (user));
    event.set ("user", std::move (userObject));
    auto fingerprint = json::Value::makeArray();
    fingerprint.items.push_back (text ("error-code-" + code));
    event.set ("fingerprint", std::move (fingerprint));
    addHostExeTag (event, copied.hostPath);
    addSourceCommitTag (event, copied.sourceCommit);

    const auto logText = scrubUserPaths (filterLogLines (logTailText()));
    event.set ("breadcrumbs", breadcrumbsFromLog (logText));
    const std::vector<Attachment> attachments {
        { "sonavel_log.txt", logText.substr (0, std::min<std::size_t> (logText.size(), errorLogAttachmentBytes)), "event.attachment", "text/plain" },
    };
    writeEnvelope (eventId, event, attachments, 0);
}

void TelemetryService::writeMarker()
{
    std::string marker, tail;
    diag::Instance copied;
    std::int64_t started = 0;
    Watchdog poster = nullptr;
    {
        const std::lock_guard<InheritingMutex> held (stateLock);
        marker = markerFile;
        tail = logFile;
        copied = instance;
        started = startMs;
        poster = watchdog;
    }
    // No file is named before startSession has done so; during the exit, the marker stays as the
    // last beat left it.
    if (marker.empty() || ExitMark::get().exiting)
        return;

    auto object = json::Value::makeObject();
    object.set ("hostPath", json::Value::makeString (copied.hostPath));
    object.set ("host", json::Value::makeString (copied.host));
    object.set ("format", json::Value::makeString (copied.format));
    object.set ("version", json::Value::makeString (copied.version));
    object.set ("releasePrefix", json::Value::makeString ("sonavel@"));
    object.set ("startMs", integer (started));
    object.set ("beatMs", integer (clocks.wallMs()));
    object.set ("logFile", json::Value::makeString (tail));
    object.set ("crashSdk", json::Value::makeBoolean (copied.crashSdk));
    object.set ("sourceCommit", json::Value::makeString (normalizeCommit (copied.sourceCommit)));
    if (copied.pid > 0)
        object.set ("pid", integer (copied.pid));
    if (copied.launchMs > 0)
        object.set ("launchMs", integer (copied.launchMs));
    // Written just with a watchdog, so that missing keys can be told from a stall of 0 ms.
    if (poster != nullptr)
    {
        if (const auto ran = mainThreadStamp.lastRanMs.load(); ran > 0)
            object.set ("mainThreadMs", integer (ran));
        object.set ("mainThreadStallMs", integer (stallMs));
    }
    // noteTeardown counts before it stores the time; in between, teardownMs may still be 0 and is
    // left out.
    if (teardownCount > 0 && teardownMs > 0)
        object.set ("teardownMs", integer (teardownMs));
    auto threads = json::Value::makeArray();
    for (const auto& slot : audioThreads.slots)
        if (const auto id = slot.load(); id != 0)
            threads.items.push_back (integer (id));
    if (! threads.items.empty())
        object.set ("audioThreads", std::move (threads));

    replaceOwnFile (marker, json::toText (object));
    // Read before the tail: a line that comes in between causes one more beat, while the reverse
    // order could count a line the file lacks.
    logCountAtBeat = (std::int64_t) diag::keptLineCount.load();
    writeLogTail (tail);
}

void TelemetryService::writeLogTail (const std::string& path)
{
    if (path.empty())
        return;
    replaceOwnFile (path, withCrLf (scrubUserPaths (filterLogLines (logTailText()))));
}

void TelemetryService::log (const std::string& text)
{
    LogFn forward = nullptr;
    {
        const std::lock_guard<InheritingMutex> held (stateLock);
        forward = logFn;
    }
    // Called after stateLock is released, so a slow logger doesn't hold up the threads that need
    // the lock.
    if (forward != nullptr)
        forward (text);
}

bool TelemetryService::findDeadSessionRecord (const juce::var& marker, law::Window window,
                                              std::string_view sentRecords, FoundRecord& out) const
{
    // The full qualification is needed: the bare name would find this member and not the free
    // function. crashFiles must be set by now.
    return rev::telem::findDeadSessionRecord (marker, window, sentRecords, out, *crashFiles);
}

} // namespace rev::telem
