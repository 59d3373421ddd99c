// The service's dead-session scan, the list of what was reported, and the two reports it writes.
#include "telemetry/TelemetryService.h"

#include "app/OutsideNumber.h"
#include "platform/FileLock.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "telemetry/CrashAttachments.h"
#include "telemetry/CrashDatabase.h"
#include "telemetry/DeadSessionContext.h"
#include "telemetry/DeadSessionRecord.h"
#include "telemetry/ErrorReport.h"
#include "telemetry/Instance.h"
#include "telemetry/LogTailState.h"
#include "telemetry/SentRecords.h"
#include "telemetry/SessionIds.h"
#include "telemetry/StoppableCrashFiles.h"
#include "telemetry/TimeText.h"

#include <filesystem>
#include <optional>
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

using platform::OwnFolder;

std::string nameOf (const std::string& path)
{
    return std::filesystem::path (path).filename().string();
}

/** Removes a session's marker with its exit mark and its log tail (when it has one). */
void removeMarkerFiles (const OwnFolder& telemetry, const std::string& markerName, const std::string& logPath)
{
    telemetry.remove (markerName + ".exit");
    if (! logPath.empty())
        telemetry.remove (nameOf (logPath));
    telemetry.remove (markerName);
}

/** An entry's age; a time that cannot be read counts as 0, which makes the entry old. */
std::int64_t ageOf (const OwnFolder::Entry& entry, std::int64_t now)
{
    return now - std::max<std::int64_t> (0, entry.modifiedMs);
}

/** The entries of a folder's listing (folders aside) whose names match the wildcard `pattern`. */
std::vector<OwnFolder::Entry> entriesIn (const std::vector<OwnFolder::Entry>& entries, const char* pattern)
{
    std::vector<OwnFolder::Entry> found;
    for (const auto& entry : entries)
        if (entry.type != OwnFolder::Type::folder && juce::String (entry.name).matchesWildcard (pattern, false))
            found.push_back (entry);
    return found;
}

/** Whether a log tail's session has neither marker nor claim mark left in the folder. */
bool isOrphanedLog (const OwnFolder& telemetry, const std::string& name)
{
    if (name.size() < 9 || name.rfind ("log-", 0) != 0 || name.compare (name.size() - 4, 4, ".txt") != 0)
        return true;
    const auto marker = "marker-" + name.substr (4, name.size() - 8) + ".json";
    return ! telemetry.entry (marker) && ! telemetry.entry (marker + ".claimed");
}

/** The list's lock file beside it: one read-change-write of the list at a time, across processes.
    Taken in the folder itself, never in one a link stands in for. */
struct SentRecordsLock
{
    explicit SentRecordsLock (const std::string& listPath)
        : folder (OwnFolder::open (std::filesystem::path (listPath).parent_path().parent_path(),
                                   std::filesystem::path (listPath).parent_path().filename())),
          held (folder.descriptor(), nameOf (platform::ownpaths::sentRecordsLock.where))
    {
    }

    OwnFolder folder;
    platform::FileLock held;
};

/** The list as it is read now: its text (of a list longer than any this product writes, its newest
    whole lines), or nothing when it is there but could not be read now. */
std::optional<std::string> readListText (const OwnFolder& folder)
{
    const auto& rule = platform::ownpaths::sentRecords;
    auto list = folder.read (nameOf (rule.where), rule.rule, rule.longer);
    if (list.outcome == platform::OwnFile::Outcome::unavailable)
        return std::nullopt;
    if (list.cut)
    {
        const auto firstLineEnd = list.bytes.find ('\n');
        list.bytes.erase (0, firstLineEnd == std::string::npos ? firstLineEnd : firstLineEnd + 1);
    }
    return std::move (list.bytes);
}

void removeLeftovers (const OwnFolder& telemetry, const std::vector<OwnFolder::Entry>& entries, const std::string& ownLog,
                      std::int64_t now)
{
    for (const auto& claimed : entriesIn (entries, "*.claimed"))
        if (ageOf (claimed, now) > leftoverAgeMs)
            telemetry.remove (claimed.name);
    for (const auto& lock : entriesIn (entries, "marker-*.lock"))
        if (ageOf (lock, now) > lockFileAgeMs)
            telemetry.remove (lock.name);
    for (const auto& log : entriesIn (entries, "log-*.txt"))
        if (log.name != nameOf (ownLog) && isOrphanedLog (telemetry, log.name) && ageOf (log, now) > leftoverAgeMs)
            telemetry.remove (log.name);
    for (const auto& exitMark : entriesIn (entries, "marker-*.json.exit"))
        if (! telemetry.entry (exitMark.name.substr (0, exitMark.name.size() - 5)) && ageOf (exitMark, now) > leftoverAgeMs)
            telemetry.remove (exitMark.name);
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
    // The folder itself, never a link standing in for it: nothing of a folder elsewhere is judged or
    // removed.
    const std::filesystem::path telemetryPath (copiedFolder);
    const auto telemetry = OwnFolder::open (telemetryPath.parent_path(), telemetryPath.filename());
    if (! telemetry.isOpen())
        return;
    // One listing serves the whole scan: the leftovers removed first are never markers.
    const auto entries = telemetry.entries();
    removeLeftovers (telemetry, entries, ownLog, clocks.wallMs());

    std::vector<std::string> markers;
    for (auto& entry : entriesIn (entries, "marker-*.json"))
        markers.push_back (std::move (entry.name));
    forgetVanishedMarkers (markers);
    int reports = 0;
    for (const auto& marker : markers)
    {
        if (threadShouldExit())
            return;
        if (marker != nameOf (ownMarker))
            scanMarker (telemetry, marker, copied, reports);
    }
}

void TelemetryService::forgetVanishedMarkers (const std::vector<std::string>& markers)
{
    const std::set<std::string> present (markers.begin(), markers.end());
    for (auto seen = seenMarkers.begin(); seen != seenMarkers.end();)
        seen = present.count (seen->first) != 0 ? std::next (seen) : seenMarkers.erase (seen);
}

void TelemetryService::scanMarker (const OwnFolder& folder, const std::string& name, const Timings& copied, int& reports)
{
    const juce::File telemetry (juce::String (folder.path().string()));
    const auto text = folder.read (name, platform::ownpaths::marker.rule);
    // A marker that could not be read now may be a live session's: it stays for the next scan.
    if (text.outcome == platform::OwnFile::Outcome::absent || text.outcome == platform::OwnFile::Outcome::unavailable)
        return;
    const auto now = clocks.wallMs();
    const auto marker = readMarker (text.bytes, now);
    if (marker.isVoid())
    {
        folder.remove (name);
        return;
    }
    const auto beatMs = markerInt64 (marker, "beatMs");
    const auto startMs = markerInt64 (marker, "startMs");
    const auto age = now - beatMs;
    if (age < copied.staleBeatMs)
        return;
    const auto logPath = markerLogPath (marker, name, telemetry.getFullPathName().toStdString());
    if (age > oldestMarkerMs)
    {
        removeMarkerFiles (folder, name, logPath);
        return;
    }

    if (diag::isOwnProgram (markerText (marker, "hostPath")))
    {
        removeMarkerFiles (folder, name, logPath);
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
            folder.remove (name + ".exit");
            folder.remove (name);
        }
        return;
    }

    // A dead session found after the third report is not taken: its marker waits for the next
    // scan, rather than being claimed and lost unreported.
    if (reports >= maxReportsPerScan)
        return;
    seenMarkers.erase (name);
    const auto claimed = name + ".claimed";
    if (! folder.moveExclusive (name, claimed))
        return;
    const auto exitExists = folder.isRegular (name + ".exit");
    const auto outcome = reportClaimed (marker, name, record, crashSdk, exitExists, logPath, reports);
    log ("D 0x0A42 " + std::to_string (weak ? 1 : 0) + " " + std::to_string (record.kind) + " " + std::to_string (outcome));
    // A reported dump goes, so that later scans do not read it again.
    if (outcome == reported && record.kind == FoundRecord::standaloneSdkMinidump)
        OwnFolder::open (telemetry.getParentDirectory().getFullPathName().toStdString(), platform::ownpaths::crashCompleted.where)
            .remove (nameOf (record.file));

    folder.remove (claimed);
    folder.remove (name + ".exit");
    if (! logPath.empty())
        folder.remove (nameOf (logPath));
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
    return folder.empty() ? std::string() : (std::filesystem::path (folder) / nameOf (platform::ownpaths::sentRecords.where)).string();
}

std::string TelemetryService::readSentRecords()
{
    const auto list = sentRecordsPath();
    if (list.empty())
        return {};
    const SentRecordsLock held (list);
    return readListText (held.folder).value_or (std::string());
}

void TelemetryService::writeSentRecords (const std::string& text)
{
    const auto list = sentRecordsPath();
    if (list.empty())
        return;
    const SentRecordsLock held (list);
    held.folder.replace (nameOf (list), text);
}

void TelemetryService::recordSentKey (const std::string& key)
{
    const auto list = sentRecordsPath();
    if (list.empty())
        return;
    const SentRecordsLock held (list);
    // A list that could not be read now is kept as it is rather than replaced by this key alone.
    if (const auto text = readListText (held.folder))
        held.folder.replace (nameOf (list), appendSentRecord (*text, key));
}

} // namespace rev::telem
