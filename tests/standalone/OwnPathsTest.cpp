// Every path on the program's list of its own paths, with something hostile planted under it: the
// program's own use of that path (the settings, the log, the telemetry service, the crash reporter,
// the presets, the analysis folders, the imports) runs in a child whose address space may grow by
// little and that is ended if it hangs; nothing of the user's is changed or deleted, and where the
// path's links are followed a valid file linked in is still read. The list drives the table: a path
// added to it without a use here fails the test.

#include "analysis/AnalysisCache.h"
#include "analysis/AnalysisJob.h"
#include "analysis/CacheFolderLocks.h"
#include "analysis/AudioImport.h"
#include "analysis/EngineSpeed.h"
#include "analysis/ffmpeg/FfmpegAudioFormat.h"
#include "app/DiagnosticLog.h"
#include "app/SettingsFile.h"
#include "live/RealtimeDereverb.h"
#include "live/RtModel.h"
#include "platform/Folders.h"
#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"
#include "platform/ProgramSearch.h"
#include "processor/StartupCleanup.h"
#include "rooms/EqPreset.h"
#include "rooms/IrLibrary.h"
#include "rooms/RoomPreset.h"
#include "rvb/model/ModelFile.h"
#include "rvb/rooms/Pack.h"
#include "session/DecayTracker.h"
#include "session/Session.h"
#include "session/SessionFiles.h"
#include "session/StemSource.h"
#include "standalone/FrameSettingsFile.h"
#include "telemetry/CrashFiles.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/SessionIds.h"
#include "telemetry/TelemetryService.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/FolderState.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "ui/views/panels/CacheItems.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
namespace own = rev::platform::ownpaths;
using rev::platform::OwnPath;

/** What stands under the path. */
enum class Hostile
{
    fifo,
    deviceLink,        // a link to /dev/zero
    usersFileLink,     // a link to a file of the user's
    usersFolderLink,   // a link to a folder of the user's
    pastBudget,        // a sparse file one byte past the budget (1 GiB where the path has none)
    unreadable,        // there, but no open of it succeeds (EACCES)
    validLink          // a link to a valid file of the user's, where links are followed
};

const char* nameOf (Hostile h)
{
    switch (h)
    {
        case Hostile::fifo: return "a FIFO";
        case Hostile::deviceLink: return "a link to /dev/zero";
        case Hostile::usersFileLink: return "a link to a file of the user's";
        case Hostile::usersFolderLink: return "a link to a folder of the user's";
        case Hostile::pastBudget: return "a sparse file past the budget";
        case Hostile::unreadable: return "an unreadable file";
        case Hostile::validLink: return "a link to a valid file";
    }
    return "";
}

/** The "*" of every listed path is filled with this: a part's key, so that "*\/dry_*.wav" names
    the dry file of the part "vocals" in the result folder "vocals". */
const std::string fill = "vocals";

void writeText (const fs::path& file, const std::string& text)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file, std::ios::binary) << text;
}

std::string settingsDocument (const std::string& key, const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n  <VALUE name=\"" + key + "\" val=\"" + value
           + "\"/>\r\n</PROPERTIES>\r\n";
}

/** A fresh home, desktop, support, settings, cache and machine-wide folder, and the user's own
    folder with a file and a folder the program must never read, change or delete. */
struct Plot
{
    testsupport::TemporaryFolder root;
    testsupport::ScopedEnvironment environment;
    fs::path users = fs::path (root.path()) / "users";
    fs::path usersFile = users / "notes.txt";
    fs::path usersFolder = users / "folder";

    Plot()
    {
        testsupport::pointFoldersAt (root.path(), environment);
        writeText (usersFile, "the user's own text\n");
        writeText (usersFolder / ".env", "SECRET=1\n");
        writeText (usersFolder / "production.env", "SECRET=2\n");
        writeText (usersFolder / "old.tmp", "the user's\n");
        writeText (usersFolder / "a.sending", "the user's\n");
        writeText (usersFolder / "Sonavel ARA.log", "the user's\n");
        writeText (usersFolder / "meta.json", "{\"timing\": {}}\n");
        for (const auto& entry : fs::recursive_directory_iterator (users))
            setOld (entry.path());
    }

    /** Two days old: older than any leftover the program removes. */
    static void setOld (const fs::path& path)
    {
        const timespec times[2] = { { 0, UTIME_OMIT }, { ::time (nullptr) - 2 * 86400, 0 } };
        ::utimensat (AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    fs::path telemetry() const { return rev::platform::userSupportFolder() / "telemetry"; }
    fs::path cacheRoot() const { return rev::platform::defaultCacheFolder(); }
    fs::path resultFolder() const { return cacheRoot() / fill; }
};

/** The program's use of one path: what must stand beside it, what the program does with it (in the
    child; false when it went wrong), and for paths whose links are followed, a valid file of their
    kind and whether the program took it in. */
struct Use
{
    std::function<void (const Plot&)> prepare = [] (const Plot&) {};
    std::function<bool (const Plot&)> run;
    std::function<void (const fs::path&)> writeValid {};
    std::function<bool (const Plot&)> readValid {};
};

// ---- The program's uses ------------------------------------------------------------------------

bool useSettings (const Plot&)
{
    rev::SettingsFile settings (rev::SettingsFile::defaultFile());
    (void) settings.getValue ("cacheFolder");
    settings.setValue ("windowScale", "1.5");
    (void) settings.readBoolFromFile ("sendDiagnostics", false);
    return true;
}

bool useFrameSettings (const Plot&)
{
    rev::FrameSettingsFile frame (rev::FrameSettingsFile::defaultUserFile(), rev::FrameSettingsFile::defaultSharedFile());
    (void) frame.getValue ("audioSetup");
    frame.setValue ("windowX", 5);
    frame.reload();
    frame.save();
    return true;
}

bool useLog (const Plot&)
{
    rev::diag::resetFileLoggingForTesting();
    rev::diag::log ("a line of the program's");
    rev::diag::log (std::string (200, 'x'));
    rev::diag::resetFileLoggingForTesting();
    return true;
}

/** Where the desktop is, and a log line that looks for it there. */
bool useUserDirs (const Plot& plot)
{
    ::unsetenv ("XDG_DESKTOP_DIR");
    (void) rev::platform::desktopFolder();
    return useLog (plot);
}

void prepareLogFolder (const Plot&)
{
    fs::create_directories (rev::platform::desktopFolder() / "sonavel");
}

void prepareLargeLog (const Plot& plot)
{
    prepareLogFolder (plot);
    const auto log = rev::platform::desktopFolder() / "sonavel" / "sonavel.log";
    writeText (log, "");
    fs::resize_file (log, rev::diag::logFileSizeLimit + 1);
}

/** A telemetry folder that holds another session's marker and log tail and a waiting envelope. */
void prepareTelemetry (const Plot& plot)
{
    const auto folder = plot.telemetry();
    const auto marker = "{\"hostPath\": \"/usr/bin/ardour\", \"host\": \"Ardour\", \"format\": \"LV2\", \"version\": \"1.01\", "
                        "\"startMs\": 1700000000000, \"beatMs\": 1700000600000, \"logFile\": \""
                        + (folder / "log-old.txt").string() + "\", \"crashSdk\": false}";
    if (! fs::exists (fs::symlink_status (folder)))
    {
        writeText (folder / "marker-old.json", marker);
        writeText (folder / "log-old.txt", "2023-11-14 22:13:20.000  a line\r\n");
        writeText (folder / "outbox" / "1700000000000-0123456789abcdef0123456789abcdef.0.env", "{}\n{\"type\":\"event\"}\n{}\n");
    }
}

bool telemetryPass (const Plot& plot)
{
    auto service = std::make_shared<rev::telem::TelemetryService>();
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
        service->folder = plot.telemetry().string();
        service->instance.os = "Linux";
        service->ingest.host = "ingest.example.org";
        service->transport = [] (const juce::String&, const juce::String&, const juce::MemoryBlock&) { return 503; };
    }
    service->startSession();
    service->scanDeadSessions (service->timings);
    service->sendOutbox (service->timings);
    service->recordSentKey ("a key");
    (void) service->readSentRecords();
    (void) rev::telem::loadInstallId (plot.telemetry().string());
    return true;
}

bool crashReporterPass (const Plot& plot)
{
    rev::telem::CrashReporter::Options options;
    options.databasePath = (rev::platform::userSupportFolder() / "SentryDB").string();
    options.attachmentPath = (plot.telemetry() / "log-x.txt").string();
    auto& reporter = rev::telem::CrashReporter::shared();
    reporter.start (options);
    reporter.captureMessage ("error", "sonavel", "a message", {}, {});
    const auto& files = rev::telem::CrashFiles::disk();
    for (const auto& dump : files.list (fs::path (options.databasePath) / "completed", ".dmp"))
    {
        std::string bytes;
        files.load (dump, own::crashDump.rule.maxBytes, bytes);
    }
    telemetryPass (plot);
    reporter.close();
    return true;
}

bool usePresets (const Plot&)
{
    rev::reloadRoomPresets();
    (void) rev::roomPresets();
    rev::RoomPreset preset;
    preset.name = "Mine";
    preset.room = "Halls/Studio Hall";
    rev::writeRoomPreset (preset);
    rev::renameRoomPreset ("Mine", "Mine too");
    (void) rev::userEqPresets (true);
    rev::saveEqPreset ("Mine", rev::Eq {});
    (void) rev::userEqPresets (true);
    return true;
}

/** The Live de-reverb measures its worker count (one process of the user at a time, under the
    lock) with a small live model made by the project's maker. */
bool useTuning (const Plot& plot)
{
    const auto model = fs::path (plot.root.path()) / "rt.vxm";
    testsupport::runProgram (SONAVEL_MODELMAKER, { "--kind", "live", "--width", "16", "--heads", "2", "--layers", "1", "--ffn", "1",
                                                   "--bin-features", "4", "--condition-width", "4", "--bands", "2049",
                                                   "--out", model.string() });
    const auto dereverb = rev::RealtimeDereverb::create();
    try
    {
        rev::buildRtModel (*dereverb->model, rvb::loadModel (model.string()));
    }
    catch (const std::exception&)
    {
        return false;
    }
    dereverb->modelReady = true;
    dereverb->tuningEnvironment.physicalCores = 1;
    if (! dereverb->prepare (512, 44100))
        return false;
    dereverb->stop();
    std::atomic<double> now { 0.0 };
    dereverb->tuningEnvironment.clockMs = [&now] { return now = now + 1.0; };
    // Stopped, the measuring ends as soon as it starts; that it started (a time noted) or found the
    // lock held (3) shows the tuning came to the lock.
    dereverb->tuneOutcome = 0;
    dereverb->tuneMillis = -1;
    dereverb->tuningEnvironment.physicalCores = 6;
    dereverb->tune();
    return dereverb->tuneOutcome.load() == 3 || dereverb->tuneMillis.load() >= 0;
}

bool useTuningProfile (const Plot&)
{
    const auto dereverb = rev::RealtimeDereverb::create();
    rev::RealtimeDereverb::Profile profile;
    (void) dereverb->readProfile (profile);
    return true;
}

/** A whole result folder of one part, as the engine leaves it. */
void prepareResult (const Plot& plot)
{
    if (fs::exists (fs::symlink_status (plot.resultFolder())))
        return;
    testsupport::ResultFolder (plot.resultFolder().string()).source (44100, 4410).part ("vocals", 44100, 4410).rest (44100, 4410)
        .meta ("{\"mode\": \"mix\", \"stems\": {\"vocals\": {\"t60\": 0.5}}, \"timing\": {\"seconds\": 2, \"audioSeconds\": 1}}");
}

bool useResults (const Plot& plot)
{
    const juce::File folder (plot.resultFolder().string());
    juce::String error;
    if (auto source = rev::StemSource::loadResults (folder, error))
    {
        rev::DecayTracker tracker;
        tracker.start();
        tracker.add (source);
        tracker.waitUntilIdleForTesting (20000);
    }
    rev::EngineSpeed speed;
    speed.seedHistoryFromCache();
    speed.learnSustainFromCache();
    rev::sessionfiles::copySource (folder.getChildFile ("source.wav"), juce::File (plot.root.path()).getChildFile ("copy.wav"));
    rev::removeStartupLeftovers();
    rev::CacheFolderLocks locks;
    rev::sessionfiles::deleteInsideCacheRoot (folder, locks);
    return true;
}

bool useEngineLog (const Plot& plot)
{
    const testsupport::FakeEngine engine (juce::File (plot.root.path()).getChildFile ("engine"), testsupport::FakeEngine::succeeding());
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
    rev::AnalysisJob job (juce::File (plot.resultFolder().string()), {}, [] (const rev::AnalysisJob::Result&) {});
    job.startThread (juce::Thread::Priority::low);
    return job.waitForThreadToExit (60000);
}

/** An analysis whose engine fails on its device at first, so that the run keeps the first attempt's
    log aside and runs again on the CPU. */
bool useEngineRetry (const Plot& plot)
{
    const testsupport::FakeEngine engine (juce::File (plot.root.path()).getChildFile ("engine"),
                                          "if [ $cpu = 0 ]; then echo '{\"event\": \"error\", \"message\": \"lost\", \"device\": true}'; exit 1; fi\n"
                                              + testsupport::FakeEngine::succeeding());
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
    rev::AnalysisJob job (juce::File (plot.resultFolder().string()), {}, [] (const rev::AnalysisJob::Result&) {});
    job.startThread (juce::Thread::Priority::low);
    return job.waitForThreadToExit (60000);
}

/** What copies leave in the cache root: a song in the root, a dead desktop copy's track folder and a
    plug-in's, each with a song, and their owner lock files, which nobody holds. */
void prepareCache (const Plot& plot)
{
    prepareResult (plot);
    for (const auto* folder : { &own::copysTrackFolder, &own::trackFolder })
        testsupport::ResultFolder ((own::resolve (*folder, fill) / fill).string()).source (44100, 4410).meta ("{}");
    for (const auto* lock : { &own::ownerLock, &own::trackOwnerLock, &own::copysOwnerLock })
        writeText (own::resolve (*lock, fill), "");
}

/** A desktop copy's session as it starts (the sweep of every root's track folders), imports a song
    into its own track folder and ends; the settings page measuring the cache, clearing a track folder
    named through its path and clearing all; and an owner that holds the locks of a song in the root
    and one in a track folder and lets go of them. */
bool useCache (const Plot& plot)
{
    const auto song = juce::File (plot.root.path()).getChildFile ("song.wav");
    testsupport::writeWav (song.getFullPathName().toStdString(), { std::vector<float> (44100, 0.25f), std::vector<float> (44100, -0.25f) }, 44100);
    juce::MessageManager::getInstance();
    const auto root = rev::AnalysisCache::root();
    const auto tracks = juce::File (own::resolve (own::tracksFolder, fill).string());
    {
        rev::Session session (true);
        session.importFile (song);
        frametest::pumpUntil ([&] { return session.status.load() != rev::Session::reading; }, 30000);

        const std::atomic<bool> cancel { false };
        const auto roots = rev::AnalysisCache::knownRoots();
        auto named = session.cacheFolders();
        named.add (own::resolve (own::trackAnalysisFolder, fill).string());
        (void) rev::ui::measureCache (roots, named, {}, cancel);
        rev::ui::moveCacheItemsToTrash (roots, { juce::File (own::resolve (own::trackFolder, fill).string()) }, false, {}, cancel);
        rev::ui::moveCacheItemsToTrash (roots, {}, true, {}, cancel);
    }
    rev::CacheFolderLocks locks;
    locks.hold ({ root.getChildFile (fill).getFullPathName(), tracks.getChildFile (fill).getChildFile (fill).getFullPathName() });
    locks.hold ({});
    return true;
}

bool useStartup (const Plot&)
{
    rev::removeStartupLeftovers();
    return true;
}

juce::File userAudio() { return juce::File ((rev::platform::homeFolder() / (fill + ".wav")).string()); }

bool songWasRead (const Plot&)
{
    juce::AudioFormatManager formats;
    rev::AudioImport::registerFormats (formats);
    return rev::AudioImport::openReader (formats, userAudio()) != nullptr;
}

bool roomWasRead (const Plot&)
{
    return rev::IrLibrary::instance().find ("file:" + userAudio().getFullPathName()) != nullptr;
}

void writeValidWav (const fs::path& at)
{
    testsupport::writeWav (at.string(), { std::vector<float> (4410, 0.25f), std::vector<float> (4410, -0.25f) }, 44100);
}

/** An ALAC ".caf" of the user's, made by ffmpeg beside the plot (nothing where ffmpeg is missing). */
fs::path cafSong (const Plot& plot) { return fs::path (plot.root.path()) / "song.caf"; }

void prepareCaf (const Plot& plot)
{
    const auto wav = fs::path (plot.root.path()) / "song.wav";
    writeValidWav (wav);
    if (const auto ffmpeg = rev::platform::findOnPath ("ffmpeg"); ! ffmpeg.empty())
        testsupport::runProgram (ffmpeg.string(), { "-nostdin", "-loglevel", "error", "-y", "-i", wav.string(), "-c:a", "alac",
                                                    "-sample_fmt", "s16p", cafSong (plot).string() });
}

/** Its import, which decodes through a file in the decode folder. */
bool useCafImport (const Plot& plot)
{
    rev::FfmpegAudioFormat::install();
    juce::AudioFormatManager formats;
    rev::AudioImport::registerFormats (formats);
    (void) rev::AudioImport::openReader (formats, juce::File (cafSong (plot).string()));
    return true;
}

fs::path modelPath() { return own::resolve (own::model, fill); }
fs::path packPath() { return own::resolve (own::roomPack, fill); }

bool loadModel (const Plot&)
{
    try
    {
        return rvb::loadModelDescription (modelPath().string()) != nullptr;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool openPack (const Plot&)
{
    try
    {
        return rvb::rooms::Pack::open (packPath().string()) != nullptr;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

/** The folder of the made model and pack: made at the first use, removed with them when the last
    test has run (before the test program checks that its temporary folder is empty). */
class MadeFiles : public ::testing::Environment
{
public:
    fs::path folder()
    {
        if (made == nullptr)
            made = std::make_unique<testsupport::TemporaryFolder>();
        return made->path();
    }

    void TearDown() override { made.reset(); }

private:
    std::unique_ptr<testsupport::TemporaryFolder> made;
};

MadeFiles* const madeFiles = static_cast<MadeFiles*> (::testing::AddGlobalTestEnvironment (new MadeFiles));

/** A valid small model and room pack, made once by the project's makers. */
const std::string& madeModel()
{
    static const std::string made = [] {
        const auto path = madeFiles->folder() / "model.vxm";
        testsupport::runProgram (SONAVEL_MODELMAKER, { "--kind", "dereverb", "--depth", "1", "--chunk", "44032", "--bands", "1x1025",
                                                       "--out", path.string() });
        return path.string();
    }();
    return made;
}

const std::string& madePack()
{
    static const std::string made = [] {
        const auto path = madeFiles->folder() / "rooms.vxm";
        testsupport::runProgram (SONAVEL_ROOMPACKMAKER, { "--out", path.string(), "--rate", "48000", "--max-length", "1",
                                                          "--threads", "1", "--only", "Rooms/Drum Room" });
        return path.string();
    }();
    return made;
}

/** The use of each listed path. */
const std::map<const OwnPath*, Use>& uses()
{
    static const std::map<const OwnPath*, Use> table = [] {
        std::map<const OwnPath*, Use> t;
        const Use settings { [] (const Plot&) {}, useSettings,
                             [] (const fs::path& at) { writeText (at, settingsDocument ("cacheFolder", "/valid")); },
                             [] (const Plot&) { return rev::SettingsFile (rev::SettingsFile::defaultFile()).getValue ("cacheFolder") == "/valid"; } };
        t[&own::settingsFile] = settings;
        t[&own::settingsLock] = { [] (const Plot&) {}, useSettings };
        t[&own::frameSettingsFile] = { [] (const Plot&) {}, useFrameSettings,
                                       [] (const fs::path& at) { writeText (at, settingsDocument ("windowY", "7")); },
                                       [] (const Plot&) {
                                           rev::FrameSettingsFile frame (rev::FrameSettingsFile::defaultUserFile(), rev::FrameSettingsFile::defaultSharedFile());
                                           return frame.getIntValue ("windowY") == 7; } };
        t[&own::frameSettingsLock] = { [] (const Plot&) {}, useFrameSettings };
        t[&own::sharedFrameSettings] = t[&own::frameSettingsFile];

        t[&own::userDirs] = { [] (const Plot&) {}, useUserDirs,
                              [] (const fs::path& at) { writeText (at, "XDG_DESKTOP_DIR=\"$HOME/Elsewhere\"\n"); },
                              [] (const Plot&) { return rev::platform::desktopFolder() == rev::platform::homeFolder() / "Elsewhere"; } };
        t[&own::logFolder] = { [] (const Plot&) {}, useLog };
        t[&own::logFile] = { prepareLogFolder, useLog };
        t[&own::oldLogFile] = { prepareLargeLog, useLog };

        for (const auto* path : { &own::telemetryFolder, &own::marker, &own::exitMark, &own::claimMark, &own::logTail,
                                  &own::installId, &own::sentRecords, &own::sentRecordsLock, &own::outbox, &own::envelope })
            t[path] = { prepareTelemetry, telemetryPass };
        for (const auto* path : { &own::crashDatabase, &own::crashCompleted, &own::crashDump, &own::crashPending, &own::pendingEnvelope })
            t[path] = { prepareTelemetry, crashReporterPass };

        for (const auto* path : { &own::roomPresets, &own::roomPreset, &own::eqPresets, &own::eqPreset })
            t[path] = { [] (const Plot&) {}, usePresets };
        t[&own::tuningProfile] = { [] (const Plot&) {}, useTuningProfile };
        t[&own::oldLogsFolder] = { [] (const Plot&) {}, useStartup };

        t[&own::tuningLock] = { [] (const Plot&) {}, useTuning };

        for (const auto* path : { &own::analysisFolder, &own::sourceAudio, &own::partAudio, &own::roomAudio, &own::restAudio,
                                  &own::resultMeta, &own::decayCache })
            t[path] = { prepareResult, useResults };
        t[&own::engineLog] = { prepareResult, useEngineLog };
        t[&own::firstEngineLog] = { prepareResult, useEngineRetry };
        for (const auto* path : { &own::decodeFolder, &own::decodeFile })
            t[path] = { prepareCaf, useCafImport };
        for (const auto* path : { &own::tracksFolder, &own::trackFolder, &own::copysTrackFolder, &own::trackAnalysisFolder,
                                  &own::ownerLock, &own::trackOwnerLock, &own::copysOwnerLock })
            t[path] = { prepareCache, useCache };

        // The mark that makes a folder in the root the cache's own: the sweep, "Clear", "Clear all" and
        // the start-up clean-up look at it, and only a regular file counts.
        t[&own::itemMark] = { prepareCache, useCache };

        t[&own::model] = { [] (const Plot&) {}, [] (const Plot& p) { return loadModel (p) || true; },
                           [] (const fs::path& at) { fs::copy_file (madeModel(), at); }, loadModel };
        t[&own::roomPack] = { [] (const Plot&) {}, [] (const Plot& p) { return openPack (p) || true; },
                              [] (const fs::path& at) { fs::copy_file (madePack(), at); }, openPack };
        t[&own::importedSong] = { [] (const Plot&) {}, [] (const Plot& p) { return songWasRead (p) || true; }, writeValidWav, songWasRead };
        t[&own::importedRoom] = { [] (const Plot&) {}, [] (const Plot& p) { return roomWasRead (p) || true; }, writeValidWav, roomWasRead };
        return t;
    }();
    return table;
}

/** The budget a planted file goes one byte past: 1 GiB for what has none. */
std::int64_t budgetOf (const OwnPath& path)
{
    return path.rule.maxBytes > 0 ? path.rule.maxBytes : std::int64_t { 1 } << 30;
}

void plant (Hostile hostile, const OwnPath& path, const fs::path& at, const Plot& plot)
{
    fs::create_directories (at.parent_path());
    std::error_code ignored;
    fs::remove_all (at, ignored);
    switch (hostile)
    {
        case Hostile::fifo: ASSERT_EQ (::mkfifo (at.c_str(), 0644), 0); break;
        case Hostile::deviceLink: fs::create_symlink ("/dev/zero", at); break;
        case Hostile::usersFileLink: fs::create_symlink (plot.usersFile, at); break;
        case Hostile::usersFolderLink: fs::create_symlink (plot.usersFolder, at); break;
        case Hostile::pastBudget:
            writeText (at, "");
            fs::resize_file (at, (std::uintmax_t) budgetOf (path) + 1);
            break;
        case Hostile::unreadable:
            if (path.kind == OwnPath::Kind::folder)
                fs::create_directories (at);
            else
                writeText (at, "unreadable");
            fs::permissions (at, fs::perms::none);
            break;
        case Hostile::validLink:
        {
            const auto valid = plot.users / ("valid-" + at.filename().string());
            uses().at (&path).writeValid (valid);
            Plot::setOld (valid);
            fs::create_symlink (valid, at);
            break;
        }
    }
}

/** The name of the planted path, for the seam that fails its opens (a test may run as root, where
    no mode keeps a file from being read). */
std::string unreadableName;
int failUnreadable (const char* name)
{
    const std::string_view opened (name);
    const bool same = opened == unreadableName
                   || (opened.size() > unreadableName.size() && opened.ends_with (unreadableName)
                       && opened[opened.size() - unreadableName.size() - 1] == '/');
    return same ? EACCES : 0;
}
} // namespace

TEST (OwnPaths, EveryPathOnTheListHasAUseInThisTable)
{
    for (const auto& path : own::allOwnPaths())
        EXPECT_EQ (uses().count (&path), 1u) << path.name;
    for (const auto& path : own::allOwnPaths())
        EXPECT_EQ (path.rule.links == rev::platform::OwnFile::Links::toRegularFile, uses().count (&path) == 1 && uses().at (&path).writeValid != nullptr)
            << path.name << ": a path whose links are followed shows a valid linked file read, and only such a path";
}

TEST (OwnPaths, HostileNamesNeitherHangNorFloodNorReachTheUsersFiles)
{
    std::vector<Hostile> kinds { Hostile::fifo, Hostile::deviceLink, Hostile::usersFileLink, Hostile::usersFolderLink,
                                 Hostile::pastBudget, Hostile::unreadable };
    for (const auto& listed : own::allOwnPaths())
    {
        const auto* path = &listed;
        const auto& use = uses().at (path);
        auto all = kinds;
        if (use.writeValid)
            all.push_back (Hostile::validLink);
        for (const auto hostile : all)
        {
            SCOPED_TRACE (std::string (path->name) + " (" + path->where + "), " + nameOf (hostile));
            Plot plot;
            use.prepare (plot);
            const auto at = own::resolve (*path, fill);
            plant (hostile, *path, at, plot);
            const auto before = testsupport::folderState (plot.users);

            const auto status = testsupport::runBoundedChild (256u << 20, [&] {
                frametest::startOwnMessageLoop();
                if (hostile == Hostile::unreadable)
                {
                    unreadableName = at.filename().string();
                    rev::platform::OwnFile::setOpenFailureForTesting (failUnreadable);
                }
                const bool ran = use.run (plot);
                rev::platform::OwnFile::setOpenFailureForTesting (nullptr);
                return ran && (hostile != Hostile::validLink || use.readValid (plot));
            }, 60);
            EXPECT_EQ (status, 0);
            EXPECT_EQ (testsupport::folderState (plot.users), before);
            std::error_code ignored;
            fs::permissions (at, fs::perms::owner_all, ignored);
        }
    }
}

namespace
{
/** A folder on the way from the cache root (or its base) to what the program writes. */
enum class Component { tracks, trackFolder, resultFolder, temp };

const char* nameOf (Component component)
{
    switch (component)
    {
        case Component::tracks: return "Tracks";
        case Component::trackFolder: return "the track folder";
        case Component::resultFolder: return "the result folder";
        case Component::temp: return "Temp";
    }
    return "";
}

const std::string resultName = "Song 1a2b3c4d";

fs::path tempFolder() { return rev::platform::defaultCacheFolder().parent_path() / "Temp"; }

/** Where `component` stands for a run whose track folder is `track`. */
fs::path componentPath (Component component, const fs::path& track)
{
    switch (component)
    {
        case Component::tracks: return track.parent_path();
        case Component::trackFolder: return track;
        case Component::resultFolder: return track / resultName;
        case Component::temp: return tempFolder();
    }
    return {};
}

/** Replaces `component` with a link to a folder of the user's that holds, as far as the program's
    paths would lead through the link, look-alikes of everything the program reads, writes, renames
    and removes there (and a decode file two days old where Temp would be). */
void plantLink (const Plot& plot, Component component, const fs::path& track)
{
    const auto at = componentPath (component, track);
    const auto target = plot.users / (std::string ("linked ") + nameOf (component));
    if (component == Component::temp)
    {
        writeText (target / "sonavel-decode-0123456789abcdef.m4a", "the user's\n");
    }
    else
    {
        const auto song = (target / fs::relative (track / resultName, at)).lexically_normal();
        fs::create_directories (song);
        writeValidWav (song / "source.wav");
        writeValidWav (song / "dry_vocals.wav");
        writeValidWav (song / "room_vocals.wav");
        writeValidWav (song / "rest.wav");
        for (const char* name : { "meta.json", "engine.log", "engine.first.log", "decaytrack.json" })
            writeText (song / name, "{\"the user's\": true}\n");
    }
    for (const auto& entry : fs::recursive_directory_iterator (target))
        Plot::setOld (entry.path());
    fs::permissions (target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                                 | fs::perms::others_exec);
    std::error_code ignored;
    fs::remove_all (at, ignored);
    fs::create_directories (at.parent_path());
    fs::create_symlink (target, at);
}

/** The songs an import takes: a WAV file of the test's own, and an MP3 file and an ALAC ".caf" made
    from it by ffmpeg (empty where ffmpeg is missing). */
struct Songs
{
    fs::path wav, mp3, caf;

    explicit Songs (const Plot& plot)
        : wav (fs::path (plot.root.path()) / "song.wav"), mp3 (fs::path (plot.root.path()) / "song.mp3"),
          caf (fs::path (plot.root.path()) / "song.caf")
    {
        testsupport::writeWav (wav.string(), { std::vector<float> (88200, 0.25f), std::vector<float> (88200, -0.25f) }, 44100);
        for (const auto& [made, codec] : { std::pair { mp3, std::vector<std::string> { "-c:a", "libmp3lame" } },
                                           std::pair { caf, std::vector<std::string> { "-c:a", "alac", "-sample_fmt", "s16p" } } })
        {
            std::vector<std::string> arguments { "-nostdin", "-loglevel", "error", "-y", "-i", wav.string() };
            arguments.insert (arguments.end(), codec.begin(), codec.end());
            arguments.push_back (made.string());
            testsupport::runProgram (ffmpeg().string(), arguments);
        }
    }

    static std::filesystem::path ffmpeg() { return rev::platform::findOnPath ("ffmpeg"); }
};

/** A run of the program below the cache root: `plant` is called with the run's track folder once the
    run knows it and before it writes anything. */
using PlantAt = std::function<void (const fs::path& track)>;

bool analyse (const Plot& plot, const PlantAt& plant)
{
    const auto track = plot.cacheRoot() / "Tracks" / "app-x";
    testsupport::ResultFolder ((track / resultName).string()).source (44100, 4410).part ("vocals", 44100, 4410).meta ("{}");
    plant (track);
    const testsupport::FakeEngine engine (juce::File (plot.root.path()).getChildFile ("engine"), testsupport::FakeEngine::succeeding());
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
    rev::AnalysisJob job (juce::File ((track / resultName).string()), {}, [] (const rev::AnalysisJob::Result&) {});
    job.startThread (juce::Thread::Priority::low);
    return job.waitForThreadToExit (60000);
}

bool import (const fs::path& song, const PlantAt& plant)
{
    juce::MessageManager::getInstance();
    rev::FfmpegAudioFormat::install();
    rev::Session session (true);
    plant (session.tracksFolder().getFullPathName().toStdString());
    session.importFile (juce::File (song.string()));
    return frametest::pumpUntil ([&] { return session.status.load() != rev::Session::reading; }, 30000);
}

bool recordTake (const PlantAt& plant)
{
    juce::MessageManager::getInstance();
    rev::Session session (false);
    plant (session.tracksFolder().getFullPathName().toStdString());
    session.recordTake (true);
    session.recordTake (false);
    return true;
}
} // namespace

// A link in place of any folder on the way to what an analysis, an import or a take writes (the
// cache root's "Tracks", the track folder, the result folder, the decode folder "Temp") leads
// nothing of the program's into the user's folder: nothing there is read, written, removed or has
// its mode changed, and the run ends.
TEST (OwnPaths, ALinkAtAnyFolderOnTheWayLeadsNothingIntoTheUsersFolder)
{
    struct Run
    {
        const char* name;
        std::vector<Component> components;
        std::function<bool (const Plot&, const Songs&, const PlantAt&)> run;
    };
    const std::vector<Component> sessionComponents { Component::tracks, Component::trackFolder, Component::temp };
    const Run runs[] = {
        { "an analysis", { Component::tracks, Component::trackFolder, Component::resultFolder },
          [] (const Plot& plot, const Songs&, const PlantAt& plant) { return analyse (plot, plant); } },
        { "a WAV import", sessionComponents, [] (const Plot&, const Songs& songs, const PlantAt& plant) { return import (songs.wav, plant); } },
        { "an MP3 import", sessionComponents, [] (const Plot&, const Songs& songs, const PlantAt& plant) { return import (songs.mp3, plant); } },
        { "an ALAC .caf import", sessionComponents, [] (const Plot&, const Songs& songs, const PlantAt& plant) { return import (songs.caf, plant); } },
        { "a take", { Component::tracks, Component::trackFolder }, [] (const Plot&, const Songs&, const PlantAt& plant) { return recordTake (plant); } },
    };
    for (const auto& run : runs)
        for (const auto component : run.components)
        {
            SCOPED_TRACE (std::string (run.name) + ", a link at " + nameOf (component));
            Plot plot;
            const Songs songs (plot);
            if (Songs::ffmpeg().empty())
                GTEST_SKIP() << "ffmpeg makes the MP3 and ALAC files; it is missing";
            ASSERT_TRUE (fs::exists (songs.mp3) && fs::exists (songs.caf));
            // Planted, and the user's folder compared, in the child: the run knows its track folder
            // only once it runs.
            const auto status = testsupport::runBoundedChild (512u << 20, [&] {
                frametest::startOwnMessageLoop();
                std::map<std::string, std::string> before;
                bool planted = false;
                const bool ran = run.run (plot, songs, [&] (const fs::path& track) {
                    plantLink (plot, component, track);
                    before = testsupport::folderState (plot.users);
                    planted = true;
                });
                const auto after = testsupport::folderState (plot.users);
                for (const auto& [name, state] : before)
                    if (! after.count (name) || after.at (name) != state)
                        std::cerr << (after.count (name) ? "changed: " : "gone: ") << name << "\n";
                for (const auto& [name, state] : after)
                    if (! before.count (name))
                        std::cerr << "new: " << name << "\n";
                return ran && planted && after == before;
            }, 90);
            EXPECT_EQ (status, 0);
        }
}
