#include "session/Session.h"

#include "analysis/AnalysisCache.h"
#include "analysis/CacheFolderLocks.h"
#include "app/SettingsFile.h"
#include "telemetry/ErrorCode.h"
#include "tests/session/SessionFixtures.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/MessagePump.h"
#include "tests/support/OrdinaryFileRights.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

namespace
{
using rev::Session;
using fixtures::loggedSince;
using fixtures::logMark;
using testsupport::FakeEngine;

constexpr int runTimeoutMs = 20000;
constexpr int takeRate = 8000;

/** A fake engine body that leaves a loadable result: the source copied as the vocals' dry and room
    signals, and a "meta.json". */
juce::String analysing (const juce::String& before = {})
{
    return before + "cp \"$out/source.wav\" \"$out/dry_vocals.wav\"\n"
                    "cp \"$out/source.wav\" \"$out/room_vocals.wav\"\n"
                    "echo '{\"mode\": \"mix\", \"strength\": \"high\"}' > \"$out/meta.json\"\n"
                    "echo '{\"event\": \"done\"}'\n";
}

/** The "--out" folder of one engine call. */
juce::String outFolder (const juce::StringArray& call)
{
    const auto at = call.indexOf ("--out");
    return at >= 0 ? call[at + 1] : juce::String();
}

/** True when the line, without its time stamp and line feed, ends with `tail`. */
bool endsWith (const std::string& line, const std::string& tail)
{
    const auto text = juce::String (line).trimEnd().toStdString();
    return text.size() >= tail.size() && text.compare (text.size() - tail.size(), tail.size(), tail) == 0;
}

/** Every test gets a cache root of its own and a fake engine chosen through SONAVEL_ENGINE; it runs
    on the framework's message loop. */
class SessionQueueTest : public ::testing::Test
{
public:
    SessionQueueTest()
    {
        environment.set ("XDG_CACHE_HOME", temporary.path() + "/cache");
        juce::MessageManager::getInstance();
    }

    juce::File scratch (const juce::String& name) const { return juce::File (juce::String (temporary.path())).getChildFile (name); }

    FakeEngine& useEngine (const juce::String& body)
    {
        engine = std::make_unique<FakeEngine> (scratch ("engine"), body);
        environment.set ("SONAVEL_ENGINE", engine->program().getFullPathName().toStdString());
        return *engine;
    }

    /** A take of one second whose folder in the cache holds its "source.wav". */
    static Session::Take recordedTake (Session& session, double start)
    {
        Session::Take take;
        take.recording = rev::AnalysisCache::sourceFolder ("Take", session.tracksFolder());
        take.start = start;
        take.rate = takeRate;
        take.length = takeRate;
        fixtures::writeSourceAudio (take.recording, takeRate, takeRate);
        return take;
    }

    /** A finished result of `take` in a folder of its own, as an earlier pass leaves it. */
    static juce::String finishedResult (Session& session, const Session::Take& take)
    {
        const auto result = rev::AnalysisCache::sourceFolder ("Take", session.tracksFolder());
        fixtures::writeFinishedResult (take.recording, result);
        return result.getFullPathName();
    }

    static bool waitUntilSettled (Session& session)
    {
        return testsupport::pumpMessagesUntil ([&] { return session.status.load() != Session::processing; }, runTimeoutMs);
    }

    /** A standalone session holding an imported file of two seconds. */
    void importInto (Session& session)
    {
        const auto file = scratch ("song.wav");
        testsupport::writeWav (file.getFullPathName().toStdString(),
                               { testsupport::ramp (2 * takeRate, 0.2f, 1.0e-5f), testsupport::ramp (2 * takeRate, -0.2f, 1.0e-5f) },
                               takeRate);
        session.importFile (file);
        ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return session.status.load() != Session::reading; }, runTimeoutMs));
        ASSERT_EQ (session.status.load(), Session::takeReady) << session.errorText;
    }

    /** A standalone session holding that file analysed once. */
    void processInto (Session& session)
    {
        importInto (session);
        session.process ({});
        ASSERT_TRUE (waitUntilSettled (session));
        ASSERT_EQ (session.status.load(), Session::ready) << session.errorText;
    }

    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
    std::unique_ptr<FakeEngine> engine;
};

// ---------------------------------------------------------------------------------------------------
// The take queue

TEST_F (SessionQueueTest, APlugInSessionWithoutTakesDoesNothing)
{
    auto& fake = useEngine (analysing());
    Session session (false);
    const auto changes = session.changeCounter.load();
    session.process ({});
    EXPECT_EQ (session.status.load(), Session::idle);
    EXPECT_EQ (session.changeCounter.load(), changes);
    EXPECT_EQ (session.job, nullptr);
    EXPECT_TRUE (fake.calls().isEmpty());
}

// One pass over four takes: a loaded earlier result, a stale entry analysed again, a take whose audio
// was deleted, and a fresh take. The runs go in take order; every take counts as done.
TEST_F (SessionQueueTest, APassLoadsReusesSkipsAndAnalysesTakesInOrder)
{
    auto& fake = useEngine (analysing());
    Session session (false);
    int readyCalls = 0;
    session.onResultsReady = [&] { ++readyCalls; };
    const rev::ProcessOptions options;
    const auto key = options.describe();

    auto reused = recordedTake (session, 0.0);
    const auto reusedFolder = finishedResult (session, reused);
    reused.results[key] = reusedFolder;
    auto stale = recordedTake (session, 2.0);
    const auto staleFolder = rev::AnalysisCache::sourceFolder ("Take", session.tracksFolder());
    stale.results[key] = staleFolder.getFullPathName(); // no result in it: does not load
    auto gone = recordedTake (session, 4.0);
    gone.results["mix vocals low"] = finishedResult (session, gone);
    juce::String ignored;
    gone.source = rev::StemSource::loadResults (juce::File (gone.results["mix vocals low"]), ignored);
    gone.recording.getChildFile ("source.wav").deleteFile();
    auto fresh = recordedTake (session, 6.0);
    for (auto* take : { &reused, &stale, &gone, &fresh })
        session.takes.add (*take);

    session.process (options);
    EXPECT_EQ (session.queueTotal, 4);
    ASSERT_TRUE (waitUntilSettled (session));
    EXPECT_EQ (session.status.load(), Session::ready) << session.errorText;
    EXPECT_EQ (session.queueDone, 4);
    EXPECT_EQ (session.currentTake, -1);

    const auto calls = fake.calls();
    ASSERT_EQ (calls.size(), 2);
    const auto& takes = session.takes;
    EXPECT_EQ (takes[0].results.at (key), reusedFolder);
    EXPECT_NE (takes[0].source, nullptr);
    EXPECT_EQ (outFolder (calls[0]), takes[1].results.at (key)) << "the stale take is analysed again, first";
    EXPECT_NE (takes[1].results.at (key), staleFolder.getFullPathName());
    EXPECT_NE (takes[1].source, nullptr);
    EXPECT_EQ (takes[2].source, nullptr) << "a take without audio is skipped and cleared";
    EXPECT_EQ (takes[2].results.count (key), 0u);
    EXPECT_EQ (outFolder (calls[1]), takes[3].results.at (key));
    EXPECT_NE (takes[3].source, nullptr);

    const auto published = session.source.current();
    ASSERT_NE (published, nullptr);
    EXPECT_TRUE (published->processed);
    EXPECT_EQ (readyCalls, 1);

    // A second pass with the same options finds every result and runs nothing; the source was
    // already processed, so the views are not told again.
    session.process (options);
    EXPECT_EQ (session.status.load(), Session::ready);
    EXPECT_EQ (session.queueDone, 4);
    EXPECT_EQ (fake.calls().size(), 2);
    EXPECT_EQ (readyCalls, 1);
}

TEST_F (SessionQueueTest, AFailingRunStopsThePassAndKeepsWhatEarlierTakesProduced)
{
    auto& fake = useEngine ("echo '{\"event\": \"error\", \"message\": \"no memory\"}'\nexit 3");
    Session session (false);
    const rev::ProcessOptions options;
    auto analysed = recordedTake (session, 0.0);
    analysed.results[options.describe()] = finishedResult (session, analysed);
    session.takes.add (analysed);
    session.takes.add (recordedTake (session, 2.0));
    session.takes.add (recordedTake (session, 4.0));

    session.process (options);
    ASSERT_TRUE (waitUntilSettled (session));
    EXPECT_EQ (session.status.load(), Session::error);
    EXPECT_NE (rev::errorCodeOf (session.errorText), 0) << session.errorText;
    EXPECT_EQ (fake.calls().size(), 1) << "the third take is not run";
    EXPECT_TRUE (session.queue.isEmpty());
    EXPECT_EQ (session.queueDone, 1);
    EXPECT_EQ (session.takes[1].source, nullptr);
    const auto published = session.source.current();
    ASSERT_NE (published, nullptr);
    EXPECT_TRUE (published->processed) << "rebuilt from the take that has a result";
}

// A run that ends well but leaves nothing to load is a failure with record 517: its code, then 0 for
// a standalone analysis or 1 for a take.
TEST_F (SessionQueueTest, AResultThatDoesNotLoadIsLoggedWithItsCode)
{
    useEngine ("echo '{}' > \"$out/meta.json\"\necho '{\"event\": \"done\"}'");
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        Session session (standalone);
        if (standalone)
            importInto (session);
        else
            session.takes.add (recordedTake (session, 0.0));
        const auto mark = logMark();
        session.process ({});
        ASSERT_TRUE (waitUntilSettled (session));
        EXPECT_EQ (session.status.load(), Session::error);
        EXPECT_EQ (rev::errorCodeOf (session.errorText), 107) << session.errorText;
        const auto lines = loggedSince (mark, 517);
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_TRUE (endsWith (lines[0], standalone ? "D 0x0205 107 0" : "D 0x0205 107 1")) << lines[0];
    }
}

// ---------------------------------------------------------------------------------------------------
// Standalone analyses

TEST_F (SessionQueueTest, AStandaloneSessionWithoutAudioDoesNothing)
{
    auto& fake = useEngine (analysing());
    Session session (true);
    session.process ({});
    EXPECT_EQ (session.status.load(), Session::idle);
    EXPECT_EQ (session.job, nullptr);
    EXPECT_TRUE (fake.calls().isEmpty());
}

// The second analysis works in a new folder with a copy of "source.wav"; the first result stays
// until the second has loaded, then only the new folder is left.
TEST_F (SessionQueueTest, AnalysingTwiceKeepsTheFirstResultUntilTheSecondLoads)
{
    const auto gate = scratch ("gate");
    gate.create();
    auto& fake = useEngine (analysing ("while [ ! -f '" + gate.getFullPathName() + "' ]; do sleep 0.02; done\n"));
    Session session (true);
    importInto (session);
    int readyCalls = 0;
    session.onResultsReady = [&] { ++readyCalls; };

    rev::ProcessOptions options;
    session.process (options);
    EXPECT_EQ (session.status.load(), Session::processing);
    EXPECT_EQ (session.queueTotal, 1);
    ASSERT_TRUE (waitUntilSettled (session));
    ASSERT_EQ (session.status.load(), Session::ready) << session.errorText;
    const auto first = session.folder;
    const auto firstSource = session.source.current();
    ASSERT_NE (firstSource, nullptr);
    EXPECT_TRUE (firstSource->processed);
    EXPECT_EQ (rev::AnalysisCache::rememberedResult (session.original, options), first);
    EXPECT_EQ (readyCalls, 1);

    gate.deleteFile();
    options.strength = 3;
    session.process (options);
    const auto second = session.folder;
    EXPECT_NE (second, first);
    EXPECT_TRUE (second.isAChildOf (session.tracksFolder()));
    EXPECT_TRUE (second.getChildFile ("source.wav").hasIdenticalContentTo (first.getChildFile ("source.wav")));
    testsupport::pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (session.status.load(), Session::processing);
    EXPECT_TRUE (first.getChildFile ("meta.json").existsAsFile()) << "the first result stays while the second runs";
    EXPECT_EQ (session.source.current(), firstSource);

    gate.create();
    ASSERT_TRUE (waitUntilSettled (session));
    ASSERT_EQ (session.status.load(), Session::ready) << session.errorText;
    EXPECT_FALSE (first.exists()) << "pruned once the second result loaded";
    EXPECT_NE (session.source.current(), firstSource);
    EXPECT_EQ (fake.calls().size(), 2);
    EXPECT_EQ (outFolder (fake.calls()[1]), second.getFullPathName());
    EXPECT_EQ (readyCalls, 2);
}

// A result already on its way to the message thread when the session let go of its song changes
// nothing. Another file being imported has not replaced the song yet: the result is the song's, until
// that file, read whole, replaces it.
TEST_F (SessionQueueTest, AResultAfterResetChangesNothingAndOneDuringAnImportIsTheSongsUntilItIsReplaced)
{
    useEngine (analysing());
    for (const bool reset : { true, false })
    {
        SCOPED_TRACE (reset ? "reset" : "another import");
        Session session (true);
        importInto (session);
        int readyCalls = 0;
        session.onResultsReady = [&] { ++readyCalls; };
        session.process ({});
        ASSERT_NE (session.job, nullptr);
        const auto analysed = session.folder;
        for (int i = 0; i < 2000 && session.job->isThreadRunning(); ++i)
            juce::Thread::sleep (5); // without delivering messages: the result waits in the queue
        ASSERT_FALSE (session.job->isThreadRunning());

        if (reset)
        {
            session.reset();
            const auto status = session.status.load();
            testsupport::pumpMessagesUntil ([] { return false; }, 500);
            EXPECT_EQ (readyCalls, 0);
            EXPECT_EQ (session.folder, juce::File());
            EXPECT_EQ (session.status.load(), status);
            EXPECT_FALSE (session.publishedSourceIsProcessed());
            continue;
        }
        session.importFile (scratch ("song.wav"));
        ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return session.status.load() == Session::takeReady; }, runTimeoutMs));
        EXPECT_EQ (readyCalls, 1) << "the song's own result, taken while the file was read";
        EXPECT_NE (session.folder, analysed);
        EXPECT_FALSE (analysed.exists()) << "gone with the song the new file replaced";
        EXPECT_FALSE (session.publishedSourceIsProcessed());
    }
}

// A file chosen while the song is analysed: the analysis goes on, and its result is the song's,
// unless the file is imported whole; only then is the run stopped, with the song.
TEST_F (SessionQueueTest, AChosenFileStopsARunningAnalysisOnlyOnceItIsImportedWhole)
{
    struct Case
    {
        const char* name;
        std::function<juce::File (const SessionQueueTest&)> make;
        int code; // 0: imported
    };
    const auto wav = [] (const SessionQueueTest& t, const char* name, std::int64_t frames, std::uint32_t claimedFrames) {
        const auto file = t.scratch (name);
        fixtures::writeWavClaiming (file, frames, claimedFrames, takeRate);
        return file;
    };
    const Case cases[] = {
        { "refused by its header", [] (const SessionQueueTest& t) {
              const auto file = t.scratch ("text.wav");
              file.replaceWithText ("no audio here");
              return file; }, 201 },
        { "cut short", [&] (const SessionQueueTest& t) { return wav (t, "cut.wav", takeRate / 5, 60 * takeRate); }, 202 },
        { "imported whole", [&] (const SessionQueueTest& t) { return wav (t, "next.wav", takeRate, takeRate); }, 0 },
    };
    const auto gate = scratch ("gate");
    auto& fake = useEngine (analysing ("while [ ! -f '" + gate.getFullPathName() + "' ]; do sleep 0.02; done\n"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        gate.deleteFile();
        const auto chosen = c.make (*this);
        Session session (true);
        importInto (session);
        const auto song = session.folder;
        session.process ({});
        ASSERT_EQ (session.status.load(), Session::processing);
        const auto runFolder = session.folder;
        const auto runsIn = [&] (const juce::File& out) {
            const auto calls = fake.calls();
            return std::count_if (calls.begin(), calls.end(), [&] (const juce::StringArray& call) { return outFolder (call) == out.getFullPathName(); });
        };

        session.importFile (chosen);
        ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return session.status.load() != Session::reading; }, runTimeoutMs));
        if (c.code != 0)
        {
            EXPECT_EQ (session.status.load(), Session::error);
            EXPECT_EQ (rev::errorCodeOf (session.errorText), c.code) << session.errorText;
            ASSERT_NE (session.job, nullptr);
            EXPECT_TRUE (session.job->isThreadRunning()) << "the analysis goes on";
            EXPECT_EQ (session.folder, runFolder);
            EXPECT_EQ (session.name, "song");
            gate.create();
            ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return session.publishedSourceIsProcessed(); }, runTimeoutMs));
            EXPECT_EQ (session.status.load(), Session::ready) << session.errorText;
            EXPECT_EQ (runsIn (runFolder), 1) << "one run, never started again";
            continue;
        }
        EXPECT_EQ (session.status.load(), Session::takeReady) << session.errorText;
        EXPECT_TRUE (session.job == nullptr || ! session.job->isThreadRunning()) << "stopped with the song";
        EXPECT_EQ (session.name, "next");
        EXPECT_FALSE (song.exists());
        EXPECT_FALSE (runFolder.exists());
        gate.create();
        testsupport::pumpMessagesUntil ([] { return false; }, 300);
        EXPECT_FALSE (session.publishedSourceIsProcessed());
        EXPECT_EQ (session.status.load(), Session::takeReady);
    }
}

// ---------------------------------------------------------------------------------------------------
// Another copy of the program

constexpr const char* secondCopyVariable = "SONAVEL_TEST_SECOND_COPY";

/** Runs this test program again as a second copy of the desktop program: it shares the settings
    and the cache folders of this one, starts a standalone session (which sweeps the folders of
    copies that have gone, under every cache root) and quits. */
void startASecondCopy()
{
    testsupport::ScopedEnvironment environment;
    environment.set (secondCopyVariable, std::string ("1"));
    const auto run = testsupport::runProgram (testsupport::thisProgram(), { "--gtest_filter=SessionSecondCopy.*" });
    EXPECT_EQ (run.status, 0) << run.out << run.err;
}

TEST (SessionSecondCopy, StartsAndQuitsWhenAsked)
{
    if (std::getenv (secondCopyVariable) == nullptr)
        GTEST_SKIP() << "only run as another copy by the test below";
    juce::MessageManager::getInstance();
    const Session second (true);
}

// The cache folder changes while a song is open: the song and its analysis stay where they are,
// "Process again" makes its new folder under the new root, and a second copy started at any point
// leaves every folder of the first alone.
TEST_F (SessionQueueTest, AChangedCacheFolderKeepsTheFirstCopysSongThroughASecondCopysStart)
{
    auto& fake = useEngine (analysing());
    Session first (true);
    ASSERT_NO_FATAL_FAILURE (processInto (first));
    const auto before = first.folder;
    const auto defaultRoot = rev::AnalysisCache::root();

    const auto chosen = scratch ("Chosen cache");
    rev::SettingsFile::instance().setValue (rev::AnalysisCache::cacheFolderKey, chosen.getFullPathName());
    startASecondCopy();
    EXPECT_TRUE (before.getChildFile ("meta.json").existsAsFile()) << "the song stays where it is";

    first.process ({});
    ASSERT_TRUE (waitUntilSettled (first));
    ASSERT_EQ (first.status.load(), Session::ready) << first.errorText;
    const auto after = first.folder;
    EXPECT_TRUE (after.isAChildOf (chosen)) << "new work goes under the new root";
    EXPECT_FALSE (before.getParentDirectory().exists()) << "the earlier root's folder went once the new result loaded";
    EXPECT_FALSE (rev::CacheFolderLocks::lockFileOf (before.getParentDirectory()).exists()) << "and its lock with it";
    EXPECT_TRUE (defaultRoot.isDirectory());

    startASecondCopy();
    for (const auto* name : { "source.wav", "meta.json", "dry_vocals.wav", "room_vocals.wav" })
        EXPECT_TRUE (after.getChildFile (name).existsAsFile()) << name;

    first.process ({});
    EXPECT_EQ (first.status.load(), Session::processing) << "Process again runs";
    ASSERT_TRUE (waitUntilSettled (first));
    EXPECT_EQ (first.status.load(), Session::ready) << first.errorText;
    EXPECT_EQ (fake.calls().size(), 3);
    rev::SettingsFile::instance().removeValue (rev::AnalysisCache::cacheFolderKey);
}

// "Process again" while the cache folder can't be written: it fails naming where it could not write
// and why, the song stays in its folder, and once the cache folder is set back it runs again.
TEST_F (SessionQueueTest, ProcessingAgainIntoACacheFolderThatCannotBeWrittenFailsAndRunsOnceItIsSetBack)
{
    auto& fake = useEngine (analysing());
    Session session (true);
    ASSERT_NO_FATAL_FAILURE (processInto (session));
    const auto song = session.folder;

    const auto locked = scratch ("Locked cache");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    rev::SettingsFile::instance().setValue (rev::AnalysisCache::cacheFolderKey, locked.getFullPathName());
    {
        const testsupport::OrdinaryFileRights rights;
        session.process ({});
        waitUntilSettled (session);
    }
    EXPECT_EQ (session.status.load(), Session::error);
    EXPECT_TRUE (session.errorText.startsWith ("Sonavel can't write " + locked.getFullPathName() + "/")) << session.errorText;
    EXPECT_TRUE (session.errorText.endsWith ("/source.wav (permission denied). (error 203)")) << session.errorText;
    EXPECT_EQ (session.folder, song) << "the song stays where its audio is";
    EXPECT_EQ (fake.calls().size(), 1);

    rev::SettingsFile::instance().removeValue (rev::AnalysisCache::cacheFolderKey);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    session.process ({});
    EXPECT_EQ (session.status.load(), Session::processing) << "Process again runs";
    ASSERT_TRUE (waitUntilSettled (session));
    EXPECT_EQ (session.status.load(), Session::ready) << session.errorText;
    EXPECT_EQ (session.errorText, "");
    EXPECT_EQ (fake.calls().size(), 2);
}

// ---------------------------------------------------------------------------------------------------
// Engine watchdog

// An engine that prints nothing at all is stopped once the limit has passed since its start.
TEST_F (SessionQueueTest, TheTimerStopsASilentEngineOnce)
{
    useEngine ("exec sleep 30");
    Session session (true);
    importInto (session);
    session.stallLimitSeconds = 0.3;
    const auto mark = logMark();
    const auto started = juce::Time::getMillisecondCounter();
    session.process ({});
    ASSERT_TRUE (waitUntilSettled (session));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);
    EXPECT_EQ (session.status.load(), Session::error);
    EXPECT_EQ (rev::errorCodeOf (session.errorText), 110) << session.errorText;
    testsupport::pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (loggedSince (mark, 523).size(), 1u);
}

TEST_F (SessionQueueTest, TheWatchdogLeavesACancelledRunAlone)
{
    useEngine ("exec sleep 30");
    Session session (true);
    importInto (session);
    session.stallLimitSeconds = 0.2;
    const auto mark = logMark();
    session.process ({});
    session.cancel();
    EXPECT_EQ (session.status.load(), Session::takeReady);
    testsupport::pumpMessagesUntil ([] { return false; }, 600);
    EXPECT_EQ (session.status.load(), Session::takeReady);
    EXPECT_TRUE (session.errorText.isEmpty());
    EXPECT_TRUE (loggedSince (mark, 523).empty());
}

} // namespace
