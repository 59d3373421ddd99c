#pragma once

#include "platform/OwnFolder.h"
#include "platform/OwnPath.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

/** Every path the program opens under its own folders, with its kind, budget and link policy, and
    the files users hand it. The code that opens a path takes its name and rule from here, and the
    table test of the hostile names walks allOwnPaths(), so that a path added here is tested at once
    and a reader cannot keep a rule of its own. */
namespace rev::platform::ownpaths
{

using Base = OwnPath::Base;
using Kind = OwnPath::Kind;
using Links = OwnFile::Links;
using Longer = OwnFile::Longer;

inline constexpr std::int64_t kib = 1024;
inline constexpr std::int64_t mib = 1024 * kib;
/** Audio: far above the longest recording the program keeps (48 hours). */
inline constexpr std::int64_t audioBytes = std::int64_t { 1 } << 40;

/** The list: every path once. It is the one definition of the paths; the names below are
    references into it, looked up when the program is compiled, so that no path can be named
    without standing on the list (and in every check that walks it). */
inline constexpr OwnPath all[] {
    // The settings folder. Users link these files (to keep them with their other settings), so a link
    // to a regular file is followed; a write replaces the name and never writes through it.
    { "settings file", Base::settingsFolder, "Sonavel.settings", Kind::file, { 8 * mib, Links::toRegularFile } },
    { "settings lock", Base::settingsFolder, "Sonavel.settings.lock", Kind::lockFile },
    { "frame settings file", Base::settingsFolder, "Standalone.settings", Kind::file, { 8 * mib, Links::toRegularFile } },
    { "frame settings lock", Base::settingsFolder, "Standalone.settings.lock", Kind::lockFile },
    { "machine-wide frame settings", Base::machineFolder, "Standalone.settings", Kind::file, { 8 * mib, Links::toRegularFile } },

    // Where the desktop is, in the user's own settings (a link is followed: users link such files).
    { "user folders file", Base::userConfig, "user-dirs.dirs", Kind::file, { 64 * kib, Links::toRegularFile } },

    // The diagnostic log, on the desktop while the user keeps a folder "sonavel" there.
    { "log folder", Base::desktopFolder, "sonavel", Kind::folder },
    { "diagnostic log", Base::desktopFolder, "sonavel/sonavel.log", Kind::appendedFile, { 10 * mib } },
    { "rotated diagnostic log", Base::desktopFolder, "sonavel/sonavel.log.old", Kind::mark },

    // The telemetry folder.
    { "telemetry folder", Base::supportFolder, "telemetry", Kind::folder },
    { "session marker", Base::supportFolder, "telemetry/marker-*.json", Kind::file, { 64 * kib } },
    { "exit mark", Base::supportFolder, "telemetry/marker-*.json.exit", Kind::mark },
    { "claimed marker", Base::supportFolder, "telemetry/marker-*.json.claimed", Kind::mark },
    { "log tail", Base::supportFolder, "telemetry/log-*.txt", Kind::file, { 640 * kib }, Longer::head },
    { "install id", Base::supportFolder, "telemetry/install-id", Kind::file, { 4 * kib } },
    { "sent records", Base::supportFolder, "telemetry/sent-records.txt", Kind::file, { 128 * kib }, Longer::end },
    { "sent-records lock", Base::supportFolder, "telemetry/sent-records.lock", Kind::lockFile },
    { "outbox", Base::supportFolder, "telemetry/outbox", Kind::folder },
    { "envelope", Base::supportFolder, "telemetry/outbox/*.env", Kind::file, { 64 * mib } },

    // The crash reporter's database.
    { "crash database", Base::supportFolder, "SentryDB", Kind::folder },
    { "crash database's completed", Base::supportFolder, "SentryDB/completed", Kind::folder },
    { "crash dump", Base::supportFolder, "SentryDB/completed/*.dmp", Kind::file, { 20 * mib } },
    { "crash database's pending", Base::supportFolder, "SentryDB/pending", Kind::folder },
    { "pending envelope", Base::supportFolder, "SentryDB/pending/*.env", Kind::file, { 64 * mib } },

    // The rest of the support folder.
    { "room presets folder", Base::supportFolder, "Room Presets", Kind::folder },
    { "room preset", Base::supportFolder, "Room Presets/*.sonavelroom", Kind::file, { 1 * mib } },
    { "EQ presets folder", Base::supportFolder, "EQ Presets", Kind::folder },
    { "EQ preset", Base::supportFolder, "EQ Presets/*.sonaveleq", Kind::file, { 1 * mib } },
    { "real-time tuning profile", Base::supportFolder, "rt_perf.profile", Kind::file, { 4 * kib } },
    { "real-time tuning lock", Base::supportFolder, "SonavelLiveTuning", Kind::lockFile },
    { "old logs folder", Base::supportFolder, "Logs", Kind::folder },

    // The analysis cache: one folder per source or take ("*"), whose files the engine and the
    // application write.
    { "analysis folder", Base::cacheRoot, "*", Kind::folder },
    { "analysed audio", Base::cacheRoot, "*/source.wav", Kind::streamedFile, { audioBytes } },
    { "part audio", Base::cacheRoot, "*/dry_*.wav", Kind::streamedFile, { audioBytes } },
    { "part room audio", Base::cacheRoot, "*/room_*.wav", Kind::streamedFile, { audioBytes } },
    { "rest audio", Base::cacheRoot, "*/rest.wav", Kind::streamedFile, { audioBytes } },
    { "analysis result", Base::cacheRoot, "*/meta.json", Kind::file, { 4 * mib } },
    { "decay cache", Base::cacheRoot, "*/decaytrack.json", Kind::file, { 16 * mib } },
    { "engine log", Base::cacheRoot, "*/engine.log", Kind::appendedFile },
    { "first engine log", Base::cacheRoot, "*/engine.first.log", Kind::appendedFile },

    // The cache root's own folders: "Tracks", where each desktop copy ("app-" and an identifier) and each
    // plug-in instance (the bare identifier) keeps its track folder of songs and takes, and the owner
    // locks, each beside the folder it stands for. Listed, sized, locked and removed from the root down,
    // never through a link.
    { "tracks folder", Base::cacheRoot, "Tracks", Kind::folder },
    { "track folder", Base::cacheRoot, "Tracks/*", Kind::folder },
    { "desktop copy's track folder", Base::cacheRoot, "Tracks/app-*", Kind::folder },
    { "analysis folder in a track folder", Base::cacheRoot, "Tracks/*/*", Kind::folder },
    // A folder made directly in the root (a plug-in's import, a host clip's copy or stretch, "Tracks")
    // carries this mark from its making: the root may be a folder of the user's, and only the mark tells
    // such a folder of the program's from one of theirs (platform/CacheLayout.h).
    { "own analysis folder's mark", Base::cacheRoot, "*/.sonavel-folder", Kind::mark },
    { "owner lock", Base::cacheRoot, "sonavel-*.lock", Kind::lockFile },
    { "track folder's owner lock", Base::cacheRoot, "Tracks/sonavel-*.lock", Kind::lockFile },
    { "desktop copy's owner lock", Base::cacheRoot, "Tracks/sonavel-app-*.lock", Kind::lockFile },

    // Beside the cache root in the user's own cache folder (never the shared /tmp, where names could
    // be taken or watched by other users): the owner-only folder of the files an import decodes
    // through, each made new under a name of its own and removed once opened.
    { "decode folder", Base::cacheFolder, "Temp", Kind::folder },
    { "decode file", Base::cacheFolder, "Temp/sonavel-decode-*.m4a", Kind::streamedFile, { audioBytes } },

    // The machine-wide folder: what the installer put there (a link to a regular file is followed, as
    // a package may link its files).
    { "network model", Base::machineFolder, "Models/*.vxm", Kind::streamedFile, { audioBytes, Links::toRegularFile } },
    { "room pack", Base::machineFolder, "Rooms/rooms.vxm", Kind::streamedFile, { audioBytes, Links::toRegularFile } },

    // What the user hands the program: opened as the user chose (a link to a regular file is followed),
    // but never waiting on a FIFO and never a device.
    { "song to import", Base::chosenByUser, "*.wav", Kind::streamedFile, { audioBytes, Links::toRegularFile } },
    { "room file to import", Base::chosenByUser, "*.wav", Kind::streamedFile, { audioBytes, Links::toRegularFile } },
};

/** The entry of the list called `name`; a name not on the list does not compile. */
consteval const OwnPath& listed (std::string_view name)
{
    for (const auto& path : all)
        if (std::string_view (path.name) == name)
            return path;
    throw "not on the list of own paths";
}

inline constexpr const OwnPath& settingsFile = listed ("settings file");
inline constexpr const OwnPath& settingsLock = listed ("settings lock");
inline constexpr const OwnPath& frameSettingsFile = listed ("frame settings file");
inline constexpr const OwnPath& frameSettingsLock = listed ("frame settings lock");
inline constexpr const OwnPath& sharedFrameSettings = listed ("machine-wide frame settings");
inline constexpr const OwnPath& userDirs = listed ("user folders file");
inline constexpr const OwnPath& logFolder = listed ("log folder");
inline constexpr const OwnPath& logFile = listed ("diagnostic log");
inline constexpr const OwnPath& oldLogFile = listed ("rotated diagnostic log");
inline constexpr const OwnPath& telemetryFolder = listed ("telemetry folder");
inline constexpr const OwnPath& marker = listed ("session marker");
inline constexpr const OwnPath& exitMark = listed ("exit mark");
inline constexpr const OwnPath& claimMark = listed ("claimed marker");
inline constexpr const OwnPath& logTail = listed ("log tail");
inline constexpr const OwnPath& installId = listed ("install id");
inline constexpr const OwnPath& sentRecords = listed ("sent records");
inline constexpr const OwnPath& sentRecordsLock = listed ("sent-records lock");
inline constexpr const OwnPath& outbox = listed ("outbox");
inline constexpr const OwnPath& envelope = listed ("envelope");
inline constexpr const OwnPath& crashDatabase = listed ("crash database");
inline constexpr const OwnPath& crashCompleted = listed ("crash database's completed");
inline constexpr const OwnPath& crashDump = listed ("crash dump");
inline constexpr const OwnPath& crashPending = listed ("crash database's pending");
inline constexpr const OwnPath& pendingEnvelope = listed ("pending envelope");
inline constexpr const OwnPath& roomPresets = listed ("room presets folder");
inline constexpr const OwnPath& roomPreset = listed ("room preset");
inline constexpr const OwnPath& eqPresets = listed ("EQ presets folder");
inline constexpr const OwnPath& eqPreset = listed ("EQ preset");
inline constexpr const OwnPath& tuningProfile = listed ("real-time tuning profile");
inline constexpr const OwnPath& tuningLock = listed ("real-time tuning lock");
inline constexpr const OwnPath& oldLogsFolder = listed ("old logs folder");
inline constexpr const OwnPath& analysisFolder = listed ("analysis folder");
inline constexpr const OwnPath& sourceAudio = listed ("analysed audio");
inline constexpr const OwnPath& partAudio = listed ("part audio");
inline constexpr const OwnPath& roomAudio = listed ("part room audio");
inline constexpr const OwnPath& restAudio = listed ("rest audio");
inline constexpr const OwnPath& resultMeta = listed ("analysis result");
inline constexpr const OwnPath& decayCache = listed ("decay cache");
inline constexpr const OwnPath& engineLog = listed ("engine log");
inline constexpr const OwnPath& firstEngineLog = listed ("first engine log");
inline constexpr const OwnPath& tracksFolder = listed ("tracks folder");
inline constexpr const OwnPath& trackFolder = listed ("track folder");
inline constexpr const OwnPath& copysTrackFolder = listed ("desktop copy's track folder");
inline constexpr const OwnPath& trackAnalysisFolder = listed ("analysis folder in a track folder");
inline constexpr const OwnPath& itemMark = listed ("own analysis folder's mark");
inline constexpr const OwnPath& ownerLock = listed ("owner lock");
inline constexpr const OwnPath& trackOwnerLock = listed ("track folder's owner lock");
inline constexpr const OwnPath& copysOwnerLock = listed ("desktop copy's owner lock");
inline constexpr const OwnPath& decodeFolder = listed ("decode folder");
inline constexpr const OwnPath& decodeFile = listed ("decode file");
inline constexpr const OwnPath& model = listed ("network model");
inline constexpr const OwnPath& roomPack = listed ("room pack");
inline constexpr const OwnPath& importedSong = listed ("song to import");
inline constexpr const OwnPath& importedRoom = listed ("room file to import");

/** The whole list. */
std::span<const OwnPath> allOwnPaths();

/** The folder a base stands for, as the program finds it now (cacheRoot: the default root;
    chosenByUser: the home folder). */
std::filesystem::path baseFolder (Base base);

/** The path of `path` with each "*" replaced by `fill`. */
std::filesystem::path resolve (const OwnPath& path, const std::string& fill);

/** The last component of `path` with each "*" replaced by `fill`: the name its folder holds it by. */
std::string nameOf (const OwnPath& path, const std::string& fill = {});

enum class Make { no, yes };

/** The folder of the entry `folder` (a fixed path, no "*"), opened from its base down by the list's
    link rule (OwnFolder::open); with Make::yes what is missing is made, the folder itself with `mode`
    (less the umask). */
OwnFolder openFolder (const OwnPath& folder, Make make = Make::no, unsigned mode = 0777);

/** How old a side file or an old file must be before the next start takes it for a crash's leftover:
    no running copy writes one for anywhere near as long. */
inline constexpr std::int64_t leftoverAgeMs = 3'600'000;

/** Removes what writes stopped by a crash left (OwnFolder::removeLeftovers) in the program's own
    folders: the settings and support folders, every folder of the list below them, and the
    program's own analysis folders of `cacheRoot` (the root in use; cachelayout::forEachItem), never
    a folder of the user's that lies there, and none whose owner lives in any process (each is
    cleaned while its owner lock is held alone, cachelayout::whileItemUnowned). Each folder is
    opened as itself, never through a link. Returns how many files went. */
int removeLeftovers (const std::filesystem::path& cacheRoot, std::int64_t nowMs);

} // namespace rev::platform::ownpaths
