/*
 * Checks the analysis cache on a real file system: where it puts folders, how it keys and recalls
 * finished results, and which folders it counts as its own. The settings file is the state these
 * tests share, since the chosen cache folder, the roots used so far and the remembered results are
 * all kept there. A test usually stores a setting or makes some files, calls a static function of
 * the cache, and compares the folder it returns. The order of calls matters, because asking for
 * the root also makes that folder and records it, which changes what later calls list.
 */
#include "analysis/AnalysisCache.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "tests/support/OrdinaryFileRights.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

namespace
{

// The platform layer has its own path type, so its text is turned into a juce::File here and the
// expectations can compare File with File.
juce::File defaultCache()
{
    return juce::File (rev::platform::defaultCacheFolder().string());
}

juce::File home()
{
    return juce::File (rev::platform::homeFolder().string());
}

// Each test starts without a chosen cache folder and without remembered ones.
struct AnalysisCacheTest : ::testing::Test
{
    // Remembered results are left in place: only the chosen folder and the keys with the used-root
    // prefix are removed.
    void SetUp() override
    {
        auto& settings = rev::SettingsFile::instance();
        settings.removeValue (rev::AnalysisCache::cacheFolderKey);
        // This is a copy of the keys. Removing values while walking the live set would change the
        // list under the loop.
        const auto keys = settings.getAllProperties().getAllKeys();
        for (const auto& key : keys)
            if (key.startsWith (rev::AnalysisCache::usedRootKeyPrefix))
                settings.removeValue (key);
    }
    // Clears again at the end, so that a chosen folder or planted roots do not reach tests that
    // run later.
    void TearDown() override { SetUp(); }

    // Stores the text as given, without any check, so that a test can also set values the cache
    // has to turn down.
    static void chooseCacheFolder (const juce::String& value)
    {
        rev::SettingsFile::instance().setValue (rev::AnalysisCache::cacheFolderKey, value);
    }
};

// Pins the key of one fixed text: "an_" and sixteen hexadecimal digits. Results are looked up in
// the settings by this key, so a change to the hash or the prefix would leave the results already
// stored unreachable.
TEST_F (AnalysisCacheTest, WorkedExampleKey)
{
    EXPECT_EQ (rev::AnalysisCache::keyOfText (
                   "v8|/Volumes/Audio/song.wav|1048576|1700000000000|mix vocals,drums,bass,guitar,piano,other high"),
               "an_bc4d1a01f165bc25");
}

TEST_F (AnalysisCacheTest, KeyCarriesPathSizeTimeAndOptions)
{
    const auto folder = rev::AnalysisCache::sourceFolder ("keys");
    const auto song = folder.getChildFile ("song.wav");
    ASSERT_TRUE (song.replaceWithText ("0123456789"));
    // utimensat takes the access time first and the modification time second, so times[1] is the
    // one that counts. 1700000000 s and 123456789 ns show up in the key as 1700000000123 ms; what
    // is finer than a millisecond is lost.
    struct timespec times[2] = { { 1700000000, 0 }, { 1700000000, 123456789 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, song.getFullPathName().toRawUTF8(), times, 0), 0);

    const rev::ProcessOptions options;
    // The expected text is put together by hand, so a changed field order or separator fails here.
    // The 10 is the size of the ten digits written above.
    EXPECT_EQ (rev::AnalysisCache::resultKey (song, options),
               rev::AnalysisCache::keyOfText ("v8|" + song.getFullPathName() + "|10|1700000000123|" + options.describe()));

    // A file that has gone missing still gives a key, with size and time 0.
    const auto missing = folder.getChildFile ("gone.wav");
    EXPECT_EQ (rev::AnalysisCache::resultKey (missing, options),
               rev::AnalysisCache::keyOfText ("v8|" + missing.getFullPathName() + "|0|0|" + options.describe()));

    // With single set, the key depends on stem but not on parts. Vocals and drums must therefore
    // differ, while a changed mask that has no effect on a single part must still find the same
    // result.
    rev::ProcessOptions vocals;
    vocals.single = true;
    vocals.stem = 0;
    auto drums = vocals;
    drums.stem = 1;
    auto vocalsOtherMask = vocals;
    vocalsOtherMask.parts = 5;
    EXPECT_NE (rev::AnalysisCache::resultKey (song, vocals), rev::AnalysisCache::resultKey (song, drums));
    EXPECT_EQ (rev::AnalysisCache::resultKey (song, vocals), rev::AnalysisCache::resultKey (song, vocalsOtherMask));

    // Touching the file gives a new key.
    const auto before = rev::AnalysisCache::resultKey (song, options);
    // 124000000 ns moves the time from ...123 ms to ...124 ms, the smallest step the key can show.
    times[1].tv_nsec = 124000000;
    ASSERT_EQ (::utimensat (AT_FDCWD, song.getFullPathName().toRawUTF8(), times, 0), 0);
    EXPECT_NE (rev::AnalysisCache::resultKey (song, options), before);
}

// The name of a source folder is a cleaned prefix, a blank and eight hexadecimal digits. The table
// covers the prefix: characters that are dropped, the cut at forty characters, and "Audio" when
// nothing is left.
TEST_F (AnalysisCacheTest, SourceFolderNames)
{
    struct Case { const char* name; juce::String given; juce::String prefix; };
    // Twice the alphabet and eight digits: 26 + 26 + 8 = 60 characters.
    const juce::String sixty ("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz01234567");
    // In the blank case 26 + 13 = 39 letters come first, so the blank is the 40th character. It
    // has to be trimmed after the cut, or two blanks would stand before the digits. In the unicode
    // case each character takes two bytes, so a cut that counted bytes would keep 20 of them
    // instead of 40.
    const Case cases[] = {
        { "empty", "", "Audio " },
        { "only removed characters", "\"#@,;:<>*^|?\\/", "Audio " },
        { "removed characters", "My:Song?", "MySong " },
        { "sixty characters keep forty", sixty, sixty.substring (0, 40) + " " },
        { "blank as 40th character", juce::String ("abcdefghijklmnopqrstuvwxyzabcdefghijklm xyz"), "abcdefghijklmnopqrstuvwxyzabcdefghijklm " },
        { "unicode counts characters", juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 45),
          juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 40) + " " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = rev::AnalysisCache::sourceFolder (c.given);
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getParentDirectory(), rev::AnalysisCache::root());
        const auto name = folder.getFileName();
        // An ASSERT, because the digits are cut out by the length of the prefix and mean nothing
        // if the prefix is another one.
        ASSERT_TRUE (name.startsWith (c.prefix)) << name;
        const auto digits = name.substring (c.prefix.length());
        // The exact length also catches a second blank after the prefix, which would make this 9.
        EXPECT_EQ (digits.length(), 8);
        EXPECT_TRUE (digits.containsOnly ("0123456789abcdef")) << digits;
    }

    // The same name twice never shares a folder; a parent of one's own is used as given.
    EXPECT_NE (rev::AnalysisCache::sourceFolder ("Take"), rev::AnalysisCache::sourceFolder ("Take"));
    // This parent has not been made yet, so sourceFolder() has to create it together with the
    // folder inside.
    const auto takes = rev::AnalysisCache::root().getChildFile ("takes of a session");
    const auto take = rev::AnalysisCache::sourceFolder ("Take", takes);
    EXPECT_EQ (take.getParentDirectory(), takes);
    EXPECT_TRUE (take.isDirectory());
}

TEST_F (AnalysisCacheTest, RootFollowsTheSettingWhenItIsUsable)
{
    // The folder chosen by the setting when it begins with "~" or "/" and can be made; the default
    // root otherwise, and never the home folder or the file-system root themselves.
    const auto blocker = home().getChildFile ("a file");
    // A plain file at this path blocks two cases: it is no folder itself, and no folder can be
    // made beneath it.
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    struct Case { const char* name; juce::String setting; juce::File expected; };
    // Home and the file-system root come in several spellings. Comparing the text of the setting
    // with the home path would miss "~/" and a trailing "/./", so the cache has to compare the
    // places the paths lead to.
    const Case cases[] = {
        { "absent", "", defaultCache() },
        { "relative", "Music/Cache", defaultCache() },
        { "under home", "~/Cache", home().getChildFile ("Cache") },
        { "absolute, with missing parents", home().getChildFile ("deep/er/Cache").getFullPathName(),
          home().getChildFile ("deep/er/Cache") },
        { "a file, not a folder", blocker.getFullPathName(), defaultCache() },
        { "inside a file", blocker.getFullPathName() + "/Cache", defaultCache() },
        { "the home folder", "~", defaultCache() },
        { "the home folder with a slash", "~/", defaultCache() },
        { "the home folder by path", home().getFullPathName(), defaultCache() },
        { "the home folder by another spelling", home().getFullPathName() + "/./", defaultCache() },
        { "the file-system root", "/", defaultCache() },
        { "the file-system root doubled", "//", defaultCache() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        chooseCacheFolder (c.setting);
        // Asking for the root also creates it. That is why "deep/er/Cache" is a folder afterwards
        // although none of its parents were made here.
        const auto root = rev::AnalysisCache::root();
        EXPECT_EQ (root, c.expected) << root.getFullPathName();
        EXPECT_TRUE (root.isDirectory());
        // The setting itself is left as it was.
        EXPECT_EQ (rev::SettingsFile::instance().getValue (rev::AnalysisCache::cacheFolderKey), c.setting);
    }
}

// What keeps Sonavel from writing into a folder, as the system says it for the program's own rights.
TEST_F (AnalysisCacheTest, AFolderThatCannotBeWrittenSaysWhy)
{
    const auto open = home().getChildFile ("Open");
    const auto locked = home().getChildFile ("Locked");
    const auto file = home().getChildFile ("notes.txt");
    ASSERT_TRUE (open.createDirectory() && locked.createDirectory() && file.replaceWithText ("x"));
    // 0555 leaves reading and entering but takes writing away from everyone, the owner included.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    // An empty reason means the folder can be written. The plain file must be reported as no
    // directory, not as a matter of permission.
    const struct
    {
        const char* name;
        juce::File folder;
        const char* reason;
    } cases[] = {
        { "a folder of the user's", open, "" },
        { "a folder without write permission", locked, "permission denied" },
        { "a file", file, "not a directory" },
        { "nothing", home().getChildFile ("Missing"), "no such file or directory" },
    };
    {
        // Held only for this block, so the checks run under it and the chmod afterwards does not.
        // A process with root rights passes the mode bits, and for it the locked folder would not
        // give "permission denied".
        const testsupport::OrdinaryFileRights rights;
        for (const auto& c : cases)
            EXPECT_EQ (rev::AnalysisCache::whyNotWritable (c.folder), c.reason) << c.name;
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

// The list has a fixed order: the root in use, the default root, then earlier roots that still
// exist. Entries are read from the settings and filtered, so what is stored there may be stale or
// wrong without reaching the list.
TEST_F (AnalysisCacheTest, EveryRootInUseIsKnownUntilItIsGoneOrForgotten)
{
    const auto first = home().getChildFile ("First cache");
    const auto second = home().getChildFile ("Second cache");
    // Only the call of root() records this folder. It is not planted below, yet it has to appear
    // in the list after the setting has moved on to the second one.
    chooseCacheFolder (first.getFullPathName());
    EXPECT_EQ (rev::AnalysisCache::root(), first);
    chooseCacheFolder (second.getFullPathName());
    EXPECT_EQ (rev::AnalysisCache::root(), second);
    ASSERT_TRUE (rev::AnalysisCache::sourceFolder ("in default").isAChildOf (second));
    // Nothing in this test has used the default root, so it is made here for the list to find.
    ASSERT_TRUE (defaultCache().createDirectory().wasOk());

    // Names a remembered key may hold that are no root, or one already known.
    const auto link = home().getChildFile ("Link to second");
    // The link leads to the second root. Listed under its own name, it would count one folder
    // twice.
    ASSERT_TRUE (second.createSymbolicLink (link, true));
    // Writes a remembered root straight into the settings, past whatever root() checks before it
    // records one.
    const auto plant = [] (const juce::String& name, const juce::String& path) {
        rev::SettingsFile::instance().setValue (juce::String (rev::AnalysisCache::usedRootKeyPrefix) + name, path);
    };
    plant ("home", home().getFullPathName());
    plant ("top", "/");
    plant ("relative", "Music/Cache");
    plant ("gone", home().getChildFile ("Gone cache").getFullPathName());
    plant ("link", link.getFullPathName());

    // The comparison covers order as well as content. None of the five planted entries may appear:
    // home and "/" are no roots, one path is relative, one folder does not exist, and the link
    // leads to a root already listed.
    EXPECT_EQ (rev::AnalysisCache::knownRoots(), (juce::Array<juce::File> { second, defaultCache(), first }));
    // "Tracks/x/y" does not exist; the answer depends on where the path lies.
    EXPECT_TRUE (rev::AnalysisCache::liesInAKnownRoot (first.getChildFile ("Tracks/x/y"), rev::AnalysisCache::knownRoots()));
    EXPECT_FALSE (rev::AnalysisCache::liesInAKnownRoot (home().getChildFile ("Documents/y"), rev::AnalysisCache::knownRoots()));

    // A root that is gone is not listed; once forgotten it is not listed when it is back either.
    ASSERT_TRUE (first.deleteRecursively());
    EXPECT_EQ (rev::AnalysisCache::knownRoots(), (juce::Array<juce::File> { second, defaultCache() }));
    // The folder is back on disk before it is forgotten, so its absence from the list can only
    // come from the forgotten entry and not from a missing folder.
    ASSERT_TRUE (first.createDirectory().wasOk());
    rev::AnalysisCache::forgetRoot (first);
    EXPECT_EQ (rev::AnalysisCache::knownRoots(), (juce::Array<juce::File> { second, defaultCache() }));

    // Many remembered roots are read only up to the bound.
    for (int i = 0; i < 2 * rev::AnalysisCache::maxRememberedRoots; ++i)
    {
        // Each folder is really made. Otherwise the entries would drop out as missing and the
        // bound would not be tested.
        const auto extra = home().getChildFile ("Extra " + juce::String (i));
        ASSERT_TRUE (extra.createDirectory().wasOk());
        plant ("extra" + juce::String (i), extra.getFullPathName());
    }
    // The 2 are the root in use and the default root, which do not count as remembered ones.
    EXPECT_LE (rev::AnalysisCache::knownRoots().size(), 2 + rev::AnalysisCache::maxRememberedRoots);
}

// A stored path is not enough for a result to be reused: its folder must hold both meta.json and
// source.wav as files. The steps add one condition at a time, and until the last one the answer is
// an empty File, which means nothing was found.
TEST_F (AnalysisCacheTest, RememberedResultsNeedMetaAndSource)
{
    const auto song = home().getChildFile ("song.wav");
    ASSERT_TRUE (song.replaceWithText ("audio"));
    rev::ProcessOptions options;
    EXPECT_EQ (rev::AnalysisCache::rememberedResult (song, options), juce::File());

    const auto result = rev::AnalysisCache::sourceFolder ("song");
    // The folder is still empty here, and the path is stored all the same. The check happens on
    // reading, so a result that loses its files later is turned down too.
    rev::AnalysisCache::remember (song, options, result);
    EXPECT_EQ (rev::SettingsFile::instance().getValue (rev::AnalysisCache::resultKey (song, options)),
               result.getFullPathName());

    EXPECT_EQ (rev::AnalysisCache::rememberedResult (song, options), juce::File()) << "no meta.json yet";
    ASSERT_TRUE (result.getChildFile ("meta.json").replaceWithText ("{}"));
    EXPECT_EQ (rev::AnalysisCache::rememberedResult (song, options), juce::File()) << "no source.wav yet";
    // A folder by that name shows that it takes a file, not just something at the path.
    ASSERT_TRUE (result.getChildFile ("source.wav").createDirectory());
    EXPECT_EQ (rev::AnalysisCache::rememberedResult (song, options), juce::File()) << "source.wav is a folder";
    ASSERT_TRUE (result.getChildFile ("source.wav").deleteRecursively());
    ASSERT_TRUE (result.getChildFile ("source.wav").replaceWithText ("audio"));
    EXPECT_EQ (rev::AnalysisCache::rememberedResult (song, options), result);

    // Other options find nothing.
    options.strength = 3;
    // The strength is part of the key, so this request looks under a key that has no entry.
    EXPECT_EQ (rev::AnalysisCache::rememberedResult (song, options), juce::File());
}

} // namespace

namespace
{
// An earlier root Sonavel forgets once it holds nothing of Sonavel's: the "Tracks" the cache made
// there goes with it while it holds nothing else; a "Tracks" of the user's, or one that holds
// anything, stays.
TEST_F (AnalysisCacheTest, AForgottenRootLosesOnlyAnEmptyTracksTheCacheMade)
{
    struct Case
    {
        const char* name;
        // A failed ASSERT inside one of these lambdas leaves only the lambda; the test then goes
        // on with the same case.
        void (*prepare) (const juce::File& root); // the cache's own use of the root came first
        bool tracksStays;
    };
    // The first and the last case both end with an empty "Tracks". They differ only in who made
    // it, so being empty must not be reason enough to delete it.
    const Case cases[] = {
        { "made by the cache, emptied again", [] (const juce::File& root) {
              root.getChildFile ("Tracks/app-00112233445566778899aabbccddeeff").deleteRecursively(); }, false },
        { "made by the cache, a track folder in it", [] (const juce::File&) {}, true },
        { "made by the cache, a file of the user's in it", [] (const juce::File& root) {
              root.getChildFile ("Tracks/app-00112233445566778899aabbccddeeff").deleteRecursively();
              ASSERT_TRUE (root.getChildFile ("Tracks/notes.txt").replaceWithText ("the user's")); }, true },
        { "the user's own, empty", [] (const juce::File& root) {
              root.getChildFile ("Tracks").deleteRecursively();
              ASSERT_TRUE (root.getChildFile ("Tracks").createDirectory().wasOk()); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a root of its own, so nothing left by one case changes the next.
        const auto root = home().getChildFile (juce::String ("Chosen ") + c.name);
        ASSERT_TRUE (root.createDirectory().wasOk());
        const auto track = root.getChildFile ("Tracks/app-00112233445566778899aabbccddeeff");
        // Makes "Tracks" and the track folder through the cache, so that both are its own work.
        // The opened folder is a temporary and is gone before prepare() deletes anything.
        ASSERT_TRUE (rev::AnalysisCache::openFolder (track, { root }, rev::AnalysisCache::Make::yes).isOpen());
        c.prepare (root);

        rev::AnalysisCache::forgetRoot (root);

        EXPECT_EQ (root.getChildFile ("Tracks").isDirectory(), c.tracksStays);
        EXPECT_TRUE (root.isDirectory()) << "the root itself is the user's";
    }
}

// A folder the cache makes directly in a root carries its mark, and so counts as the cache's own; a
// folder of the user's beside it, whatever it holds, does not.
TEST_F (AnalysisCacheTest, AFolderMadeInTheRootIsMarkedAsTheCachesOwn)
{
    const auto root = home().getChildFile ("Work");
    chooseCacheFolder (root.getFullPathName());
    const auto song = rev::AnalysisCache::sourceFolder ("Song");
    ASSERT_TRUE (song.isDirectory());
    const auto site = root.getChildFile ("site");
    // The meta.json makes this folder look like a finished result, to show that the content does
    // not decide.
    ASSERT_TRUE (site.createDirectory().wasOk() && site.getChildFile ("meta.json").replaceWithText ("{}"));
    // Read after the source folder was made, so the chosen root is in use and in the list.
    const auto roots = rev::AnalysisCache::knownRoots();

    EXPECT_TRUE (rev::AnalysisCache::isOwnFolder (song, roots));
    EXPECT_FALSE (rev::AnalysisCache::isOwnFolder (site, roots));
    EXPECT_FALSE (rev::AnalysisCache::isOwnFolder (root, roots));
}
} // namespace
