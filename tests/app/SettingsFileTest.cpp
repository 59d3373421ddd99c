#include "app/SettingsFile.h"
#include "tests/app/OtherSettingsCopy.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/MessagePump.h"
#include "tests/support/OpenCounter.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include "platform/OwnFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string_view>
#include <sys/stat.h>
#include <thread>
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
    EXPECT_TRUE (text.contains ("<VALUE name=\"windowScale\" val=\"1.5\" changed=\""));
    EXPECT_TRUE (text.contains ("<VALUE name=\"audioSetup\" changed=\""));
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

namespace
{
ino_t inodeOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}

/** Pumps the message loop until this process has written `file` anew (a write replaces it, so its
    inode changes): the retry of a change that found the lock held. */
bool retryWrote (const juce::File& file)
{
    const auto before = inodeOf (file);
    return testsupport::pumpMessagesUntil ([&] { return inodeOf (file) != before; }, 10000);
}

/** One step of two copies of the program sharing a settings file: A is this process's set, B another
    process's (OtherSettingsCopy), and a third process may hold the file's lock. */
enum class Act { lockElsewhere, freeLock, aSets, aRemoves, bSets, bRemoves, bEnds, aRetries, aEnds };
struct Step
{
    Act act;
    const char* key = "k";
    const char* value = "";
};
struct Expected
{
    const char* key;
    const char* value; // nullptr: the file lacks the key
};
} // namespace

// A change that waits for the lock is written late, by A's retry or A's last write; B's change of
// the same key, made after A's (B's "later"), stays whatever the order of the writes, and B's made
// before A's gives way to A's even when it is written last. Every step is a few milliseconds after
// the one before, so no two changes fall in one millisecond.
TEST_F (SettingsFixture, ADelayedWriteNeverUndoesAChangeAnotherCopyMadeLater)
{
    testsupport::pumpMessagesUntil ([] { return true; }, 0); // a message loop for A's retry
    using A = Act;
    struct Case { const char* name; std::vector<Step> steps; std::vector<Expected> expected; };
    const Case cases[] = {
        { "A waits; B changes later and writes at once; A's retry",
          { { A::lockElsewhere }, { A::aSets, "k", "a" }, { A::freeLock }, { A::bSets, "k", "b" }, { A::aRetries } }, { { "k", "b" } } },
        { "both wait, B's change later and written first; A's retry",
          { { A::lockElsewhere }, { A::aSets, "k", "a" }, { A::bSets, "k", "b" }, { A::freeLock }, { A::bEnds }, { A::aRetries } }, { { "k", "b" } } },
        { "both wait, B's change earlier and written last",
          { { A::lockElsewhere }, { A::bSets, "k", "b" }, { A::aSets, "k", "a" }, { A::freeLock }, { A::aRetries }, { A::bEnds } }, { { "k", "a" } } },
        { "both wait, B's change earlier and written first",
          { { A::lockElsewhere }, { A::bSets, "k", "b" }, { A::aSets, "k", "a" }, { A::freeLock }, { A::bEnds }, { A::aRetries } }, { { "k", "a" } } },
        { "A changes after B wrote, never having read B's value",
          { { A::bSets, "k", "b" }, { A::aSets, "k", "a" } }, { { "k", "a" } } },
        { "A changes after B wrote and waits; A's retry",
          { { A::bSets, "k", "b" }, { A::lockElsewhere }, { A::aSets, "k", "a" }, { A::freeLock }, { A::aRetries } }, { { "k", "a" } } },
        { "different keys",
          { { A::lockElsewhere }, { A::aSets, "k", "a" }, { A::bSets, "other", "b" }, { A::freeLock }, { A::bEnds }, { A::aRetries } },
          { { "k", "a" }, { "other", "b" } } },
        { "A waits; B removes the key later; A's retry",
          { { A::lockElsewhere }, { A::aSets, "k", "a" }, { A::freeLock }, { A::bRemoves }, { A::aRetries } }, { { "k", nullptr } } },
        { "A's removal waits; B changes the key later; A's retry",
          { { A::lockElsewhere }, { A::aRemoves }, { A::freeLock }, { A::bSets, "k", "b" }, { A::aRetries } }, { { "k", "b" } } },
        { "A waits; B changes later; A's last write as it goes",
          { { A::lockElsewhere }, { A::aSets, "k", "a" }, { A::bSets, "k", "b" }, { A::freeLock }, { A::bEnds }, { A::aEnds } }, { { "k", "b" } } },
        { "A waits; nothing else; A's last write as it goes",
          { { A::lockElsewhere }, { A::aSets, "k", "a" }, { A::freeLock }, { A::aEnds } }, { { "k", "a" } } },
    };
    const auto path = file.getFullPathName().toStdString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        SettingsFile (file).setValue ("k", "seed");
        auto a = std::make_unique<SettingsFile> (file);
        settingstest::OtherSettingsCopy b (path);
        ASSERT_TRUE (b.started());
        std::unique_ptr<testsupport::LockInOtherProcess> elsewhere;
        for (const auto& step : c.steps)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            switch (step.act)
            {
                case Act::lockElsewhere:
                    elsewhere = std::make_unique<testsupport::LockInOtherProcess> (path + ".lock");
                    ASSERT_TRUE (elsewhere->locked);
                    break;
                case Act::freeLock: elsewhere.reset(); break;
                case Act::aSets: a->setValue (step.key, step.value); break;
                case Act::aRemoves: a->removeValue (step.key); break;
                case Act::bSets: ASSERT_TRUE (b.set (step.key, step.value)); break;
                case Act::bRemoves: ASSERT_TRUE (b.remove (step.key)); break;
                case Act::bEnds: ASSERT_TRUE (b.end()); break;
                case Act::aRetries: ASSERT_TRUE (retryWrote (file)) << "A's retry wrote nothing"; break;
                case Act::aEnds: a.reset(); break;
            }
        }
        const auto onDisk = rev::PropertyFileStore::read (file);
        for (const auto& [key, value] : c.expected)
        {
            SCOPED_TRACE (key);
            EXPECT_EQ (onDisk.containsKey (key), value != nullptr);
            if (value != nullptr)
            {
                EXPECT_EQ (onDisk[key], juce::String (value));
            }
        }
    }
}

// While another copy holds the lock, the message thread never sleeps or waits for it: a change and
// each retry take the lock file once (one open: a try that failed at once), and the change is
// written once the lock is free. A lock taken waiting would hang here; the guard then frees it, so
// that the test fails instead.
TEST_F (SettingsFixture, WhileAnotherCopyHoldsTheLockTheMessageThreadOnlyTriesIt)
{
    testsupport::pumpMessagesUntil ([] { return true; }, 0);
    file.getParentDirectory().createDirectory();
    const auto lockFile = file.getFullPathName() + ".lock";
    auto elsewhere = std::make_unique<testsupport::LockInOtherProcess> (lockFile.toStdString());
    ASSERT_TRUE (elsewhere->locked);
    std::promise<void> finished;
    auto guard = std::async (std::launch::async, [&elsewhere, done = finished.get_future()] {
        const bool hung = done.wait_for (std::chrono::seconds (20)) != std::future_status::ready;
        if (hung)
            elsewhere.reset();
        return hung;
    });
    testsupport::OpenCounter opens (lockFile.toStdString());
    ASSERT_TRUE (opens.watching);
    SettingsFile settings (file);

    settings.setValue ("windowScale", "1.5");
    EXPECT_EQ (opens.take(), 1) << "the change";
    for (int retry = 1; retry <= 2; ++retry)
    {
        SCOPED_TRACE (retry);
        int opened = 0;
        EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return (opened = opens.take()) > 0; }, SettingsFile::retryMs * 5));
        EXPECT_EQ (opened, 1);
    }
    finished.set_value();
    EXPECT_FALSE (guard.get()) << "a retry waited for the lock";
    EXPECT_FALSE (file.exists());

    elsewhere.reset();
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([this] { return file.exists(); }, SettingsFile::retryMs * 5));
    EXPECT_EQ (rev::PropertyFileStore::read (file)["windowScale"], "1.5");
}

// Consent is read from the file before each use. This copy's own change that waits for the lock is
// obeyed at once as well, and another copy's change made after it as its write would obey it.
TEST_F (SettingsFixture, ASwitchReadFromTheFileSeesThisCopysUnwrittenChange)
{
    file.getParentDirectory().createDirectory();
    settingstest::OtherSettingsCopy other (file.getFullPathName().toStdString()); // loads no value
    ASSERT_TRUE (other.started());
    SettingsFile (file).setValue ("sendDiagnostics", true);
    SettingsFile settings (file);
    {
        testsupport::LockInOtherProcess elsewhere (file.getFullPathName().toStdString() + ".lock");
        ASSERT_TRUE (elsewhere.locked);
        settings.setValue ("sendDiagnostics", false);
        EXPECT_EQ (rev::PropertyFileStore::read (file)["sendDiagnostics"], "1");
        EXPECT_FALSE (settings.readBoolFromFile ("sendDiagnostics", true));
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_TRUE (other.set ("sendDiagnostics", "1"));
    EXPECT_TRUE (settings.readBoolFromFile ("sendDiagnostics", false));
}

// The file keeps when each key was last changed or removed, in attributes and elements that the
// framework's own reader (and so any older reader) passes over: it finds the same values.
TEST_F (SettingsFixture, TheFileRecordsWhenEachKeyChangedAndOlderReadersFindTheSameValues)
{
    const auto before = juce::Time::currentTimeMillis();
    {
        SettingsFile settings (file);
        settings.setValue ("windowScale", "1.5");
        settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
        settings.setValue ("cacheFolder", "/x");
        settings.removeValue ("cacheFolder");
    }
    const auto after = juce::Time::currentTimeMillis();
    const auto reading = rev::PropertyFileStore::readNow (file, rev::platform::ownpaths::settingsFile.rule);
    const auto& [values, times] = reading.contents;
    EXPECT_EQ (values.size(), 2);
    EXPECT_FALSE (values.containsKey ("cacheFolder"));
    EXPECT_EQ (times.size(), 3u);
    for (const auto& [key, ms] : times)
    {
        SCOPED_TRACE (key);
        EXPECT_GE (ms, before);
        EXPECT_LE (ms, after);
    }
    juce::PropertiesFile older (file, {});
    EXPECT_EQ (older.getAllProperties(), values);
}

// Times come from outside: one that is no number, before 1970 or later than the moment of reading
// is no known time (so any change wins over it), and a removal counts only with a time and only for
// a key no value names.
TEST_F (SettingsFixture, ChangeTimesThatCannotBeTrueAreNotBelieved)
{
    const auto tomorrow = juce::String (juce::Time::currentTimeMillis() + 24 * 3600 * 1000);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<PROPERTIES>"
                          "<VALUE name=\"text\" val=\"1\" changed=\"soon\"/>"
                          "<VALUE name=\"negative\" val=\"1\" changed=\"-5\"/>"
                          "<VALUE name=\"future\" val=\"1\" changed=\"" + tomorrow + "\"/>"
                          "<VALUE name=\"good\" val=\"1\" changed=\"1000\"/>"
                          "<REMOVED name=\"good\" changed=\"2000\"/>"
                          "<REMOVED name=\"timeless\"/>"
                          "<REMOVED name=\"gone\" changed=\"1500\"/>"
                          "</PROPERTIES>");
    const auto reading = rev::PropertyFileStore::readNow (file, rev::platform::ownpaths::settingsFile.rule);
    EXPECT_EQ (reading.contents.values.size(), 4);
    EXPECT_EQ (reading.contents.changedMs, (rev::PropertyFileStore::ChangeTimes { { "good", 1000 }, { "gone", 1500 } }));

    SettingsFile settings (file);
    settings.setValue ("future", "mine");
    EXPECT_EQ (rev::PropertyFileStore::read (file)["future"], "mine");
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
        const auto changes = rev::PropertyFileStore::changesBetween (c.base, c.mine, 1000);
        EXPECT_EQ (rev::PropertyFileStore::merge ({ c.disk, {} }, changes).values, c.expected);
    }
}

// Per key, the change made last wins, whichever is written last: a change (made at 2000 ms) gives
// way only to a value or removal that the file records as changed later. Other keys keep their
// values and times.
TEST (PropertyFileStoreMerge, AChangeGivesWayOnlyToALaterChangeOfItsKey)
{
    constexpr juce::int64 none = -1, changedMs = 2000;
    struct Case { const char* name; const char* diskValue; juce::int64 diskMs; const char* change; const char* expected; juce::int64 expectedMs; };
    const Case cases[] = {
        { "an earlier value", "theirs", 1000, "mine", "mine", changedMs },
        { "a value of the same millisecond", "theirs", changedMs, "mine", "mine", changedMs },
        { "a later value", "theirs", 3000, "mine", "theirs", 3000 },
        { "a value of no known time", "theirs", none, "mine", "mine", changedMs },
        { "no value, no record", nullptr, none, "mine", "mine", changedMs },
        { "a later removal", nullptr, 3000, "mine", nullptr, 3000 },
        { "an earlier removal", nullptr, 1000, "mine", "mine", changedMs },
        { "a removal of an earlier value", "theirs", 1000, nullptr, nullptr, changedMs },
        { "a removal of a later value", "theirs", 3000, nullptr, "theirs", 3000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::PropertyFileStore::Contents disk;
        disk.values.set ("other", "kept");
        disk.changedMs["other"] = 500;
        if (c.diskValue != nullptr)
            disk.values.set ("k", c.diskValue);
        if (c.diskMs != none)
            disk.changedMs["k"] = c.diskMs;
        rev::PropertyFileStore::Changes changes;
        changes["k"] = { c.change != nullptr ? std::optional<juce::String> (c.change) : std::nullopt, changedMs };

        const auto merged = rev::PropertyFileStore::merge (disk, changes);
        EXPECT_EQ (merged.values.containsKey ("k"), c.expected != nullptr);
        if (c.expected != nullptr)
        {
            EXPECT_EQ (merged.values["k"], juce::String (c.expected));
        }
        EXPECT_EQ (merged.changedMs.at ("k"), c.expectedMs);
        EXPECT_EQ (merged.values["other"], "kept");
        EXPECT_EQ (merged.changedMs.at ("other"), 500);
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
