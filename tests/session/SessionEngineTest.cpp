/*
 * Takes one song through the whole path with the real engine program: import, analysis,
 * publication and decay tracks. Each stage works in the background, so the test pumps messages
 * until the status leaves the stage's own value and then checks where it ended. The environment
 * and the models must be in place before the session starts its analysis.
 */
#include "session/DecayTracker.h"
#include "session/Session.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SmallModels.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

using rev::Session;

// A file imported into a standalone session and analysed by the real sonavel_engine, with small
// seeded models, ends published with its processed parts, whose decay tracks then appear.
TEST (SessionWithTheEngine, ImportsAnalysesAndPublishesAProcessedSource)
{
    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
    environment.set ("XDG_CACHE_HOME", temporary.path() + "/cache");
    environment.set ("SONAVEL_ENGINE", SONAVEL_ENGINE_PROGRAM);
    juce::MessageManager::getInstance();

    const juce::File song (juce::String (temporary.path()) + "/song.wav");
    testsupport::writeWav (song.getFullPathName().toStdString(),
                           testsupport::ResultFolder::noiseFor ("song.wav", 2 * 44100), 44100);
    // A trial run made only for its output: if the engine says it is not available the test is
    // skipped, and any other result, even a failure, is left for the session to show.
    const auto trial = testsupport::runProgram (SONAVEL_ENGINE_PROGRAM, { "--input", song.getFullPathName().toStdString(), "--out",
                                                                          temporary.path() + "/trial" });
    if (trial.out.find ("not available") != std::string::npos)
        GTEST_SKIP() << "this sonavel_engine reports that its analysis is not available yet: " << trial.out;
    // An empty string means the models were written; otherwise the text is the error and is
    // printed by the check.
    ASSERT_EQ (testsupport::writeSmallModels (SONAVEL_MODELMAKER), "");

    Session session (true);
    int readyCalls = 0;
    // Counts the calls, so a second announcement of the same result fails as well as a missing
    // one.
    session.onResultsReady = [&] { ++readyCalls; };
    session.importFile (song);
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return session.status.load() != Session::reading; }, 30000));
    ASSERT_EQ (session.status.load(), Session::takeReady) << session.errorText;

    rev::ProcessOptions options;
    options.parts = 0b000011; // vocals and drums
    session.process (options);
    // The status has changed by the time process returns, so the wait below cannot end before the
    // analysis has begun.
    ASSERT_EQ (session.status.load(), Session::processing);
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return session.status.load() != Session::processing; }, 180000));
    ASSERT_EQ (session.status.load(), Session::ready) << session.errorText;
    EXPECT_EQ (readyCalls, 1);

    const auto published = session.source.current();
    ASSERT_NE (published, nullptr);
    EXPECT_TRUE (published->processed);
    EXPECT_EQ (published->length, 2 * 44100);
    // Parts 0 and 1 match the two bits set in options.parts.
    EXPECT_TRUE (published->present[0]);
    EXPECT_TRUE (published->present[1]);
    // Decay tracks are made after the source is published, so reading them without this wait could
    // find null.
    ASSERT_TRUE (rev::DecayTracker::instance().waitUntilIdleForTesting (120000));
    EXPECT_NE (published->decayTrack (0), nullptr);
    EXPECT_NE (published->decayTrack (1), nullptr);
}
