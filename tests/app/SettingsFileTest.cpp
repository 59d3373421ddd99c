#include "app/SettingsFile.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include "platform/OwnFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using rev::SettingsFile;

namespace
{
struct SettingsFixture : ::testing::Test
{
    testsupport::TemporaryFolder temp;
    juce::File file = juce::File (temp.path()).getChildFile ("Quorvane Labs/Sonavel/Sonavel.settings");
};
} // namespace

TEST (SettingsFileLocation, LivesInTheSettingsFolder)
{
    const auto expected = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                              .getChildFile ("Quorvane Labs/Sonavel/Sonavel.settings");
    EXPECT_EQ (SettingsFile::defaultFile(), expected);
    EXPECT_EQ (SettingsFile::instance().getFile(), expected);
}

TEST_F (SettingsFixture, WithoutAFileEveryKeyHasItsDefaultAndTheFirstChangeCreatesIt)
{
    SettingsFile settings (file);
    EXPECT_EQ (settings.getValue ("cacheFolder", "default"), "default");
    EXPECT_FALSE (settings.getBoolValue ("engineCpuOnly", false));
    EXPECT_FALSE (file.getParentDirectory().exists());

    settings.setValue ("keepReverbSettings", true);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (SettingsFile (file).getValue ("keepReverbSettings"), "1");
}

TEST_F (SettingsFixture, ValuesSurviveASaveAndALoadUnchanged)
{
    struct Case { const char* key; juce::String value; };
    const Case cases[] = {
        { "cacheFolder", "/data/My Cache" },
        { "favoriteIrs", "preset:Hall\nHalls/Big Hall\nfile:/x/y z.wav" },
        { "windowScale", "1.25" },
        { "audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"out\"/>" },
        { "nested", "<A x=\"1\"><B>text</B></A>" },
        { "lessThan", "a < b" },
        { "junkAfterXml", "<a/>and more" },
        { "xmlWithBlanks", "  <a/>" },
        // A file's name can hold this; the framework's reader went round in circles on it for ever.
        { "instructionInside", "<a><?pi?>text</a>" },
        // The framework's one-line writer broke off on both (a null line break): kept as text.
        { "elementWithChildrenAfterText", "<a>x<b><c/></b></a>" },
        { "longAttributesAfterText", "<a>x<b p=\"" + juce::String::repeatedString ("p", 70) + "\" q=\"1\"/></a>" },
        { "unicode", juce::String::fromUTF8 ("Stra\xc3\x9f" "e \xe2\x80\x94 \xf0\x9f\x8e\xb5") },
        { "quotes", "\"quoted\" & 'single' \r\n\ttab" },
        { "empty", "" },
        { "Key", "upper" },
        { "key", "lower" },
    };
    {
        SettingsFile settings (file);
        for (const auto& c : cases)
            settings.setValue (c.key, c.value);
    }
    SettingsFile reloaded (file);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_TRUE (reloaded.containsKey (c.key));
        EXPECT_EQ (reloaded.getValue (c.key), c.value);
    }
    EXPECT_EQ (reloaded.getAllProperties().size(), (int) std::size (cases));
}

TEST_F (SettingsFixture, WritesTheFrameworksXmlForm)
{
    SettingsFile settings (file);
    settings.setValue ("windowScale", 1.5);
    settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<VALUE name=\"windowScale\" val=\"1.5\"/>\r\n"));
    EXPECT_TRUE (text.contains ("<VALUE name=\"audioSetup\">\r\n"));
    EXPECT_TRUE (text.contains ("<DEVICESETUP deviceType=\"ALSA\"/>"));
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    const auto doc = juce::parseXML (text);
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getTagName(), "PROPERTIES");
}

TEST_F (SettingsFixture, AnUnchangedValueWritesNothing)
{
    SettingsFile settings (file);
    settings.setValue ("partEqAdvanced", true);
    ASSERT_TRUE (file.deleteFile());

    settings.setValue ("partEqAdvanced", true);
    settings.removeValue ("absent");
    EXPECT_FALSE (file.exists());

    settings.setValue ("partEqAdvanced", false);
    EXPECT_TRUE (file.exists());
}

TEST_F (SettingsFixture, ReadsWhatItCanAndIgnoresOtherFiles)
{
    struct Case { const char* name; juce::String text; juce::StringPairArray expected; };
    juce::StringPairArray lowerCaseTags (false);
    lowerCaseTags.set ("a", "1");
    lowerCaseTags.set ("b", "<X y=\"2\"/>");
    juce::StringPairArray onlyA (false);
    onlyA.set ("a", "1");
    const Case cases[] = {
        { "other root", "<?xml version=\"1.0\"?><SETTINGS><VALUE name=\"a\" val=\"1\"/></SETTINGS>", juce::StringPairArray (false) },
        { "not xml", "just text", juce::StringPairArray (false) },
        { "tags in any case, nameless values skipped",
          "<properties><value name=\"a\" val=\"1\"/><value val=\"lost\"/><value name=\"b\"><X y=\"2\"/></value><OTHER name=\"c\" val=\"3\"/></properties>",
          lowerCaseTags },
        // Either would have stopped the program at every start: the first exhausted the stack, the
        // second sent the framework's reader round in circles for ever.
        { "nested 200000 deep", "<PROPERTIES><VALUE name=\"a\">" + juce::String::repeatedString ("<X>", 200000)
                                    + juce::String::repeatedString ("</X>", 200000) + "</VALUE></PROPERTIES>",
          juce::StringPairArray (false) },
        { "a processing instruction inside an element", "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><?pi?>text</PROPERTIES>",
          juce::StringPairArray (false) },
        // The framework's one-line writer stopped the program on this value (a null line break).
        { "an element after text that holds an element", "<PROPERTIES><VALUE name=\"a\" val=\"1\"/>"
                                                         "<VALUE name=\"w\"><W x=\"1\">text<W><W/></W></W></VALUE></PROPERTIES>",
          onlyA },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (c.text);
        SettingsFile settings (file);
        EXPECT_EQ (settings.getAllProperties(), c.expected);

        settings.setValue ("windowScale", "1.1");
        auto expected = c.expected;
        expected.set ("windowScale", "1.1");
        EXPECT_EQ (rev::PropertyFileStore::read (file), expected);
    }
}

TEST_F (SettingsFixture, AFailedSaveKeepsTheValueInMemory)
{
    const auto blocker = juce::File (temp.path()).getChildFile ("not a folder");
    blocker.replaceWithText ("x");
    SettingsFile settings (blocker.getChildFile ("Sonavel.settings"));
    settings.setValue ("cacheFolder", "/somewhere");
    EXPECT_EQ (settings.getValue ("cacheFolder"), "/somewhere");
}

// Another copy (another process) holds the settings file's lock for long: a change does not wait for
// it. The value is in memory at once, the file is left as it is, and once the lock is free the
// change is written by the next change, by the retry on the message thread, or when the set goes.
TEST_F (SettingsFixture, AChangeWhileAnotherCopyHoldsTheLockStaysInMemoryAndIsWrittenLater)
{
    testsupport::pumpMessagesUntil ([] { return true; }, 0); // a message loop for the retry
    using Settings = std::unique_ptr<SettingsFile>;
    struct Case { const char* name; std::function<void (Settings&)> later; };
    const Case cases[] = {
        { "by the next change", [] (Settings& s) { s->setValue ("windowScale", "1.5"); } },
        { "by the retry", [this] (Settings&) { testsupport::pumpMessagesUntil ([this] { return file.exists(); }, 10000); } },
        { "when the set goes", [] (Settings& s) { s.reset(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        auto elsewhere = std::make_unique<testsupport::LockInOtherProcess> (file.getFullPathName().toStdString() + ".lock");
        ASSERT_TRUE (elsewhere->locked);
        auto settings = std::make_unique<SettingsFile> (file);
        auto change = std::async (std::launch::async, [&] { settings->setValue ("cacheFolder", "/held"); });
        if (change.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
        {
            elsewhere.reset();
            change.wait();
            ADD_FAILURE() << "the change waited for the other copy's lock";
            continue;
        }
        EXPECT_EQ (settings->getValue ("cacheFolder"), "/held");
        EXPECT_FALSE (file.exists());

        elsewhere.reset();
        c.later (settings);
        EXPECT_EQ (rev::PropertyFileStore::read (file)["cacheFolder"], "/held");
    }
}

TEST_F (SettingsFixture, TwoCopiesKeepEachOthersKeys)
{
    // Both copies load the same file; each changes its own keys; neither change is lost.
    {
        SettingsFile seed (file);
        seed.setValue ("shared", "seed");
        seed.setValue ("removedByA", "x");
    }
    SettingsFile a (file);
    SettingsFile b (file);
    a.setValue ("cacheFolder", "/a");
    b.setValue ("windowScale", "1.2");
    a.removeValue ("removedByA");
    b.setValue ("shared", "b");
    b.setValue ("recentIrs", "r1"); // b's own change must not bring back what a removed

    const auto onDisk = rev::PropertyFileStore::read (file);
    EXPECT_EQ (onDisk["cacheFolder"], "/a");
    EXPECT_EQ (onDisk["windowScale"], "1.2");
    EXPECT_EQ (onDisk["shared"], "b");
    EXPECT_EQ (onDisk["recentIrs"], "r1");
    EXPECT_FALSE (onDisk.containsKey ("removedByA"));

    // A copy does not take in what others wrote: its memory is what it loaded and changed.
    EXPECT_FALSE (a.containsKey ("windowScale"));
}

TEST_F (SettingsFixture, TwoRunningProcessesLoseNoKey)
{
    const std::string path = file.getFullPathName().toStdString();
    auto writeKeys = [&path] (const char* prefix) {
        return testsupport::runProgram (SONAVEL_SETTINGS_WRITER, { path, prefix, "40" });
    };
    auto first = std::async (std::launch::async, writeKeys, "first");
    auto second = std::async (std::launch::async, writeKeys, "second");
    ASSERT_EQ (first.get().status, 0);
    ASSERT_EQ (second.get().status, 0);

    const auto onDisk = rev::PropertyFileStore::read (file);
    EXPECT_EQ (onDisk.size(), 80);
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_EQ (onDisk["first" + juce::String (i)], juce::String (i));
        EXPECT_EQ (onDisk["second" + juce::String (i)], juce::String (i));
    }
}

TEST (PropertyFileStoreMerge, AppliesOnlyWhatThisCopyChanged)
{
    auto set = [] (std::initializer_list<std::pair<const char*, const char*>> pairs) {
        juce::StringPairArray s (false);
        for (const auto& [k, v] : pairs)
            s.set (k, v);
        return s;
    };
    struct Case { const char* name; juce::StringPairArray disk, base, mine, expected; };
    const Case cases[] = {
        { "nothing changed", set ({ { "a", "disk" } }), set ({ { "a", "old" } }), set ({ { "a", "old" } }), set ({ { "a", "disk" } }) },
        { "changed here", set ({ { "a", "disk" } }), set ({ { "a", "old" } }), set ({ { "a", "mine" } }), set ({ { "a", "mine" } }) },
        { "added here", set ({ { "a", "1" } }), set ({}), set ({ { "b", "2" } }), set ({ { "a", "1" }, { "b", "2" } }) },
        { "removed here", set ({ { "a", "1" }, { "b", "2" } }), set ({ { "b", "2" } }), set ({}), set ({ { "a", "1" } }) },
        { "removed elsewhere", set ({}), set ({ { "a", "1" } }), set ({ { "a", "1" } }), set ({}) },
        { "case matters", set ({ { "A", "1" } }), set ({}), set ({ { "a", "2" } }), set ({ { "A", "1" }, { "a", "2" } }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::PropertyFileStore::merge (c.disk, c.base, c.mine), c.expected);
    }
}

namespace
{
int failWith = 0;
int failSettingsOpens (const char* name)
{
    return std::string_view (name).find ("Sonavel.settings") != std::string_view::npos
               && std::string_view (name).find (".lock") == std::string_view::npos ? failWith : 0;
}
} // namespace

// A settings file that is there but cannot be read now (no permission, out of descriptors, an I/O
// error) gives this process its defaults, but is never saved over: the user's keys stay. Once it
// can be read again, a change is merged into it as ever.
TEST_F (SettingsFixture, AFileThatCannotBeReadNowIsNeverSavedOver)
{
    for (const int error : { EACCES, EMFILE, EIO })
    {
        SCOPED_TRACE (error);
        file.getParentDirectory().createDirectory();
        {
            SettingsFile settings (file);
            settings.setValue ("cacheFolder", "/the/user's/cache");
        }
        const auto before = file.loadFileAsString();
        failWith = error;
        rev::platform::OwnFile::setOpenFailureForTesting (failSettingsOpens);
        SettingsFile settings (file);
        EXPECT_EQ (settings.getValue ("cacheFolder", "default"), "default");
        settings.setValue ("windowScale", "1.5");
        EXPECT_FALSE (settings.readBoolFromFile ("cacheFolder", false));
        rev::platform::OwnFile::setOpenFailureForTesting (nullptr);
        EXPECT_EQ (file.loadFileAsString(), before);

        settings.setValue ("windowScale", "2");
        EXPECT_EQ (SettingsFile (file).getValue ("cacheFolder"), "/the/user's/cache");
        EXPECT_EQ (SettingsFile (file).getValue ("windowScale"), "2");
        file.deleteFile();
    }
}

// Under the settings file's name a FIFO, a device, a link to a folder or a file past the budget
// gives defaults at once (nothing waits, nothing grows), and a save replaces the name and writes
// through none of them. A link to a regular file is followed: users keep their settings elsewhere.
TEST_F (SettingsFixture, AFileThatIsNoSettingsFileGivesDefaultsAndIsReplacedNotWrittenThrough)
{
    const auto users = juce::File (temp.path()).getChildFile ("users");
    users.createDirectory();
    const auto usersFile = users.getChildFile ("kept.settings");
    {
        SettingsFile kept (usersFile);
        kept.setValue ("cacheFolder", "/kept");
    }
    const auto usersText = usersFile.loadFileAsString();
    const auto usersNames = users.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    struct Case { const char* name; std::function<void (const std::string&)> plant; const char* read; };
    const Case cases[] = {
        { "a FIFO", [] (const std::string& at) { ASSERT_EQ (::mkfifo (at.c_str(), 0644), 0); }, "default" },
        { "a link to /dev/zero", [] (const std::string& at) { ASSERT_EQ (::symlink ("/dev/zero", at.c_str()), 0); }, "default" },
        { "a link to a folder of the user's", [&] (const std::string& at) { ASSERT_EQ (::symlink (users.getFullPathName().toRawUTF8(), at.c_str()), 0); }, "default" },
        { "a sparse file past the budget", [] (const std::string& at) { std::filesystem::resize_file ((std::ofstream (at), at), 1 << 30); }, "default" },
        { "a link to a settings file of the user's", [&] (const std::string& at) { ASSERT_EQ (::symlink (usersFile.getFullPathName().toRawUTF8(), at.c_str()), 0); }, "/kept" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.getParentDirectory().createDirectory();
        c.plant (file.getFullPathName().toStdString());
        SettingsFile settings (file);
        EXPECT_EQ (settings.getValue ("cacheFolder", "default"), c.read);
        settings.setValue ("windowScale", "1.5");
        EXPECT_TRUE (rev::platform::OwnFile::isRegular (file.getFullPathName().toStdString()));
        EXPECT_EQ (SettingsFile (file).getValue ("windowScale"), "1.5");
        EXPECT_EQ (SettingsFile (file).getValue ("cacheFolder", "default"), c.read);
        EXPECT_EQ (usersFile.loadFileAsString(), usersText);
        EXPECT_EQ (users.getNumberOfChildFiles (juce::File::findFilesAndDirectories), usersNames);
        file.deleteFile();
    }
}
