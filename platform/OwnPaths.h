#pragma once

#include "platform/OwnPath.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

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

// The settings folder. Users link these files (to keep them with their other settings), so a link
// to a regular file is followed; a write replaces the name and never writes through it.
inline constexpr OwnPath settingsFile { "settings file", Base::settingsFolder, "Sonavel.settings", Kind::file, { 8 * mib, Links::toRegularFile } };
inline constexpr OwnPath settingsLock { "settings lock", Base::settingsFolder, "Sonavel.settings.lock", Kind::lockFile };
inline constexpr OwnPath frameSettingsFile { "frame settings file", Base::settingsFolder, "Standalone.settings", Kind::file, { 8 * mib, Links::toRegularFile } };
inline constexpr OwnPath frameSettingsLock { "frame settings lock", Base::settingsFolder, "Standalone.settings.lock", Kind::lockFile };
inline constexpr OwnPath sharedFrameSettings { "machine-wide frame settings", Base::machineFolder, "Standalone.settings", Kind::file, { 8 * mib, Links::toRegularFile } };

// Where the desktop is, in the user's own settings (a link is followed: users link such files).
inline constexpr OwnPath userDirs { "user folders file", Base::userConfig, "user-dirs.dirs", Kind::file, { 64 * kib, Links::toRegularFile } };

// The diagnostic log, on the desktop while the user keeps a folder "sonavel" there.
inline constexpr OwnPath logFolder { "log folder", Base::desktopFolder, "sonavel", Kind::folder };
inline constexpr OwnPath logFile { "diagnostic log", Base::desktopFolder, "sonavel/sonavel.log", Kind::appendedFile, { 10 * mib } };
inline constexpr OwnPath oldLogFile { "rotated diagnostic log", Base::desktopFolder, "sonavel/sonavel.log.old", Kind::mark };

// The telemetry folder.
inline constexpr OwnPath telemetryFolder { "telemetry folder", Base::supportFolder, "telemetry", Kind::folder };
inline constexpr OwnPath marker { "session marker", Base::supportFolder, "telemetry/marker-*.json", Kind::file, { 64 * kib } };
inline constexpr OwnPath exitMark { "exit mark", Base::supportFolder, "telemetry/marker-*.json.exit", Kind::mark };
inline constexpr OwnPath claimMark { "claimed marker", Base::supportFolder, "telemetry/marker-*.json.claimed", Kind::mark };
inline constexpr OwnPath logTail { "log tail", Base::supportFolder, "telemetry/log-*.txt", Kind::file, { 640 * kib }, Longer::head };
inline constexpr OwnPath installId { "install id", Base::supportFolder, "telemetry/install-id", Kind::file, { 4 * kib } };
inline constexpr OwnPath sentRecords { "sent records", Base::supportFolder, "telemetry/sent-records.txt", Kind::file, { 128 * kib }, Longer::end };
inline constexpr OwnPath sentRecordsLock { "sent-records lock", Base::supportFolder, "telemetry/sent-records.lock", Kind::lockFile };
inline constexpr OwnPath outbox { "outbox", Base::supportFolder, "telemetry/outbox", Kind::folder };
inline constexpr OwnPath envelope { "envelope", Base::supportFolder, "telemetry/outbox/*.env", Kind::file, { 64 * mib } };

// The crash reporter's database.
inline constexpr OwnPath crashDatabase { "crash database", Base::supportFolder, "SentryDB", Kind::folder };
inline constexpr OwnPath crashCompleted { "crash database's completed", Base::supportFolder, "SentryDB/completed", Kind::folder };
inline constexpr OwnPath crashDump { "crash dump", Base::supportFolder, "SentryDB/completed/*.dmp", Kind::file, { 20 * mib } };
inline constexpr OwnPath crashPending { "crash database's pending", Base::supportFolder, "SentryDB/pending", Kind::folder };
inline constexpr OwnPath pendingEnvelope { "pending envelope", Base::supportFolder, "SentryDB/pending/*.env", Kind::file, { 64 * mib } };

// The rest of the support folder.
inline constexpr OwnPath roomPresets { "room presets folder", Base::supportFolder, "Room Presets", Kind::folder };
inline constexpr OwnPath roomPreset { "room preset", Base::supportFolder, "Room Presets/*.sonavelroom", Kind::file, { 1 * mib } };
inline constexpr OwnPath eqPresets { "EQ presets folder", Base::supportFolder, "EQ Presets", Kind::folder };
inline constexpr OwnPath eqPreset { "EQ preset", Base::supportFolder, "EQ Presets/*.sonaveleq", Kind::file, { 1 * mib } };
inline constexpr OwnPath tuningProfile { "real-time tuning profile", Base::supportFolder, "rt_perf.profile", Kind::file, { 4 * kib } };
inline constexpr OwnPath oldLogsFolder { "old logs folder", Base::supportFolder, "Logs", Kind::folder };

// The analysis cache: one folder per source or take ("*"), whose files the engine and the
// application write.
inline constexpr OwnPath analysisFolder { "analysis folder", Base::cacheRoot, "*", Kind::folder };
inline constexpr OwnPath sourceAudio { "analysed audio", Base::cacheRoot, "*/source.wav", Kind::streamedFile, { audioBytes } };
inline constexpr OwnPath partAudio { "part audio", Base::cacheRoot, "*/dry_*.wav", Kind::streamedFile, { audioBytes } };
inline constexpr OwnPath resultMeta { "analysis result", Base::cacheRoot, "*/meta.json", Kind::file, { 4 * mib } };
inline constexpr OwnPath decayCache { "decay cache", Base::cacheRoot, "*/decaytrack.json", Kind::file, { 16 * mib } };
inline constexpr OwnPath engineLog { "engine log", Base::cacheRoot, "*/engine.log", Kind::appendedFile };

// The cache root's own folders: "Tracks", where each desktop copy ("app-" and an identifier) and each
// plug-in instance (the bare identifier) keeps its track folder of songs and takes, and the owner
// locks, each beside the folder it stands for. Listed, sized, locked and removed from the root down,
// never through a link.
inline constexpr OwnPath tracksFolder { "tracks folder", Base::cacheRoot, "Tracks", Kind::folder };
inline constexpr OwnPath trackFolder { "track folder", Base::cacheRoot, "Tracks/*", Kind::folder };
inline constexpr OwnPath copysTrackFolder { "desktop copy's track folder", Base::cacheRoot, "Tracks/app-*", Kind::folder };
inline constexpr OwnPath trackAnalysisFolder { "analysis folder in a track folder", Base::cacheRoot, "Tracks/*/*", Kind::folder };
// A folder made directly in the root (a plug-in's import, a host clip's copy or stretch, "Tracks")
// carries this mark from its making: the root may be a folder of the user's, and only the mark tells
// such a folder of the program's from one of theirs (platform/CacheLayout.h).
inline constexpr OwnPath itemMark { "own analysis folder's mark", Base::cacheRoot, "*/.sonavel-folder", Kind::mark };
inline constexpr OwnPath ownerLock { "owner lock", Base::cacheRoot, "sonavel-*.lock", Kind::lockFile };
inline constexpr OwnPath trackOwnerLock { "track folder's owner lock", Base::cacheRoot, "Tracks/sonavel-*.lock", Kind::lockFile };
inline constexpr OwnPath copysOwnerLock { "desktop copy's owner lock", Base::cacheRoot, "Tracks/sonavel-app-*.lock", Kind::lockFile };

// The machine-wide folder: what the installer put there (a link to a regular file is followed, as
// a package may link its files).
inline constexpr OwnPath model { "network model", Base::machineFolder, "Models/*.vxm", Kind::streamedFile, { audioBytes, Links::toRegularFile } };
inline constexpr OwnPath roomPack { "room pack", Base::machineFolder, "Rooms/rooms.vxm", Kind::streamedFile, { audioBytes, Links::toRegularFile } };

// What the user hands the program: opened as the user chose (a link to a regular file is followed),
// but never waiting on a FIFO and never a device.
inline constexpr OwnPath importedSong { "song to import", Base::chosenByUser, "*.wav", Kind::streamedFile, { audioBytes, Links::toRegularFile } };
inline constexpr OwnPath importedRoom { "room file to import", Base::chosenByUser, "*.wav", Kind::streamedFile, { audioBytes, Links::toRegularFile } };

/** All of the above. */
std::span<const OwnPath* const> allOwnPaths();

/** The folder a base stands for, as the program finds it now (cacheRoot: the default root;
    chosenByUser: the home folder). */
std::filesystem::path baseFolder (Base base);

/** The path of `path` with each "*" replaced by `fill`. */
std::filesystem::path resolve (const OwnPath& path, const std::string& fill);

/** How old a side file or an old file must be before the next start takes it for a crash's leftover:
    no running copy writes one for anywhere near as long. */
inline constexpr std::int64_t leftoverAgeMs = 3'600'000;

/** Removes what writes stopped by a crash left (OwnFolder::removeLeftovers) in the program's own
    folders: the settings and support folders, every folder of the list below them, and the
    program's own analysis folders of `cacheRoot` (the root in use; cachelayout::forEachItem), never
    a folder of the user's that lies there. Each folder is opened as itself, never through a link.
    Returns how many files went. */
int removeLeftovers (const std::filesystem::path& cacheRoot, std::int64_t nowMs);

} // namespace rev::platform::ownpaths
