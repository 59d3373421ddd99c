// A "Tracks" folder, a track folder in it or a session's own track folder that was replaced by a link
// to a folder of the user's (holding folders named as a copy's, songs and empty folders): the
// start-up sweep, pruning, measuring, "Clear" of folders named through the link and "Clear all"
// neither list, count, move nor delete anything behind it, and the link stays where it is.

#include "analysis/AnalysisCache.h"
#include "platform/Folders.h"
#include "session/Session.h"
#include "tests/support/FolderState.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/views/panels/CacheTreeSupport.h"
#include "ui/views/panels/CacheItems.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using cachetest::makeResultItem;
using cachetest::notCancelled;
using cachetest::writeBytes;
using rev::Session;

const juce::String copyFolder ("app-0123456789abcdef0123456789abcdef");
const juce::String pluginFolder ("00112233445566778899aabbccddeeff");
const juce::String usersCopyLike ("app-00112233445566778899aabbccddeeff");

/** Where the link stands. */
enum class LinkAt
{
    tracks,         // root/Tracks
    copysFolder,    // root/Tracks/app-…, a desktop copy's track folder
    pluginsFolder,  // root/Tracks/<identifier>, a plug-in's track folder
    ownFolder       // the running session's own track folder
};

struct Case
{
    const char* name;
    LinkAt at;
};

TEST (CacheFolderLinks, NothingBehindALinkedTracksOrTrackFolderIsListedCountedMovedOrDeleted)
{
    const Case cases[] = {
        { "Tracks is a link", LinkAt::tracks },
        { "a desktop copy's track folder is a link", LinkAt::copysFolder },
        { "a plug-in's track folder is a link", LinkAt::pluginsFolder },
        { "the session's own track folder is a link", LinkAt::ownFolder },
    };
    juce::MessageManager::getInstance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::TemporaryFolder temporary;
        testsupport::ScopedEnvironment environment;
        environment.set ("XDG_CACHE_HOME", temporary.path() + "/cache");
        environment.set ("XDG_DATA_HOME", temporary.path() + "/data");
        const auto root = rev::AnalysisCache::root();
        const auto tracks = root.getChildFile ("Tracks");

        // The user's folder: folders named as a copy's (one with a song, one empty), empty folders,
        // a song, and a file named as a lock file of the cache.
        const juce::File users (juce::String (temporary.path()) + "/users");
        makeResultItem (users.getChildFile (usersCopyLike + "/Song 1a2b3c4d"), 100);
        users.getChildFile ("app-ffeeddccbbaa99887766554433221100").createDirectory();
        users.getChildFile ("Empty").createDirectory();
        users.getChildFile ("Album/Empty too").createDirectory();
        makeResultItem (users.getChildFile ("Song 3"), 100);
        writeBytes (users.getChildFile ("sonavel-" + usersCopyLike + ".lock"), 0);
        const auto before = testsupport::folderState (users.getFullPathName().toStdString());

        // What is the cache's own: a song in the root, and a dead copy's folder where Tracks is real.
        makeResultItem (root.getChildFile ("Song 0"), 100);
        const auto deadCopy = tracks.getChildFile ("app-fedcba9876543210fedcba9876543210");
        if (c.at != LinkAt::tracks)
            makeResultItem (deadCopy.getChildFile ("Song 9"), 100);

        juce::File link;
        switch (c.at)
        {
            case LinkAt::tracks: link = tracks; break;
            case LinkAt::copysFolder: link = tracks.getChildFile (copyFolder); break;
            case LinkAt::pluginsFolder: link = tracks.getChildFile (pluginFolder); break;
            case LinkAt::ownFolder: break;
        }
        if (link != juce::File())
            fs::create_directory_symlink (users.getFullPathName().toStdString(), link.getFullPathName().toStdString());

        auto session = std::make_unique<Session> (true);
        if (c.at == LinkAt::ownFolder)
        {
            link = session->tracksFolder();
            fs::create_directory_symlink (users.getFullPathName().toStdString(), link.getFullPathName().toStdString());
        }
        // The session shows a song it finds through the link; pruning keeps only that one.
        session->folder = link.getChildFile ("Song 3");
        session->pruneTracksFolder();

        // Folders a view model names through the link.
        const juce::StringArray named { link.getChildFile ("Song 3").getFullPathName(),
                                        link.getChildFile (usersCopyLike + "/Song 1a2b3c4d").getFullPathName() };
        juce::Array<juce::File> namedFolders;
        for (const auto& path : named)
            namedFolders.add (juce::File (path));

        const auto roots = rev::AnalysisCache::knownRoots();
        const auto measured = rev::ui::measureCache (roots, named, {}, notCancelled);
        EXPECT_EQ (measured.allCount, 1) << "only the root's song";
        EXPECT_EQ (measured.allBytes, 110);
        EXPECT_EQ (measured.trackCount, 0) << "nothing behind the link counts as this track's";

        const auto cleared = rev::ui::moveCacheItemsToTrash (roots, namedFolders, false, {}, notCancelled);
        ASSERT_EQ (cleared.left.size(), 2u) << "what was named through the link stays, and is named";
        for (const auto& left : cleared.left)
            EXPECT_EQ (left.reason, "reached through a link") << left.name;
        EXPECT_TRUE (rev::ui::moveCacheItemsToTrash (roots, {}, true, {}, notCancelled).left.empty());
        session.reset();

        EXPECT_EQ (cachetest::trashedNames(), std::vector<std::string> { "Song 0" });
        EXPECT_FALSE (deadCopy.exists()) << "a real dead copy's folder is still swept";
        EXPECT_TRUE (fs::is_symlink (link.getFullPathName().toStdString())) << "the link is left where it is";
        EXPECT_EQ (testsupport::folderState (users.getFullPathName().toStdString()), before) << "the user's folder is as it was";
    }
}

} // namespace
