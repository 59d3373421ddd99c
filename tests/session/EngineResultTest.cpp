#include "analysis/AnalysisJob.h"
#include "analysis/ProcessOptions.h"
#include "session/DecayTracker.h"
#include "session/StemSource.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SmallModels.h"

#include <gtest/gtest.h>

#include <filesystem>

using rev::StemSource;

// A result folder as the real sonavel_engine writes it, with small seeded models, loads with the
// parts the run produced and the rooms its meta.json holds.
TEST (LoadResultsFromTheEngine, LoadsThePartsAndRoomsOfARealRun)
{
    // In the process's own home, as the other tests of the engine: the settings the run reads are
    // loaded once per process, and would otherwise be kept at a home this test removes.
    const testsupport::TemporaryFolder temporary;
    const auto folder = std::filesystem::path (temporary.path()) / "result";
    testsupport::ResultFolder (folder.string()).source (44100, 2 * 44100);

    const auto trial = testsupport::runProgram (SONAVEL_ENGINE_PROGRAM, { "--input", (folder / "source.wav").string(), "--out",
                                                                          (folder / "trial").string() });
    if (trial.out.find ("not available") != std::string::npos)
        GTEST_SKIP() << "this sonavel_engine reports that its analysis is not available yet: " << trial.out;
    ASSERT_EQ (testsupport::writeSmallModels (SONAVEL_MODELMAKER), "");

    rev::ProcessOptions options;
    options.parts = 0b000101; // vocals and bass: the rest goes to "rest.wav"
    options.strength = 3;
    const juce::File resultFolder (folder.string());
    const auto command = rev::AnalysisJob::engineCommand (SONAVEL_ENGINE_PROGRAM, resultFolder, options, {});
    std::vector<std::string> arguments;
    for (int i = 1; i < command.size(); ++i)
        arguments.push_back (command[i].toStdString());
    const auto run = testsupport::runProgram (SONAVEL_ENGINE_PROGRAM, arguments);
    if (run.status != 0 && run.out.find ("not available yet") != std::string::npos)
        GTEST_SKIP() << "this sonavel_engine reports that a stage of its analysis is not available yet: " << run.out;
    ASSERT_EQ (run.status, 0) << run.out << run.err;

    juce::String error;
    const auto source = StemSource::loadResults (resultFolder, error);
    ASSERT_NE (source, nullptr) << error;
    EXPECT_EQ (source->sampleRate, 44100.0);
    EXPECT_EQ (source->length, 2 * 44100);
    EXPECT_EQ (std::vector<bool> (source->present.begin(), source->present.end()),
               (std::vector<bool> { true, false, true, false, false, false }));
    EXPECT_NE (source->restReader, nullptr);
    EXPECT_EQ (source->strength, 3);
    EXPECT_FALSE (source->single);

    const auto meta = juce::JSON::parse (resultFolder.getChildFile ("meta.json"));
    for (const auto& [part, key] : { std::pair { 0, "vocals" }, std::pair { 2, "bass" } })
    {
        SCOPED_TRACE (key);
        const auto& written = meta["stems"][key];
        const auto& room = source->rooms[static_cast<std::size_t> (part)];
        EXPECT_TRUE (room.measured);
        EXPECT_EQ (room.t60, static_cast<float> (static_cast<double> (written["t60"])));
        EXPECT_EQ (room.roomDb, static_cast<float> (static_cast<double> (written["roomDb"])));
        ASSERT_NE (written["spectrum"].getArray(), nullptr);
        const auto bands = std::min (written["spectrum"].size(), 30);
        EXPECT_GT (bands, 0);
        for (int band = 0; band < 30; ++band)
            EXPECT_EQ (room.spectrum[static_cast<std::size_t> (band)],
                       band < bands ? static_cast<float> (static_cast<double> (written["spectrum"][band])) : 0.0f) << band;
    }

    // The decay tracker measures the real parts and caches them beside them.
    ASSERT_TRUE (rev::DecayTracker::instance().waitUntilIdleForTesting (120000));
    EXPECT_NE (source->decayTrack (0), nullptr);
    EXPECT_NE (source->decayTrack (2), nullptr);
    EXPECT_TRUE (resultFolder.getChildFile (rev::DecayTracker::fileName).existsAsFile());
}
