// The service's dead-session scan, the list of what was reported, and the two reports it writes.
#include "telemetry/TelemetryService.h"

#include "app/OutsideNumber.h"
#include "platform/FileLock.h"
#include "telemetry/CrashAttachments.h"
#include "telemetry/CrashDatabase.h"
#include "telemetry/DeadSessionContext.h"
#include "telemetry/DeadSessionRecord.h"
#include "telemetry/ErrorReport.h"
#include "telemetry/FolderFile.h"
#include "telemetry/Instance.h"
#include "telemetry/LogTailState.h"
#include "telemetry/MoveFileExclusive.h"
#include "telemetry/SentRecords.h"
#include "telemetry/SessionIds.h"
#include "telemetry/StoppableCrashFiles.h"
#include "telemetry/TimeText.h"

#include <filesystem>
#include <set>

namespace rev::telem
{

namespace
{
constexpr std::int64_t leftoverAgeMs = 86400000;
constexpr std::int64_t lockFileAgeMs = 3600000;
constexpr std::int64_t windowBeforeStartMs = 60000;
constexpr std::int64_t windowAfterBeatMs = 600000;
constexpr std::int64_t recordBeforeBeatMs = 1000;
constexpr std::int64_t shortestSessionMs = 60000;
constexpr std::int64_t oldestGeneralRecordMs = 169200000; // 47 h
constexpr std::int64_t oldestMarkerMs = 2592000000;        // 30 days
constexpr std::size_t maxSeenMarkers = 65;
constexpr int maxReportsPerScan = 3;
constexpr const char* sentRecordsName = "sent-records.txt";
constexpr const char* sentRecordsLockName = "sent-records.lock";

void removeFile (const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove (path, ignored);
}

/** Removes a session's marker with its exit mark and its log tail (when it has one). */
void removeMarkerFiles (const std::string& markerPath, const std::string& logPath)
{
    removeFile (markerPath + ".exit");
    if (! logPath.empty())
        removeFile (logPath);
    removeFile (markerPath);
}

/** A file's age; a time that cannot be read counts as 0, which makes the file old. */
std::int64_t ageOf (const juce::File& file, std::int64_t now)
{
    return now - std::max<std::int64_t> (0, CrashFiles::disk().modifiedMs (file.getFullPathName().toStdString()));
}

juce::Array<juce::File> filesIn (const juce::File& folder, const char* pattern)
{
    return folder.findChildFiles (juce::File::findFiles, false, pattern);
}

/** Whether a log tail's session has neither marker nor claim mark left in the folder. */
bool isOrphanedLog (const juce::File& log)
{
    const auto name = log.getFileName().toStdString();
    if (name.size() < 9 || name.rfind ("log-", 0) != 0 || name.compare (name.size() - 4, 4, ".txt") != 0)
        return true;
    const auto marker = log.getSiblingFile ("marker-" + name.substr (4, name.size() - 8) + ".json");
    return ! marker.existsAsFile() && ! marker.getSiblingFile (marker.getFileName() + ".claimed").existsAsFile();
}

/** The list's lock file beside it: one read-change-write of the list at a time, across processes. */
std::filesystem::path sentRecordsLock (const std::string& listPath)
{
    return std::filesystem::path (listPath).parent_path() / sentRecordsLockName;
}

/** The list's text; of a list longer than any this product writes, its newest whole lines. */
std::string readListText (const std::string& listPath)
{
    auto list = FolderFile::read (listPath, FolderFile::sentRecordsBytes, FolderFile::Longer::end);
    if (list.cut)
    {
        const auto firstLineEnd = list.bytes.find ('\n');
        list.bytes.erase (0, firstLineEnd == std::string::npos ? firstLineEnd : firstLineEnd + 1);
    }
    return std::move (list.bytes);
}
void removeLeftovers (const juce::File& telemetry, const std::string& ownLog, std::int64_t now)
{
    for (const auto& claimed : filesIn (telemetry, "*.claimed"))
        if (ageOf (claimed, now) > leftoverAgeMs)
            claimed.deleteFile();
    for (const auto& lock : filesIn (telemetry, "marker-*.lock"))
        if (ageOf (lock, now) > lockFileAgeMs)
            lock.deleteFile();
    for (const auto& log : filesIn (telemetry, "log-*.txt"))
        if (log.getFullPathName().toStdString() != ownLog && isOrphanedLog (log) && ageOf (log, now) > leftoverAgeMs)
            log.deleteFile();
    for (const auto& exitMark : filesIn (telemetry, "marker-*.json.exit"))
        if (! exitMark.withFileExtension ({}).existsAsFile() && ageOf (exitMark, now) > leftoverAgeMs)
            exitMark.deleteFile();
}
} // namespace

void TelemetryService::scanDeadSessions (const Timings& copied)
{
    if (scanStandInForTesting)
    {
        scanStandInForTesting();
        return;
    }
    std::string copiedFolder, ownMarker, ownLog;
    {
        const std::lock_guard<InheritingMutex> held (stateLock);
        copiedFolder = folder;
        ownMarker = markerFile;
        ownLog = logFile;
    }
    if (copiedFolder.empty())
        return;
    const juce::File telemetry (copiedFolder);
    removeLeftovers (telemetry, ownLog, clocks.wallMs());

    const auto markers = filesIn (telemetry, "marker-*.json");
    forgetVanishedMarkers (markers);
    int reports = 0;
    for (const auto& marker : markers)
    {
        if (threadShouldExit())
            return;
        if (marker.getFullPathName().toStdString() != ownMarker)
            scanMarker (marker, telemetry, copied, reports);
    }
}

void TelemetryService::forgetVanishedMarkers (const juce::Array<juce::File>& markers)
{
    std::set<std::string> present;
    for (const auto& marker : markers)
        present.insert (marker.getFileName().toStdString());
    for (auto seen = seenMarkers.begin(); seen != seenMarkers.end();)
        seen = present.count (seen->first) != 0 ? std::next (seen) : seenMarkers.erase (seen);
}

void TelemetryService::scanMarker (const juce::File& file, const juce::File& telemetry, const Timings& copied, int& reports)
{
    const auto path = file.getFullPathName().toStdString();
    const auto text = FolderFile::read (path, FolderFile::markerBytes);
    if (text.outcome == FolderFile::Outcome::missing)
        return;
    const auto now = clocks.wallMs();
    const auto marker = readMarker (text.bytes, now);
    if (marker.isVoid())
    {
        removeFile (path);
        return;
    }
    const auto name = file.getFileName().toStdString();
    const auto beatMs = markerInt64 (marker, "beatMs");
    const auto startMs = markerInt64 (marker, "startMs");
    const auto age = now - beatMs;
    if (age < copied.staleBeatMs)
        return;
    const auto logPath = markerLogPath (marker, name, telemetry.getFullPathName().toStdString());
    if (age > oldestMarkerMs)
    {
        removeMarkerFiles (path, logPath);
        return;
    }

    if (diag::isOwnProgram (markerText (marker, "hostPath")))
    {
        removeMarkerFiles (path, logPath);
        log ("D 0x0A42 2 0 " + std::to_string (ownProgram));
        return;
    }

    const bool crashSdk = isStandaloneMarker (marker) && OutsideNumber::toBool (marker.getProperty ("crashSdk", juce::var()), false);
    const auto sent = readSentRecords();
    FoundRecord record;
    std::int64_t crashTime = 0;
    if (beatMs > 0 && startMs > 0)
        crashTime = searchRecord (marker, telemetry, { startMs - windowBeforeStartMs, beatMs + windowAfterBeatMs },
                                  crashSdk, sent, now, record);
    if (threadShouldExit())
        return; // the search was cut short: what it found says nothing
    if (record.kind != FoundRecord::none)
        crashTime = record.timeMs;

    // Only a crash at (or after) the last heartbeat proves the session died then; without that
    // proof a long-silent heartbeat could still be a session that is merely stuck, or asleep.
    const bool weak = crashTime <= 0 || beatMs <= 0 || crashTime < beatMs - recordBeforeBeatMs;
    if (weak && ! hasStayedUnchanged (name, beatMs, age, copied))
        return;
    if (weak && record.kind == FoundRecord::none && hasLine (sent, sessionKey (name, startMs)))
    {
        if (age > leftoverAgeMs)
        {
            removeFile (path + ".exit");
            removeFile (path);
        }
        return;
    }

    // A dead session found after the third report is not taken: its marker waits for the next
    // scan, rather than being claimed and lost unreported.
    if (reports >= maxReportsPerScan)
        return;
    seenMarkers.erase (name);
    const auto claimed = path + ".claimed";
    if (! moveFileExclusive (path, claimed))
        return;
    const auto exitExists = FolderFile::isRegular (path + ".exit");
    const auto outcome = reportClaimed (marker, name, record, crashSdk, exitExists, logPath, reports);
    log ("D 0x0A42 " + std::to_string (weak ? 1 : 0) + " " + std::to_string (record.kind) + " " + std::to_string (outcome));
    // A reported dump goes, so that later scans do not read it again.
    if (outcome == reported && record.kind == FoundRecord::standaloneSdkMinidump)
        removeFile ((std::filesystem::path (telemetry.getSiblingFile ("SentryDB").getFullPathName().toStdString()) / "completed"
                     / std::filesystem::path (record.file).filename()).string());

    removeFile (claimed);
    removeFile (path + ".exit");
    if (! logPath.empty())
        removeFile (logPath);
}

std::int64_t TelemetryService::searchRecord (const juce::var& marker, const juce::File& telemetry, law::Window window,
                                             bool crashSdk, const std::string& sent, std::int64_t now, FoundRecord& record) const
{
    const StoppableCrashFiles files (*crashFiles, [this] { return threadShouldExit(); });
    if (! crashSdk)
    {
        rev::telem::findDeadSessionRecord (marker, window, sent, record, files);
        return 0;
    }
    const auto identity = readSessionIdentity (marker);
    const auto database = telemetry.getSiblingFile ("SentryDB");
    if (findCrashDatabaseDump (database, window, identity, sent, record, files))
        return 0;
    // A record of the general search stands in only when the crash reporter holds no dump of the
    // session at all (it may have sent one already) and the record is recent.
    FoundRecord general;
    if (! rev::telem::findDeadSessionRecord (marker, window, sent, general, files))
        return 0;
    if (! crashDatabaseHasSessionDump (database, window, identity, files) && general.timeMs > 0
        && now - general.timeMs < oldestGeneralRecordMs)
    {
        record = std::move (general);
        return 0;
    }
    return general.timeMs;
}

bool TelemetryService::hasStayedUnchanged (const std::string& markerName, std::int64_t beatMs, std::int64_t age,
                                           const Timings& copied)
{
    if (age < copied.staleUnverifiedMs)
        return false;
    const auto now = clocks.monotonicMs();
    // A full table takes no newcomer: the markers it watches are judged within a few scans and leave
    // it, and only then do the next ones start their watch. Making room for each newcomer would, with
    // more markers than places, push every marker out before its watch ends, in every scan.
    if (seenMarkers.size() >= maxSeenMarkers && seenMarkers.count (markerName) == 0)
        return false;
    auto& seen = seenMarkers[markerName];
    if (beatMs > 0 && seen.beatMs == beatMs && now - seen.firstSeenMs >= copied.unchangedBeatMs)
        return true;
    if (seen.beatMs != beatMs)
        seen = { beatMs, now };
    return false;
}

int TelemetryService::reportClaimed (const juce::var& marker, const std::string& markerName, FoundRecord& record,
                                     bool crashSdk, bool exitExists, const std::string& logPath, int& reports)
{
    if (record.kind != FoundRecord::none)
    {
        if (! reportCrashSession (marker, record, logPath))
            return writeFailed;
        if (! record.key.empty())
            recordSentKey (record.key);
        ++reports;
        return reported;
    }
    if (crashSdk)
        return noSdkRecord;
    const auto startMs = markerInt64 (marker, "startMs");
    if (startMs <= 0 || exitExists)
        return exitExists ? endedCleanly : tooShort;
    if (markerInt64 (marker, "beatMs") - startMs < shortestSessionMs)
        return tooShort;
    if (! reportUncleanSession (marker, logPath))
        return writeFailed;
    recordSentKey (sessionKey (markerName, startMs));
    ++reports;
    return reported;
}

bool TelemetryService::reportCrashSession (const juce::var& marker, FoundRecord& record, const std::string& logPath)
{
    const auto identity = newEventIdentity();
    json::Value event;
    buildCrashEvent (event, marker, record, identity.eventId, identity.timestamp, identity.os, identity.user);
    const auto logTail = readLogTailFile (logPath);
    finishDeadSessionEvent (event, marker, logTail);
    std::vector<Attachment> attachments;
    buildCrashAttachments (attachments, record, logTail);
    return writeEnvelope (identity.eventId, event, attachments, 1);
}

bool TelemetryService::reportUncleanSession (const juce::var& marker, const std::string& logPath)
{
    const auto identity = newEventIdentity();
    json::Value event;
    buildUncleanShutdownEvent (event, marker, identity.eventId, identity.timestamp, identity.os, identity.user);
    const auto logTail = readLogTailFile (logPath);
    finishDeadSessionEvent (event, marker, logTail);
    std::vector<Attachment> attachments;
    if (logTail.present)
    {
        attachments.emplace_back();
        makeLogAttachment (attachments.back(), logTail);
    }
    return writeEnvelope (identity.eventId, event, attachments, 1);
}

TelemetryService::EventIdentity TelemetryService::newEventIdentity()
{
    EventIdentity identity { newVersion4Id(), isoTimeText (clocks.wallMs()), {}, {} };
    const std::lock_guard<InheritingMutex> held (stateLock);
    identity.os = instance.os;
    identity.user = installId;
    return identity;
}

void TelemetryService::finishDeadSessionEvent (json::Value& event, const juce::var& marker, const LogTailFile& logTail)
{
    addSourceCommitTag (event, markerSourceCommit (marker));
    LogTailState state;
    inspectLogTail (state, marker, logTail);
    addLogTailFields (event, state);
    addBreadcrumbsFromLogFile (event, logTail);
}

std::string TelemetryService::sentRecordsPath()
{
    const std::lock_guard<InheritingMutex> held (stateLock);
    return folder.empty() ? std::string() : (std::filesystem::path (folder) / sentRecordsName).string();
}

std::string TelemetryService::readSentRecords()
{
    const auto list = sentRecordsPath();
    if (list.empty())
        return {};
    const platform::FileLock held (sentRecordsLock (list));
    return readListText (list);
}

void TelemetryService::writeSentRecords (const std::string& text)
{
    const auto list = sentRecordsPath();
    if (list.empty())
        return;
    const platform::FileLock held (sentRecordsLock (list));
    FolderFile::replace (list, text);
}

void TelemetryService::recordSentKey (const std::string& key)
{
    const auto list = sentRecordsPath();
    if (list.empty())
        return;
    const platform::FileLock held (sentRecordsLock (list));
    FolderFile::replace (list, appendSentRecord (readListText (list), key));
}

} // namespace rev::telem
