/*
 * Drives the real programs one after another through files in one private home: pack maker, model
 * maker, sox, engine, and last the render program. The steps that make inputs must exit with 0
 * before the test goes on, because later steps read what they wrote. The render program runs three
 * times, first on a result folder without the song, which it must refuse, then twice with the song
 * copied in.
 */
#include "tests/tools/render/RenderFixture.h"

#include <gtest/gtest.h>

using namespace rendertest;

namespace
{
const std::string enginePath = SONAVEL_ENGINE_PATH;
const std::string modelMakerPath = SONAVEL_MODELMAKER_PATH;
} // namespace

TEST (RenderCommand, RendersAFolderThatTheEngineWrote)
{
    // Small identity models, a one-second song analysed for its drums, the pack of one room.
    const RenderHome home;
    // The fixture's constructor can only record how the pack maker ended, since a fatal assertion
    // can't be used in a constructor; the test stops here instead.
    ASSERT_TRUE (home.packMade) << home.packError;
    const auto models = home.scratch() / "data" / "Quorvane Labs" / "Sonavel" / "Models";
    fs::create_directories (models);
    for (const auto* kind : { "separator", "dereverb" })
    {
        const auto made = testsupport::runProgram (modelMakerPath, { "--out", (models / (std::string (kind) + ".vxm")).string(), "--kind",
                                                                     kind, "--identity", "--depth", "1", "--chunk", "16384", "--bands", "1x1025" });
        ASSERT_EQ (made.status, 0) << made.err;
    }
    // The engine's own road: the song stays where it is, the result folder gets only the engine's files.
    const auto results = home.scratch() / "results";
    const auto song = (home.scratch() / "song.wav").string();
    const auto sox = testsupport::runProgram ("/usr/bin/sox", { "-n", "-r", "44100", "-c", "2", "-b", "24", song, "synth", "1", "pluck", "C3",
                                                               "sine", "330", "fade", "0.01", "0", "0.2", "remix", "-", "gain", "-6" });
    ASSERT_EQ (sox.status, 0) << sox.err;
    // The stem analysed here is the one that "--room drums=..." gives a room below, so the two
    // names must agree.
    const auto analysed = testsupport::runProgram (enginePath, { "--input", song, "--out", results.string(), "--mode", "single",
                                                                 "--stem", "drums" });
    ASSERT_EQ (analysed.status, 0) << analysed.err;

    const auto withoutSong = testsupport::runProgram (renderPath, { results.string(), (home.scratch() / "none.wav").string() });
    EXPECT_EQ (withoutSong.status, 1);
    EXPECT_NE (withoutSong.err.find ("holds no \"source.wav\": copy the song that sonavel_engine analysed (its --input file) there"),
               std::string::npos) << withoutSong.err;
    EXPECT_FALSE (fs::exists (home.scratch() / "none.wav"));
    // This copy has to come after the refused run, which relies on the folder having no
    // source.wav.
    fs::copy_file (song, results / "source.wav");

    const auto first = home.scratch() / "first.wav";
    const auto second = home.scratch() / "second.wav";
    for (const auto& file : { first, second })
    {
        const auto run = testsupport::runProgram (renderPath, { results.string(), file.string(), "--room", "drums=Rooms/Drum Room" });
        ASSERT_EQ (run.status, 0) << run.err;
    }
    // The two runs differ in the output path alone, so equal bytes show that neither the path nor
    // the time of the run gets into the file.
    EXPECT_EQ (bytesOf (first), bytesOf (second));
    const auto track = shapeOf (results / "source.wav");
    const auto shape = shapeOf (first);
    EXPECT_EQ (shape.channels, 2);
    EXPECT_EQ (shape.rate, track.rate);
    EXPECT_GT (shape.frames, track.frames) << "the track and the room's tail";
    // RenderHome caps the room at 1 s, and the song is at 44100 Hz, so two seconds, 88200 frames,
    // leave room for the tail but not for a runaway length.
    EXPECT_LE (shape.frames, track.frames + 2 * 44100);
}
