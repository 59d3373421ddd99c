/*
 * Feeds hand-built state trees to Session::restoreState() and checks what the session holds
 * afterwards. Standalone trees name one folder and an original file; plug-in trees carry TAKE
 * children with RESULT children, or in the older form a single folder. Most outcomes can be read
 * as soon as the call returns, but an import it starts finishes only while messages are pumped.
 * Folders are written before the restore, since what exists on disk decides which takes, results
 * and status come back.
 */
#include "session/Session.h"

#include "telemetry/ErrorCode.h"
#include "tests/session/SessionFixtures.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using fixtures::loggedSince;
using fixtures::logMark;
using rev::Session;

// Used both as the sample rate and as the frame count of a recording, which makes each such
// recording exactly one second long.
constexpr int rate = 8000;

using Attributes = std::vector<std::pair<const char*, juce::String>>;

// Values are stored as text, numbers included, so restoreState() has to parse them. That is what
// lets the cases pass "three", "nan" or "1e20" as a number.
juce::ValueTree tree (const char* type, const Attributes& attributes)
{
    juce::ValueTree made (type);
    for (const auto& [key, value] : attributes)
        made.setProperty (key, value, nullptr);
    return made;
}

juce::ValueTree sessionTree (const Attributes& attributes)
{
    return tree ("SESSION", attributes);
}

/** Every test gets a cache root of its own and runs on the framework's message loop. */
class SessionStateTest : public ::testing::Test
{
public:
    SessionStateTest()
    {
        environment.set ("XDG_CACHE_HOME", temporary.path() + "/cache");
        juce::MessageManager::getInstance();
    }

    // Only forms a path and creates nothing, so a scratch name that no one has written to serves
    // as a folder or file that is gone.
    juce::File scratch (const juce::String& name) const { return juce::File (juce::String (temporary.path())).getChildFile (name); }

    /** A folder holding a recording of one second. */
    juce::File recording (const juce::String& name) const
    {
        const auto folder = scratch (name);
        fixtures::writeSourceAudio (folder, rate, rate);
        return folder;
    }

    /** A folder holding a finished result of a recording of one second. */
    juce::File result (const juce::String& name, const juce::String& meta = "{\"mode\": \"mix\"}", const juce::String& part = "vocals") const
    {
        // The recording goes into a second folder, named with " audio" at the end, and the
        // finished result into `name` itself. Tests can therefore name the result's folder without
        // touching the recording it was made from.
        const auto folder = scratch (name);
        fixtures::writeFinishedResult (recording (name + " audio"), folder, meta, part);
        return folder;
    }

    // Declared before `environment`, so it is destroyed after it: the folder outlives the object
    // that holds the cache setting pointing into it.
    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
};

// ---------------------------------------------------------------------------------------------------
// Options and quality

struct OptionsCase
{
    const char* name;
    Attributes attributes;
    bool standalone;
    bool single;
    // Index of a part: drums is 1, piano 4 and other 5. An unknown name gives 0.
    int stem;
    // One bit for each part, at its stem index. Vocals, bass and other give 1 + 4 + 32 = 37, and
    // 63 has all six bits set, which is the default.
    int parts;
    // Low is 0, high is 2 and x-high is 3. The default is 2, also for the oldest form, whose
    // separate "strength" of "low" does not change the expected 2.
    int strength;
    // 0 for "good" and "realtime", 1 for "best" or no quality at all. A standalone session is
    // expected to end at 1 even when the tree says "good".
    int quality;
};

TEST_F (SessionStateTest, ReadsTheOptionsInEveryFormAndTheQuality)
{
    const OptionsCase cases[] = {
        { "single drums high", { { "options", "single drums high" } }, false, true, 1, 2, 2, 1 },
        { "mix of three, x-high", { { "options", "mix vocals,bass,other x-high" } }, false, false, 5, 37, 3, 1 },
        { "two words give the defaults", { { "options", "single drums" } }, false, false, 0, 63, 2, 1 },
        { "an unknown part key", { { "options", "mix harp high" } }, false, false, 0, 63, 2, 1 },
        { "a known and an unknown key", { { "options", "mix vocals,harp low" } }, false, false, 0, 1, 0, 1 },
        { "mode and stem of the oldest form", { { "mode", "single" }, { "stem", "piano" }, { "strength", "low" } }, false, true, 4, 63, 2, 1 },
        { "an unknown stem", { { "mode", "single" }, { "stem", "harp" } }, false, true, 0, 63, 2, 1 },
        { "good in a plug-in", { { "quality", "good" } }, false, false, 0, 63, 2, 0 },
        { "realtime in a plug-in", { { "quality", "realtime" } }, false, false, 0, 63, 2, 0 },
        { "best in a plug-in", { { "quality", "best" } }, false, false, 0, 63, 2, 1 },
        { "good in the standalone application", { { "quality", "good" } }, true, false, 0, 63, 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Session session (c.standalone);
        // Starts from the opposite of the expected quality and from a strength other than the
        // default, so a restore that left either field untouched would fail. With an expected
        // quality of 1, for instance, the session begins at 0.
        session.quality = 1 - c.quality;
        session.options.strength = 0;
        session.restoreState (sessionTree (c.attributes));
        EXPECT_EQ (session.options.single, c.single);
        EXPECT_EQ (session.options.stem, c.stem);
        EXPECT_EQ (session.options.parts, c.parts);
        EXPECT_EQ (session.options.strength, c.strength);
        EXPECT_EQ (session.quality, c.quality);
        EXPECT_EQ (session.status.load(), Session::idle);
    }
}

TEST_F (SessionStateTest, AnotherTreeChangesNothing)
{
    // Covers both an invalid tree and a valid one of the wrong type. The second carries a name and
    // options that would show up in the session if its type were not checked first.
    for (const auto& other : { juce::ValueTree(), tree ("STATE", { { "name", "other" }, { "options", "single bass low" } }) })
    {
        Session session (false);
        session.name = "kept";
        // Set by hand although the session has no takes: a restore that reset or recomputed the
        // status would move it away from takeReady.
        session.status = Session::takeReady;
        const auto changes = session.changeCounter.load();
        session.restoreState (other);
        EXPECT_EQ (session.name, "kept");
        EXPECT_FALSE (session.options.single);
        EXPECT_EQ (session.status.load(), Session::takeReady);
        EXPECT_EQ (session.changeCounter.load(), changes);
    }
}

// ---------------------------------------------------------------------------------------------------
// The standalone ladder: results, then the folder's audio, then the original file, then error 204.

struct LadderCase
{
    const char* name;
    bool results;
    bool audio;
    bool original;
    int status;
};

// Each case takes away the step that the one before it relied on. The status tells which step was
// reached, and the published source must agree: processed with results, plain with audio only, and
// absent while the original is still being read or nothing was found.
TEST_F (SessionStateTest, AStandaloneSessionFallsBackStepByStep)
{
    const LadderCase cases[] = {
        { "results", true, true, true, Session::ready },
        { "only the audio", false, true, true, Session::takeReady },
        { "only the original file", false, false, true, Session::reading },
        { "nothing", false, false, false, Session::error },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = c.results ? result (juce::String ("folder ") + c.name) : scratch (juce::String ("folder ") + c.name);
        if (! c.audio)
            folder.getChildFile ("source.wav").deleteFile();
        else if (! c.results)
            fixtures::writeSourceAudio (folder, rate, rate);
        // The path always goes into the tree, but the file exists only when the case asks for it.
        // The last case thus has an original that is named and missing, not one left out.
        const auto original = scratch (juce::String ("song ") + c.name + ".wav");
        if (c.original)
            recording ("original").getChildFile ("source.wav").copyFileTo (original);

        Session session (true);
        const auto mark = logMark();
        session.restoreState (sessionTree ({ { "name", "Song" }, { "options", "mix vocals high" },
                                             { "folder", folder.getFullPathName() }, { "original", original.getFullPathName() } }));
        EXPECT_EQ (session.status.load(), c.status) << session.errorText;
        EXPECT_EQ (session.options.parts, 1);
        EXPECT_FALSE (session.sourceReady.load());
        const auto published = session.source.current();
        EXPECT_EQ (published != nullptr, c.audio);
        EXPECT_EQ (published != nullptr && published->processed, c.results);
        // The failure has to be logged exactly once as record 521, and the other steps must not
        // log it. The folder and name are kept, so the session still says which song it lost.
        if (c.status == Session::error)
        {
            EXPECT_EQ (session.errorText, "The audio for this session is no longer on this computer. (error 204)");
            EXPECT_EQ (loggedSince (mark, 521).size(), 1u);
            EXPECT_EQ (session.folder, folder) << "what was restored stays";
            EXPECT_EQ (session.name, "Song");
        }
        else
        {
            EXPECT_TRUE (session.errorText.isEmpty());
            EXPECT_EQ (loggedSince (mark, 521).size(), 0u);
        }
        // Falling back to the original starts an import that is not finished when restoreState()
        // returns. Messages must be pumped before its outcome can be checked.
        if (c.status == Session::reading)
        {
            ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return session.status.load() != Session::reading; }, 20000));
            EXPECT_EQ (session.status.load(), Session::takeReady) << session.errorText;
            EXPECT_NE (session.source.current(), nullptr);
            EXPECT_NE (session.folder, folder) << "imported anew into the session's own folder";
        }
    }
}

TEST_F (SessionStateTest, ARestoreStopsARunningImport)
{
    const auto song = scratch ("long song.wav");
    // Thirty seconds at 44100 Hz is 1,323,000 frames, long enough that the import should still be
    // under way when the restore follows on the next statement.
    fixtures::writeSourceAudio (scratch ("long"), 30 * 44100, 44100);
    scratch ("long").getChildFile ("source.wav").moveFileTo (song);
    const auto restored = result ("restored");

    Session session (true);
    session.importFile (song);
    session.restoreState (sessionTree ({ { "folder", restored.getFullPathName() } }));
    EXPECT_EQ (session.importJob, nullptr);
    EXPECT_EQ (session.status.load(), Session::ready);
    // The condition is never true, so this simply delivers messages for 300 ms. A result of the
    // stopped import that was already queued would arrive here and replace the restored folder or
    // status.
    testsupport::pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (session.status.load(), Session::ready);
    EXPECT_EQ (session.folder, restored);
}

// A state saved while another file is still reading names the song the session holds (its name,
// folder and file), not the file that may yet fail: restored, it brings that song back.
TEST_F (SessionStateTest, AStateSavedWhileAFileReadsNamesTheSongHeld)
{
    const auto held = scratch ("held.wav");
    fixtures::writeSourceAudio (scratch ("held"), rate, rate);
    scratch ("held").getChildFile ("source.wav").moveFileTo (held);
    const auto next = scratch ("next.wav");
    fixtures::writeSourceAudio (scratch ("next"), 30 * rate, rate);
    scratch ("next").getChildFile ("source.wav").moveFileTo (next);

    Session session (true);
    session.importFile (held);
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return session.status.load() != Session::reading; }, 20000));
    ASSERT_EQ (session.status.load(), Session::takeReady) << session.errorText;
    const auto folder = session.folder;

    session.importFile (next);
    ASSERT_EQ (session.status.load(), Session::reading);
    // Noted before the restore, which drops the import; afterwards this copy is the way to check
    // that the half-read file's folder was removed.
    const auto reading = session.importing.folder;
    EXPECT_EQ (session.name, "held");
    EXPECT_EQ (session.original, held);
    EXPECT_EQ (session.folder, folder);
    const auto saved = sessionTree ({ { "name", session.name },
                                      { "folder", session.folder.getFullPathName() },
                                      { "original", session.original.getFullPathName() } });

    // The state goes back into the same session, whose current folder is the one the state names.
    // Letting go of the old song must therefore not delete that folder, or there would be no audio
    // left to restore.
    session.restoreState (saved);
    EXPECT_EQ (session.importJob, nullptr);
    EXPECT_FALSE (reading.exists()) << "the dropped import leaves nothing";
    testsupport::pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (session.status.load(), Session::takeReady) << session.errorText;
    EXPECT_EQ (session.folder, folder);
    EXPECT_EQ (session.original, held);
    ASSERT_NE (session.source.current(), nullptr);
    // Tells the two songs apart by length: the held one has 8000 frames, the one being read
    // 240000.
    EXPECT_EQ (session.source.current()->length, rate);
}

// Without a "folder" the fallback steps are not entered at all: the "original" path exists on
// disk, yet nothing is imported and the status is idle, not error.
TEST_F (SessionStateTest, AStandaloneTreeWithoutAFolderLeavesTheSessionEmpty)
{
    Session session (true);
    session.restoreState (sessionTree ({ { "name", "Song" }, { "original", recording ("gone").getFullPathName() } }));
    EXPECT_EQ (session.status.load(), Session::idle);
    EXPECT_EQ (session.source.current(), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Plug-in sessions: takes, results and the instance

TEST_F (SessionStateTest, KeepsTheTakesWhoseAudioOrResultIsThere)
{
    const juce::String key = "mix vocals high";
    const auto earlier = result ("earlier");
    const auto later = result ("later");
    const auto unloadable = scratch ("unloadable");
    unloadable.createDirectory();

    // Two RESULT children share the same options, and the later one wins. The entry whose folder
    // is gone is dropped, and the NOTE child is ignored although its folder holds a good result,
    // so one entry remains in the map.
    auto withAudio = tree ("TAKE", { { "recording", recording ("a").getFullPathName() }, { "start", "1.5" }, { "rate", "8000" },
                                     { "length", "8000" } });
    withAudio.appendChild (tree ("RESULT", { { "options", key }, { "folder", earlier.getFullPathName() } }), nullptr);
    withAudio.appendChild (tree ("RESULT", { { "options", key }, { "folder", later.getFullPathName() } }), nullptr);
    withAudio.appendChild (tree ("RESULT", { { "options", "mix vocals low" }, { "folder", scratch ("gone").getFullPathName() } }), nullptr);
    withAudio.appendChild (tree ("NOTE", { { "options", "mix bass low" }, { "folder", earlier.getFullPathName() } }), nullptr);

    // The recording's folder does not exist, but a result that loads is enough to keep the take.
    // The missing rate and length fall back to 44100 and 0.
    auto onlyResult = tree ("TAKE", { { "recording", scratch ("b").getFullPathName() }, { "start", "three" } });
    onlyResult.appendChild (tree ("RESULT", { { "options", key }, { "folder", result ("b result").getFullPathName() } }), nullptr);

    // Neither audio nor a loadable result: the only one of the four takes that is dropped. The
    // take after it therefore moves up to index 2.
    auto nothing = tree ("TAKE", { { "recording", scratch ("c").getFullPathName() } });
    nothing.appendChild (tree ("RESULT", { { "options", key }, { "folder", unloadable.getFullPathName() } }), nullptr);

    // Its result folder exists but is empty. The audio keeps the take, and the entry stays in its
    // map although no source could be loaded from it.
    auto audioWithoutResult = tree ("TAKE", { { "recording", recording ("d").getFullPathName() }, { "start", "20" } });
    audioWithoutResult.appendChild (tree ("RESULT", { { "options", key }, { "folder", unloadable.getFullPathName() } }), nullptr);

    auto saved = sessionTree ({ { "name", "Track" }, { "options", key }, { "quality", "realtime" } });
    for (const auto& child : { withAudio, onlyResult, nothing, audioWithoutResult })
        saved.appendChild (child, nullptr);

    Session session (false);
    session.restoreState (saved);
    ASSERT_EQ (session.takes.size(), 3);
    const auto& a = session.takes.getReference (0);
    EXPECT_EQ (a.start, 1.5);
    EXPECT_EQ (a.rate, 8000.0);
    EXPECT_EQ (a.length, 8000);
    EXPECT_EQ (a.results, (std::map<juce::String, juce::String> { { key, later.getFullPathName() } }));
    ASSERT_NE (a.source, nullptr);
    EXPECT_EQ (a.source->folder, later);
    const auto& b = session.takes.getReference (1);
    EXPECT_EQ (b.start, 0.0) << "a text that is no number reads as 0";
    EXPECT_EQ (b.rate, 44100.0);
    EXPECT_EQ (b.length, 0);
    EXPECT_NE (b.source, nullptr);
    const auto& d = session.takes.getReference (2);
    EXPECT_EQ (d.source, nullptr);
    EXPECT_EQ (d.results.count (key), 1u) << "the queue deals with an entry that does not load";

    // One take with a loaded result is enough for ready, even though the last take has no source.
    EXPECT_EQ (session.status.load(), Session::ready);
    EXPECT_TRUE (session.publishedSourceIsProcessed());
    EXPECT_EQ (session.name, "Track");
    EXPECT_EQ (session.quality, 0);
    EXPECT_EQ (session.job, nullptr) << "a restore runs no analysis";
}

TEST_F (SessionStateTest, TakesThatCannotBePlacedAreRefusedAndFarOnesAreNotJoined)
{
    const juce::String key = "mix vocals high";
    auto saved = sessionTree ({ { "options", key } });
    struct Case { const char* name; Attributes placement; bool kept; };
    // Kept takes need a finite start, a finite rate above 0 and a length that is not negative and
    // fits its integer type: 1e20 is beyond the 64-bit maximum of about 9.2e18. Distance is no
    // reason to refuse a take. It only keeps it out of the joined source: 49 hours is 176400 s,
    // past the 48-hour limit of 172800 s even when measured from the first take at 1 s.
    const Case cases[] = {
        { "one second at 1 s", { { "start", "1" }, { "rate", "8000" }, { "length", "8000" } }, true },
        { "a start 2e8 s away", { { "start", "2e8" }, { "rate", "8000" }, { "length", "8000" } }, true },
        { "a start 49 hours on", { { "start", "176400" }, { "rate", "8000" }, { "length", "8000" } }, true },
        { "a NaN start", { { "start", "nan" }, { "rate", "8000" }, { "length", "8000" } }, false },
        { "an infinite start", { { "start", "-inf" }, { "rate", "8000" }, { "length", "8000" } }, false },
        { "an infinite rate", { { "start", "3" }, { "rate", "inf" }, { "length", "8000" } }, false },
        { "a rate of 0", { { "start", "3" }, { "rate", "0" }, { "length", "8000" } }, false },
        { "a length of 1e20 frames", { { "start", "3" }, { "rate", "8000" }, { "length", "1e20" } }, false },
        { "a negative length", { { "start", "3" }, { "rate", "8000" }, { "length", "-5" } }, false },
        { "a rate with an exponent too long for an int", { { "start", "3" }, { "rate", "8e4294967297" }, { "length", "8000" } }, false },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto name = "take " + juce::String (index++);
        Attributes attributes { { "recording", recording (name).getFullPathName() } };
        attributes.insert (attributes.end(), c.placement.begin(), c.placement.end());
        auto take = tree ("TAKE", attributes);
        // Each take gets real audio and a loadable result, so only its placement can be the reason
        // for refusing it.
        take.appendChild (tree ("RESULT", { { "options", key }, { "folder", result (name + " result").getFullPathName() } }), nullptr);
        saved.appendChild (take, nullptr);
    }

    Session session (false);
    session.restoreState (saved);
    int kept = 0;
    for (const auto& c : cases)
        kept += c.kept ? 1 : 0;
    ASSERT_EQ (session.takes.size(), kept);
    EXPECT_EQ (session.takes[1].start, 2e8);
    const auto published = session.source.current();
    ASSERT_NE (published, nullptr);
    EXPECT_TRUE (published->processed);
    // Had the take at 2e8 s been joined, the source would have spanned about 1.6e12 frames at 8000
    // Hz. The expected 8000 frames are the first take alone.
    EXPECT_EQ (published->length, rate) << "only the first take: the others lie more than 48 hours away";
    EXPECT_EQ (session.sourceStart.load(), 1.0);
}

// The take's one result was made with other options, so it is not loaded as the take's source. The
// plain recording is published instead and the status asks for processing.
TEST_F (SessionStateTest, TakesWithoutResultsForTheOptionsWaitToBeProcessed)
{
    auto saved = sessionTree ({ { "options", "single bass high" } });
    auto take = tree ("TAKE", { { "recording", recording ("take").getFullPathName() }, { "rate", "8000" }, { "length", "8000" } });
    take.appendChild (tree ("RESULT", { { "options", "mix vocals high" }, { "folder", result ("other options").getFullPathName() } }), nullptr);
    saved.appendChild (take, nullptr);

    Session session (false);
    session.restoreState (saved);
    ASSERT_EQ (session.takes.size(), 1);
    EXPECT_EQ (session.takes[0].source, nullptr);
    EXPECT_EQ (session.status.load(), Session::takeReady);
    const auto published = session.source.current();
    ASSERT_NE (published, nullptr) << "the take's audio can be heard";
    EXPECT_FALSE (published->processed);
}

struct LegacyCase
{
    const char* name;
    bool result;
    int status;
};

// An older tree: no TAKE, the recording in "folder", placed at "anchor".
TEST_F (SessionStateTest, AnOlderTreeMakesOneTakeFromItsFolder)
{
    for (const auto& c : { LegacyCase { "audio only", false, Session::takeReady }, LegacyCase { "with a result", true, Session::ready } })
    {
        SCOPED_TRACE (c.name);
        // The result's "meta.json" and part deliberately disagree with the options in the tree,
        // which shows which of them wins.
        const auto folder = c.result ? result (c.name, "{\"mode\": \"single\", \"strength\": \"low\"}", "bass") : recording (c.name);
        Session session (false);
        session.restoreState (sessionTree ({ { "options", "mix vocals,drums high" }, { "folder", folder.getFullPathName() },
                                             { "anchor", "12.5" } }));
        ASSERT_EQ (session.takes.size(), 1);
        const auto& take = session.takes.getReference (0);
        EXPECT_EQ (take.recording, folder);
        EXPECT_EQ (take.start, 12.5);
        // The tree gives neither rate nor length here, so both must come from the audio in the
        // folder.
        EXPECT_EQ (take.rate, rate);
        EXPECT_EQ (take.length, rate);
        EXPECT_EQ (session.status.load(), c.status);
        if (c.result)
        {
            // The folder's own description replaces the saved options, and the result is filed
            // under that key. Under the tree's "mix vocals,drums high" the take would seem to have
            // no result for the current options.
            EXPECT_EQ (session.options.describe(), "single bass low");
            EXPECT_EQ (take.results, (std::map<juce::String, juce::String> { { "single bass low", folder.getFullPathName() } }));
            EXPECT_NE (take.source, nullptr);
        }
        else
        {
            EXPECT_EQ (session.options.describe(), "mix vocals,drums high");
            EXPECT_TRUE (take.results.empty());
        }
    }
}

TEST_F (SessionStateTest, AnOlderTreeWhoseFolderIsGoneMakesNoTake)
{
    Session session (false);
    session.restoreState (sessionTree ({ { "folder", scratch ("gone").getFullPathName() }, { "anchor", "3" } }));
    EXPECT_TRUE (session.takes.isEmpty());
    EXPECT_EQ (session.status.load(), Session::idle);
}

// Both sessions are alive at once, so the first restore claims the saved instance and the second
// must keep its own. Otherwise the two would make their takes in the same folder.
TEST_F (SessionStateTest, TwoSessionsOfOneProcessNeverShareTheSavedInstance)
{
    const juce::String saved = "0123456789abcdef0123456789abcdef";
    Session first (false);
    Session second (false);
    const auto own = second.instance;
    first.restoreState (sessionTree ({ { "instance", saved } }));
    second.restoreState (sessionTree ({ { "instance", saved } }));
    EXPECT_EQ (first.instance, saved);
    EXPECT_EQ (second.instance, own);
    EXPECT_EQ (first.tracksFolder().getParentDirectory(), second.tracksFolder().getParentDirectory());
}

// The instance names the folder under "Tracks" where takes are made: only the form a session gives
// its own is taken.
TEST_F (SessionStateTest, OnlyAnInstanceOf32LowerCaseHexadecimalDigitsIsAdopted)
{
    // The rejected texts break the rule in different ways: path steps, capitals, 31 digits, 33
    // digits and a prefix. The one with "/../" inside is exactly 32 characters long, so checking
    // the length alone would let it through.
    for (const char* saved : { "../../../../elsewhere", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcde",
                               "0123456789abcdef0123456789abcdef0", "app-0123456789abcdef0123456789abcdef",
                               "0123456789abcdef/../456789abcdef", "" })
    {
        SCOPED_TRACE (saved);
        Session session (false);
        const auto own = session.instance;
        session.restoreState (sessionTree ({ { "instance", saved } }));
        EXPECT_EQ (session.instance, own);
    }
}

} // namespace
