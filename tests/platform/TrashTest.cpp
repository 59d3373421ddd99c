/*
 * Runs moves to the Trash on real files below a temporary home folder and compares what lies on
 * disk afterwards: the item, its info entry and whatever was there before. Seams set on Trash
 * stand in for failed renames, other file systems and names taken at the last moment; they are
 * shared by the whole process, so the fixture clears them after each test. One test uses real
 * mounts instead of seams and brings its findings back as text. Tables of cases empty their
 * folders before each round, so that a round starts with its names free.
 */
#include "platform/Folders.h"
#include "platform/Trash.h"
#include "tests/platform/PrivateMountNamespace.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using rev::platform::Trash;

namespace
{
// A file that is missing or can't be opened gives an empty string, so comparing with the expected
// content also proves that the file is there.
std::string readAll (const fs::path& file)
{
    std::ifstream in (file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the missing parent folders first, as an ofstream won't. The temporary stream closes at the
// end of its statement, so the text is on disk when this returns.
void writeFile (const fs::path& file, const std::string& text)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file) << text;
}

struct TrashTest : ::testing::Test
{
    // Must stay the first member: members are initialised in the order they are declared, and
    // `work` reads HOME while it is being initialised.
    testsupport::IsolatedHome home;
    fs::path work = fs::path (std::getenv ("HOME")) / "work";
    fs::path trash = rev::platform::trashFolder();

    // GoogleTest also calls this after a failed ASSERT has left the test early. Some seams capture
    // the fixture or a test's locals by reference, so one left in place would point at dead
    // objects in the next test.
    void TearDown() override
    {
        Trash::setRenameSeamForTesting (nullptr);
        Trash::setVolumeTopSeamForTesting (nullptr);
        Trash::setBeforeRenameSeamForTesting (nullptr);
        Trash::setNoReplaceUnsupportedForTesting (false);
    }
};
} // namespace

TEST_F (TrashTest, AFolderMovesInWithAnInfoEntryNamingItsOldPlace)
{
    const auto song = work / "Tracks" / "my song #1";
    writeFile (song / "source.wav", "audio");
    ASSERT_FALSE (fs::exists (trash));

    ASSERT_TRUE (Trash::moveToTrash (song));

    EXPECT_FALSE (fs::exists (song));
    EXPECT_EQ (readAll (trash / "files" / "my song #1" / "source.wav"), "audio");
    const auto info = readAll (trash / "info" / "my song #1.trashinfo");
    // The whole text has to match, so an extra line or a missing final newline fails. The dot
    // stops at a newline, which keeps the captured path to one line.
    const std::regex expected ("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch match;
    ASSERT_TRUE (std::regex_match (info, match, expected)) << info;
    // The path is stored percent-encoded, with blanks as %20 and "#" as %23, while the slashes
    // between folders stay as they are.
    EXPECT_EQ (match[1].str(), (work / "Tracks" / "my%20song%20%231").string());
}

TEST_F (TrashTest, ANameAlreadyInTheTrashGetsTheNextFreeName)
{
    // Each move takes "take" away, so the next round can make it anew. The three items land as
    // "take", "take.2" and "take.3": the first repeat is numbered 2.
    for (int i = 0; i < 3; ++i)
    {
        writeFile (work / "take" / "source.wav", std::to_string (i));
        ASSERT_TRUE (Trash::moveToTrash (work / "take"));
    }
    // An item left without its info entry keeps its name too.
    writeFile (trash / "files" / "take.4", "stray");
    // "take.4" now exists in files but has no info entry, so a search for a free name that looked
    // at info alone would choose it. The fourth item has to skip to "take.5".
    writeFile (work / "take" / "source.wav", "3");
    ASSERT_TRUE (Trash::moveToTrash (work / "take"));

    EXPECT_EQ (readAll (trash / "files" / "take" / "source.wav"), "0");
    EXPECT_EQ (readAll (trash / "files" / "take.2" / "source.wav"), "1");
    EXPECT_EQ (readAll (trash / "files" / "take.3" / "source.wav"), "2");
    EXPECT_EQ (readAll (trash / "files" / "take.4"), "stray");
    // The attempt at the stray's name must not leave an entry behind, or the stray would seem to
    // come from this item's old place.
    EXPECT_FALSE (fs::exists (trash / "info" / "take.4.trashinfo"));
    EXPECT_EQ (readAll (trash / "files" / "take.5" / "source.wav"), "3");
    EXPECT_TRUE (fs::exists (trash / "info" / "take.5.trashinfo"));
}

// Another process may take the free name between the look and the rename: the rename never replaces
// what it put there (a file, an empty folder, a full one) and the item goes under the next free name,
// also on a file system without an exclusive rename.
TEST_F (TrashTest, ANameTakenJustBeforeTheRenameIsNeverReplaced)
{
    struct Case
    {
        const char* name;
        bool itemIsFolder;
        void (*plant) (const fs::path& at);
        const char* plantedFile; // what the planted name still holds, below it ("" for itself)
    };
    // A plain rename(2) silently replaces a file with a file and an empty folder with a folder,
    // and refuses a folder that holds something. The first two cases would therefore lose the
    // planted item without any error; the third has to lead to another name instead of a failed
    // move.
    const Case cases[] = {
        { "a file onto a file", false, [] (const fs::path& at) { writeFile (at, "planted"); }, "" },
        { "a folder onto an empty folder", true, [] (const fs::path& at) { fs::create_directory (at); }, nullptr },
        { "a folder onto a full folder", true, [] (const fs::path& at) { writeFile (at / "x", "planted"); }, "x" },
    };
    for (const bool unsupported : { false, true })
    {
        SCOPED_TRACE (unsupported ? "no exclusive rename" : "an exclusive rename");
        Trash::setNoReplaceUnsupportedForTesting (unsupported);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Both places are emptied for each of the six rounds, so that "song" is free again and
            // the second name is "song.2" each time.
            fs::remove_all (work);
            fs::remove_all (trash);
            const auto item = work / "song";
            if (c.itemIsFolder)
                writeFile (item / "source.wav", "audio");
            else
                writeFile (item, "audio");
            int calls = 0;
            Trash::setBeforeRenameSeamForTesting ([&] (const fs::path& target) {
                // Plants at the first target alone. Planting at every target would take "song.2"
                // as well, and the retry could not settle there.
                if (calls++ == 0)
                    c.plant (target);
            });

            ASSERT_TRUE (Trash::moveToTrash (item));

            EXPECT_FALSE (fs::exists (item));
            EXPECT_EQ (readAll (c.itemIsFolder ? trash / "files" / "song.2" / "source.wav" : trash / "files" / "song.2"), "audio");
            EXPECT_TRUE (fs::exists (trash / "info" / "song.2.trashinfo"));
            EXPECT_FALSE (fs::exists (trash / "info" / "song.trashinfo")) << "the claim on the taken name is given back";
            // A null `plantedFile` stands for the empty folder, which has no content to read and
            // must still be an empty folder. Otherwise the text is read from the planted path
            // itself for "", or from "x" below it.
            if (c.plantedFile == nullptr)
                EXPECT_TRUE (fs::is_directory (trash / "files" / "song") && fs::is_empty (trash / "files" / "song"));
            else
                EXPECT_EQ (readAll (*c.plantedFile != 0 ? trash / "files" / "song" / c.plantedFile : trash / "files" / "song"), "planted");
        }
    }
}

TEST_F (TrashTest, AFailedMoveLeavesTheItemAndNoInfoEntry)
{
    writeFile (work / "song" / "source.wav", "audio");
    // Refuses the rename without touching the disk, so whatever changes remain afterwards come
    // from the steps around it.
    Trash::setRenameSeamForTesting ([] (const fs::path&, const fs::path&) { return false; });

    EXPECT_FALSE (Trash::moveToTrash (work / "song"));

    EXPECT_EQ (readAll (work / "song" / "source.wav"), "audio");
    // `fs::is_empty` throws when the folder is missing, so these two checks also require that the
    // move got as far as making both folders.
    EXPECT_TRUE (fs::is_empty (trash / "info"));
    EXPECT_TRUE (fs::is_empty (trash / "files"));
}

TEST_F (TrashTest, AMissingItemOrAnUnusableTrashFails)
{
    EXPECT_FALSE (Trash::moveToTrash (work / "nothing here"));

    writeFile (work / "song" / "source.wav", "audio");
    // With a regular file at this path, neither "files" nor "info" can be made below it, so the
    // move has to give up before the item is touched.
    writeFile (trash, "a file where the Trash folder should be");
    EXPECT_FALSE (Trash::moveToTrash (work / "song"));
    EXPECT_TRUE (fs::exists (work / "song" / "source.wav"));
}

namespace
{
/** A rename that fails across file systems as the system's does: a move into `homeTrash` is
    refused with EXDEV, every other one is done. */
bool renameOffTheHomeTrash (const fs::path& homeTrash, const fs::path& from, const fs::path& to)
{
    // Compares the paths as text, without resolving links. A target `homeTrash`/files/x gives
    // "files/x" and is refused; one outside begins with ".." and goes on to the real rename.
    const auto relative = to.lexically_relative (homeTrash);
    if (! relative.empty() && *relative.begin() != "..")
    {
        // The reason for a failed rename travels in errno, as with rename(2); returning false
        // alone would not tell a move across file systems from any other failure.
        errno = EXDEV;
        return false;
    }
    return ::rename (from.c_str(), to.c_str()) == 0;
}
} // namespace

TEST_F (TrashTest, AnItemOnAnotherFileSystemGoesToItsVolumesOwnTrash)
{
    const auto uid = std::to_string (::getuid());
    struct Case
    {
        const char* name;
        std::function<void (const fs::path& volume)> prepare;
        const char* trashUsed; // below the volume; empty when the item must stay
    };
    // A ".Trash" folder counts only with its sticky bit, which keeps users from removing each
    // other's entries; the same folder without it leads to ".Trash-$uid". The marker $uid is
    // replaced by the user's number, so user 1000 gets ".Trash-1000".
    const Case cases[] = {
        { "a new per-user trash", [] (const fs::path&) {}, ".Trash-$uid" },
        { "the per-user trash already there", [&] (const fs::path& v) { fs::create_directories (v / (".Trash-" + uid) / "files"); }, ".Trash-$uid" },
        { "an administrator's sticky trash",
          [] (const fs::path& v) {
              fs::create_directory (v / ".Trash");
              // Set in a second step because the mode given when a folder is made is cut down by
              // the umask; this yields exactly 1777.
              fs::permissions (v / ".Trash", fs::perms::all | fs::perms::sticky_bit);
          },
          ".Trash/$uid" },
        { "a shared trash that is not sticky is passed over",
          [] (const fs::path& v) {
              fs::create_directory (v / ".Trash");
              fs::permissions (v / ".Trash", fs::perms::all);
          },
          ".Trash-$uid" },
        { "a per-user trash that is a link leads nowhere",
          [&] (const fs::path& v) {
              fs::create_directories (v / "elsewhere");
              fs::create_directory_symlink (v / "elsewhere", v / (".Trash-" + uid));
          },
          "" },
        { "a file where the per-user trash would be", [&] (const fs::path& v) { writeFile (v / (".Trash-" + uid), "x"); }, "" },
    };
    const auto volume = work / "volume";
    Trash::setRenameSeamForTesting ([this] (const fs::path& from, const fs::path& to) { return renameOffTheHomeTrash (trash, from, to); });
    // Names the volume's top directly, so an ordinary folder can play the other file system and no
    // mount is needed.
    Trash::setVolumeTopSeamForTesting ([volume] (const fs::path&) { return volume; });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fs::remove_all (volume);
        fs::remove_all (trash);
        const auto song = volume / "Cache" / "my song";
        // Comes before `prepare` because it also creates `volume`, and some cases make a single
        // folder right below it, which fails without the parent.
        writeFile (song / "source.wav", "audio");
        c.prepare (volume);

        // An empty `trashUsed` stays empty here and means that the move must fail and the item
        // stay.
        const std::string used = std::regex_replace (c.trashUsed, std::regex ("\\$uid"), uid);
        EXPECT_EQ (Trash::moveToTrash (song), ! used.empty());

        EXPECT_TRUE (fs::is_empty (trash / "info")) << "no claim is left in the home Trash";
        EXPECT_TRUE (fs::is_empty (trash / "files"));
        if (used.empty())
        {
            EXPECT_EQ (readAll (song / "source.wav"), "audio");
            // In the link case "elsewhere" is where the link points, so an entry there would mean
            // that the link was followed.
            EXPECT_FALSE (fs::exists (volume / "elsewhere" / "info" / "my song.trashinfo"));
            continue;
        }
        const auto volumeTrash = volume / used;
        EXPECT_FALSE (fs::exists (song));
        EXPECT_EQ (readAll (volumeTrash / "files" / "my song" / "source.wav"), "audio");
        const auto info = readAll (volumeTrash / "info" / "my song.trashinfo");
        // Unlike the home Trash, which records the full path, a volume's trash records it from the
        // volume's top: volume/Cache/my song becomes "Cache/my%20song". The newlines on both sides
        // make the whole line count.
        EXPECT_NE (info.find ("\nPath=Cache/my%20song\n"), std::string::npos) << "named from the volume's top: " << info;
        for (const auto& folder : { volumeTrash, volumeTrash / "files", volumeTrash / "info" })
        {
            struct stat status {};
            // lstat judges the name itself, so a link standing there would not pass on the mode of
            // the folder it points to.
            ASSERT_EQ (::lstat (folder.c_str(), &status), 0);
            // That trash was made by the test under the current umask, so its mode says nothing
            // about the move. Where the move makes the folders, the owner alone may have access.
            if (std::string (c.name) != "the per-user trash already there")
            {
                EXPECT_EQ (status.st_mode & 0777, 0700u) << folder;
            }
        }
    }
    Trash::setVolumeTopSeamForTesting (nullptr);
}

TEST_F (TrashTest, AnItemTheVolumesTrashRefusesTooStaysWithoutClaims)
{
    const auto volume = work / "volume";
    const auto song = volume / "song";
    writeFile (song / "source.wav", "audio");
    int renames = 0;
    // Refuses both trashes with the same error. The count then shows that EXDEV from the volume's
    // own trash ends the attempt instead of starting another round.
    Trash::setRenameSeamForTesting ([&] (const fs::path&, const fs::path&) {
        ++renames;
        errno = EXDEV;
        return false;
    });
    Trash::setVolumeTopSeamForTesting ([volume] (const fs::path&) { return volume; });

    EXPECT_FALSE (Trash::moveToTrash (song));

    Trash::setVolumeTopSeamForTesting (nullptr);
    EXPECT_EQ (renames, 2) << "the home Trash, then the volume's";
    EXPECT_EQ (readAll (song / "source.wav"), "audio");
    EXPECT_TRUE (fs::is_empty (trash / "info"));
    // The volume's trash folders may stay once made, but the claim on the name has to be withdrawn
    // there as it is in the home Trash.
    EXPECT_TRUE (fs::is_empty (volume / (".Trash-" + std::to_string (::getuid())) / "info"));
}

namespace
{
/** Every regular file below `root` as "<path from root>", each info entry followed by its "Path="
    value, and whether the move said it worked: what a person would find after a move. Links are
    not followed, so each file appears once, at its real place. */
std::string whatIsWhere (const fs::path& root, bool moved)
{
    // A set sorts the lines, since a directory is walked in no fixed order and the result is
    // compared as one exact text.
    std::set<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator (root))
    {
        // `symlink_status` looks at the entry itself, so a link to a file doesn't count as a
        // regular file. The iterator doesn't enter linked folders by default either.
        if (! fs::is_regular_file (entry.symlink_status()))
            continue;
        auto line = entry.path().lexically_relative (root).string();
        if (entry.path().extension() == ".trashinfo")
        {
            const auto info = readAll (entry.path());
            const auto start = info.find ("\nPath=");
            // `start` is the newline before "Path=". In "[Trash Info]\nPath=Music/x\n" it is 12,
            // the next newline is at 25, and 25 - 12 - 1 = 12 characters give "Path=Music/x".
            line += "  " + info.substr (start + 1, info.find ('\n', start + 1) - start - 1);
        }
        lines.insert (line);
    }
    std::string text = moved ? "moved\n" : "not moved\n";
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}
} // namespace

TEST_F (TrashTest, AnItemOnAnotherFileSystemGoesToTheTrashAtTheTopOfItsRealMount)
{
    using testsupport::PrivateMountNamespace;
    // "data" below the home folder holds a tmpfs: a second file system, as a disk mounted under /mnt
    // would be. Each case makes what it needs there and gives the path a person would use.
    struct Case
    {
        const char* name;
        std::function<fs::path (const fs::path& work, const fs::path& data)> prepare; // gives the item
        const char* trash;    // the trash the item must reach, from the home folder's "work"
        const char* pathValue; // its info entry's "Path="
    };
    // Gives back the path below the folder it was handed; cases that go through a link drop this
    // result and build the path from the link instead.
    const auto song = [] (const fs::path& folder) {
        writeFile (folder / "my song" / "source.wav", "audio");
        return folder / "my song";
    };
    const Case cases[] = {
        { "through a linked folder in the user's home",
          [&] (const fs::path& w, const fs::path& d) {
              song (d / "Music");
              fs::create_directory_symlink (d / "Music", w / "Music");
              return w / "Music" / "my song";
          },
          "data/.Trash-$uid", "Music/my%20song" },
        { "by its real path", [&] (const fs::path&, const fs::path& d) { return song (d / "Music"); }, "data/.Trash-$uid",
          "Music/my%20song" },
        { "right in the top folder, through a link to it",
          [&] (const fs::path& w, const fs::path& d) {
              // The link resolves to the top folder itself, so no folder comes before the name in
              // the info entry.
              song (d);
              fs::create_directory_symlink (d, w / "Data");
              return w / "Data" / "my song";
          },
          "data/.Trash-$uid", "my%20song" },
        { "on a file system mounted inside the other one",
          [&] (const fs::path& w, const fs::path& d) {
              fs::create_directory (d / "inner");
              // The inner mount is now the nearest one above the item. Stopping at "data" would
              // pick a trash that a rename from here can't reach.
              PrivateMountNamespace::mountTmpfs (d / "inner");
              song (d / "inner" / "Music");
              fs::create_directory_symlink (d / "inner" / "Music", w / "Inner");
              return w / "Inner" / "my song";
          },
          "data/inner/.Trash-$uid", "Music/my%20song" },
        // A rename never crosses from one mount to another, even of the same file system, so a
        // folder bound elsewhere is a top of its own. The bound view is lifted before looking: the
        // trash made at its top is found in the folder that was bound.
        { "in a folder bound onto the same file system",
          [&] (const fs::path&, const fs::path& d) {
              song (d / "Music");
              fs::create_directory (d / "bound");
              // "bound" shows the same files as "Music" but is a mount point, so the entry's path
              // starts there and is "my%20song", without "Music/".
              PrivateMountNamespace::bind (d / "Music", d / "bound");
              return d / "bound" / "my song";
          },
          "data/Music/.Trash-$uid", "my%20song" },
    };
    const auto uid = std::to_string (::getuid());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fs::remove_all (work);
        fs::remove_all (trash);
        const auto data = work / "data";
        fs::create_directories (data);

        // The listing is taken inside the callback, where the mounts can be seen; what comes out
        // is text that the test compares afterwards.
        const auto outcome = PrivateMountNamespace::run ([&] {
            PrivateMountNamespace::mountTmpfs (data);
            const auto item = c.prepare (work, data);
            // The detach that follows must come before the listing, or the bound folder's files
            // would appear twice, below "Music" and below "bound". In the other four cases "bound"
            // doesn't exist, the call fails and its result is ignored.
            const bool moved = Trash::moveToTrash (item);
            ::umount2 ((data / "bound").c_str(), MNT_DETACH);
            return whatIsWhere (home.path(), moved);
        });
        if (! outcome.whyNot.empty())
            GTEST_SKIP() << "needs a file system mounted where nobody else sees it: " << outcome.whyNot;
        ASSERT_EQ (outcome.failure, "");

        const auto inTrash = "home/work/" + std::regex_replace (c.trash, std::regex ("\\$uid"), uid);
        // The listing covers the whole temporary folder and must match exactly, so a stray file
        // anywhere fails too. "files" comes before "info" because the lines are sorted.
        const auto expected = "moved\n" + inTrash + "/files/my song/source.wav\n" + inTrash
                            + "/info/my song.trashinfo  Path=" + c.pathValue + "\n";
        EXPECT_EQ (outcome.report, expected) << "nothing stays behind, and nothing lands in the home Trash "
                                                "or in a hidden trash no file manager lists";
    }
}

// What the Trash makes and writes itself never goes through a link standing in its place: a move
// then fails (or takes the next name) and leaves the item where it was and the user's folder as it was.
TEST_F (TrashTest, ALinkInPlaceOfTheTrashsOwnFoldersOrEntriesIsNeverWrittenThrough)
{
    const auto uid = std::to_string (::getuid());
    struct Case
    {
        const char* name;
        std::function<void (const fs::path& trash, const fs::path& users)> plant;
        bool onVolume;      // the item lies on another file system (the volume's trash is used)
        const char* movedTo; // the name the item gets, from the trash used; empty when it must stay
    };
    const Case cases[] = {
        { "the home Trash's info folder", [] (const fs::path& t, const fs::path& u) { fs::create_directory_symlink (u, t / "info"); }, false, "" },
        { "the home Trash's files folder", [] (const fs::path& t, const fs::path& u) { fs::create_directory_symlink (u, t / "files"); }, false, "" },
        { "an info entry's name", [] (const fs::path& t, const fs::path& u) {
              fs::create_directories (t / "info");
              // The link's target doesn't exist. A check that follows links would call the name
              // free, and writing through it would create "planted.trashinfo" in the user's
              // folder. The name has to count as taken, which sends the item to "song.2".
              fs::create_symlink (u / "planted.trashinfo", t / "info" / "song.trashinfo");
          }, false, "files/song.2" },
        { "the volume's trash", [&] (const fs::path& v, const fs::path& u) { fs::create_directory_symlink (u, v / (".Trash-" + uid)); }, true, "" },
        { "the volume's trash's info folder", [&] (const fs::path& v, const fs::path& u) {
              fs::create_directories (v / (".Trash-" + uid));
              fs::create_directory_symlink (u, v / (".Trash-" + uid) / "info");
          }, true, "" },
    };
    const auto volume = work / "volume";
    const auto users = work / "users";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fs::remove_all (work);
        fs::remove_all (trash);
        writeFile (users / "notes.txt", "the user's");
        const auto song = (c.onVolume ? volume : work) / "song";
        writeFile (song / "source.wav", "audio");
        // The Trash must exist before `plant`, which puts links right inside it. For the volume
        // cases, writing the song has already made the volume.
        fs::create_directories (trash);
        c.plant (c.onVolume ? volume : trash, users);
        if (c.onVolume)
        {
            Trash::setRenameSeamForTesting ([this] (const fs::path& from, const fs::path& to) { return renameOffTheHomeTrash (trash, from, to); });
            Trash::setVolumeTopSeamForTesting ([volume] (const fs::path&) { return volume; });
        }

        const std::string movedTo = c.movedTo;
        EXPECT_EQ (Trash::moveToTrash (song), ! movedTo.empty());

        // Cleared in each round, so that a case on the home Trash runs with the real rename
        // whatever the order of the table.
        Trash::setRenameSeamForTesting (nullptr);
        Trash::setVolumeTopSeamForTesting (nullptr);
        // Passing true just fixes the first line of the listing; the point is that "notes.txt" is
        // still the single file there.
        EXPECT_EQ (whatIsWhere (users, true), "moved\nnotes.txt\n") << "nothing written into the user's folder";
        if (movedTo.empty())
            EXPECT_EQ (readAll (song / "source.wav"), "audio");
        else
            EXPECT_EQ (readAll (trash / movedTo / "source.wav"), "audio");
    }
}
