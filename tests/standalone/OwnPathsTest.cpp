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
#include "app/DiagnosticLog.h"
#include "app/SettingsFile.h"
#include "live/RealtimeDereverb.h"
#include "platform/Folders.h"
#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"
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
    testsupport::ResultFolder (plot.resultFolder().string()).source (44100, 4410).part ("vocals", 44100, 4410)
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

        for (const auto* path : { &own::analysisFolder, &own::sourceAudio, &own::partAudio, &own::resultMeta, &own::decayCache })
            t[path] = { prepareResult, useResults };
        t[&own::engineLog] = { prepareResult, useEngineLog };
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
    for (const auto* path : own::allOwnPaths())
        EXPECT_EQ (uses().count (path), 1u) << path->name;
    for (const auto* path : own::allOwnPaths())
        EXPECT_EQ (path->rule.links == rev::platform::OwnFile::Links::toRegularFile, uses().count (path) == 1 && uses().at (path).writeValid != nullptr)
            << path->name << ": a path whose links are followed shows a valid linked file read, and only such a path";
}

TEST (OwnPaths, HostileNamesNeitherHangNorFloodNorReachTheUsersFiles)
{
    std::vector<Hostile> kinds { Hostile::fifo, Hostile::deviceLink, Hostile::usersFileLink, Hostile::usersFolderLink,
                                 Hostile::pastBudget, Hostile::unreadable };
    for (const auto* path : own::allOwnPaths())
    {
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
