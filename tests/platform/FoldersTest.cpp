/*
 * Checks where the platform code looks for the user's, the machine's and the program's own
 * folders. Each test points HOME and the XDG variables into a temporary folder, so the expected
 * paths don't depend on who runs it. A variable with an absolute path wins; for the desktop and
 * music folders user-dirs.dirs comes next, and a default below HOME is last. The machine folder is
 * instead searched for along a list, and the executable's folder is checked against the real test
 * program.
 */
#include "platform/Folders.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::ScopedEnvironment;
using testsupport::TemporaryFolder;

namespace
{
struct FolderCase
{
    const char* name;
    std::function<fs::path()> folder;
    // The table's functions take no arguments and read the environment when called, so one loop
    // can test them all by changing this variable.
    const char* variable;
    const char* belowVariable;  // what follows the variable's value
    const char* belowHome;      // what follows $HOME when the variable does not count
};

const FolderCase folderCases[] = {
    { "support", rev::platform::userSupportFolder, "XDG_DATA_HOME", "Quorvane Labs/Sonavel", ".local/share/Quorvane Labs/Sonavel" },
    { "trash", rev::platform::trashFolder, "XDG_DATA_HOME", "Trash", ".local/share/Trash" },
    { "settings", rev::platform::settingsFolder, "XDG_CONFIG_HOME", "Quorvane Labs/Sonavel", ".config/Quorvane Labs/Sonavel" },
    { "cache", rev::platform::defaultCacheFolder, "XDG_CACHE_HOME", "Quorvane Labs/Sonavel/Cache", ".cache/Quorvane Labs/Sonavel/Cache" },
    { "logs", rev::platform::logsFolder, "XDG_STATE_HOME", "", ".local/state" },
    { "desktop", rev::platform::desktopFolder, "XDG_DESKTOP_DIR", "", "Desktop" },
    { "music", rev::platform::musicFolder, "XDG_MUSIC_DIR", "", "Music" },
};
} // namespace

TEST (Folders, FollowTheXdgVariableOrFallBackBelowHome)
{
    TemporaryFolder temp;
    const fs::path home = fs::path (temp.path()) / "home";
    const fs::path xdg = fs::path (temp.path()) / "xdg";
    for (const auto& c : folderCases)
    {
        SCOPED_TRACE (c.name);
        ScopedEnvironment env;
        env.set ("HOME", home.string());
        // This must come before the case's own variable is set: the settings case uses
        // XDG_CONFIG_HOME itself and would lose its value in the other order. The lookup below
        // HOME finds no file either, since home is never created here.
        env.set ("XDG_CONFIG_HOME", std::nullopt); // no user-dirs.dirs for the desktop case

        env.set (c.variable, xdg.string());
        // An empty rest is not appended, because xdg / "" ends in a separator and would not
        // compare equal to xdg.
        EXPECT_EQ (c.folder(), *c.belowVariable ? xdg / c.belowVariable : xdg);

        // Unset, empty and relative values do not count.
        for (const std::optional<std::string>& ignored : { std::optional<std::string>(), std::optional<std::string> (""), std::optional<std::string> ("relative/dir") })
        {
            env.set (c.variable, ignored);
            EXPECT_EQ (c.folder(), home / c.belowHome);
        }
    }
}

TEST (Folders, DesktopComesFromUserDirsWhenTheVariableIsUnset)
{
    TemporaryFolder temp;
    const fs::path home = fs::path (temp.path()) / "home";
    const fs::path config = fs::path (temp.path()) / "config";
    fs::create_directories (config);
    ScopedEnvironment env;
    env.set ("HOME", home.string());
    env.set ("XDG_CONFIG_HOME", config.string());
    env.set ("XDG_DESKTOP_DIR", std::nullopt);

    struct Case { const char* line; fs::path expected; };
    // The first two lines give a folder, with $HOME replaced or as an absolute path. A relative
    // value doesn't count, and the music key must not answer for the desktop, so both end at the
    // default.
    const Case cases[] = {
        { "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"", home / "Schreibtisch" },
        { "XDG_DESKTOP_DIR=\"/srv/desk\"", "/srv/desk" },
        { "XDG_DESKTOP_DIR=\"relative\"", home / "Desktop" },
        { "XDG_MUSIC_DIR=\"$HOME/Music\"", home / "Desktop" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        // Opening the stream empties the file, so the line of the case before is gone, and the
        // temporary closes it before desktopFolder reads it.
        std::ofstream (config / "user-dirs.dirs") << "# written by a test\n" << c.line << "\n";
        EXPECT_EQ (rev::platform::desktopFolder(), c.expected);
    }
}

// The user's folders file is read from XDG_CONFIG_HOME first, then from HOME's .config (where the
// framework looks), each through the guarded reader: what is planted in either place never stops
// the lookup, and a folder named in neither is the default below HOME.
TEST (Folders, UserFoldersComeFromTheConfigFolderThenFromHomesConfig)
{
    TemporaryFolder temp;
    const fs::path home = fs::path (temp.path()) / "home";
    const fs::path config = fs::path (temp.path()) / "config";
    ScopedEnvironment env;
    env.set ("HOME", home.string());
    env.set ("XDG_CONFIG_HOME", config.string());
    env.set ("XDG_DESKTOP_DIR", std::nullopt);
    env.set ("XDG_MUSIC_DIR", std::nullopt);

    // What stands at a place where the folders file is looked for. A plain open of the FIFO would
    // wait for a writer, and reading /dev/zero would never reach an end.
    enum class Plant { none, lines, fifo, zeroLink };
    struct Side { Plant plant; const char* lines; };
    struct Case { const char* name; Side configured, belowHome; const char* desktop; const char* music; };
    const char* both = "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_MUSIC_DIR=\"/srv/musique\"\n";
    // The two texts name different folders for both keys, so a result shows which file it came
    // from. Keys are looked up one by one: where the configured file has just the music line,
    // music is /srv/musique and the desktop still comes from HOME's file as Tisch.
    const char* other = "XDG_DESKTOP_DIR=\"$HOME/Tisch\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    const Case cases[] = {
        { "neither", { Plant::none, "" }, { Plant::none, "" }, "Desktop", "Music" },
        { "the configured one", { Plant::lines, both }, { Plant::none, "" }, "Bureau", "/srv/musique" },
        { "HOME's", { Plant::none, "" }, { Plant::lines, other }, "Tisch", "Musik" },
        { "both: the configured one first", { Plant::lines, both }, { Plant::lines, other }, "Bureau", "/srv/musique" },
        { "a key the configured one lacks", { Plant::lines, "XDG_MUSIC_DIR=\"/srv/musique\"\n" }, { Plant::lines, other }, "Tisch", "/srv/musique" },
        { "the configured one a FIFO", { Plant::fifo, "" }, { Plant::lines, other }, "Tisch", "Musik" },
        { "HOME's a FIFO", { Plant::none, "" }, { Plant::fifo, "" }, "Desktop", "Music" },
        { "the configured one a link to /dev/zero", { Plant::zeroLink, "" }, { Plant::lines, other }, "Tisch", "Musik" },
        { "HOME's a link to /dev/zero", { Plant::none, "" }, { Plant::zeroLink, "" }, "Desktop", "Music" },
    };
    const auto plant = [] (const fs::path& at, const Side& side) {
        fs::create_directories (at.parent_path());
        // The old entry goes first, also when nothing is planted after it. Otherwise writing lines
        // would open the FIFO of an earlier case and wait for a reader, or follow the link to
        // /dev/zero. Removing a link leaves its target alone.
        fs::remove (at);
        if (side.plant == Plant::lines)
            std::ofstream (at) << side.lines;
        else if (side.plant == Plant::fifo)
            ASSERT_EQ (::mkfifo (at.c_str(), 0644), 0);
        else if (side.plant == Plant::zeroLink)
            fs::create_symlink ("/dev/zero", at);
    };
    // A leading slash marks a path to take as it stands; other names are below home, so Bureau
    // means home / "Bureau".
    const auto expected = [&] (const char* folder) { return folder[0] == '/' ? fs::path (folder) : home / folder; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plant (config / "user-dirs.dirs", c.configured);
        plant (home / ".config/user-dirs.dirs", c.belowHome);
        EXPECT_EQ (rev::platform::desktopFolder(), expected (c.desktop));
        EXPECT_EQ (rev::platform::musicFolder(), expected (c.music));
    }
}

TEST (Folders, MachineFolderIsTheFirstThatExists)
{
    TemporaryFolder temp;
    const fs::path a = fs::path (temp.path()) / "a";
    const fs::path b = fs::path (temp.path()) / "b";
    const fs::path c = fs::path (temp.path()) / "c";
    // The folder a stays without the subfolder, while b and c both have it. The search must pass
    // over a and the relative entry and stop at b, though c would also do.
    fs::create_directories (b / "Quorvane Labs/Sonavel");
    fs::create_directories (c / "Quorvane Labs/Sonavel");
    ScopedEnvironment env;

    env.set ("XDG_DATA_DIRS", a.string() + ":relative:" + b.string() + ":" + c.string());
    EXPECT_EQ (rev::platform::machineSupportFolder(), b / "Quorvane Labs/Sonavel");

    // No listed folder has the subfolder now, so the answer is the fixed path below
    // /usr/local/share.
    env.set ("XDG_DATA_DIRS", a.string());
    EXPECT_EQ (rev::platform::machineSupportFolder(), fs::path ("/usr/local/share/Quorvane Labs/Sonavel"));
}

TEST (Folders, ExecutableFolderHoldsThisTest)
{
    const auto folder = rev::platform::executableFolder();
    // An empty folder must end the test here: joined with the program's name it would be a
    // relative path, which could exist in the current directory by chance.
    ASSERT_FALSE (folder.empty());
    EXPECT_TRUE (fs::exists (folder / "test_platform"));
}
