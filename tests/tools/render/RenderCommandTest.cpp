#include "tests/support/ResultFolder.h"
#include "tests/tools/render/RenderFixture.h"

#include <gtest/gtest.h>

using namespace rendertest;

TEST (RenderCommand, BadInputGivesAPlainErrorAndNoOutputFile)
{
    const RenderHome home;
    ASSERT_TRUE (home.packMade) << home.packError;
    const auto results = home.scratch() / "results";
    testsupport::ResultFolder (results.string()).source (44100, 4410).part ("drums", 44100, 4410).meta ("{}");
    const auto broken = home.scratch() / "broken";
    testsupport::ResultFolder (broken.string()).meta ("{}");
    testsupport::writeFileBytes ((broken / "source.wav").string(), { 'R', 'I', 'F', 'F', 1, 2, 3 });
    const auto noParts = home.scratch() / "no parts";
    testsupport::ResultFolder (noParts.string()).source (44100, 4410).meta ("{}");

    struct Case { const char* name; std::vector<std::string> args; const char* says; };
    const auto out = home.scratch() / "outputs";
    fs::create_directories (out);
    const auto target = (out / "render.wav").string();
    const Case cases[] = {
        { "a missing folder", { (home.scratch() / "nowhere").string(), target }, "(error 105)" },
        { "a broken source file", { broken.string(), target }, "(error 105)" },
        { "no part with both files", { noParts.string(), target }, "(error 107)" },
        { "an unknown part", { results.string(), target, "--room", "flute=Rooms/Drum Room" }, "unknown part \"flute\"" },
        { "an unknown parameter", { results.string(), target, "--set", "drums.loudness=3" }, "unknown parameter" },
        { "a value that is no number", { results.string(), target, "--set", "drums.decay=long" }, "is not a number" },
        { "one path only", { results.string() }, "give a result folder and an output file" },
        { "an output folder that does not exist", { results.string(), (out / "missing" / "x.wav").string() }, "can't write" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = testsupport::runProgram (renderPath, c.args);
        EXPECT_EQ (run.status, 1);
        EXPECT_NE (run.err.find (c.says), std::string::npos) << run.err;
        EXPECT_TRUE (onlyFiles (out, 0)) << "no output and no side file";
    }
}

TEST (RenderCommand, RendersTheTrackAndItsTailTheSameWayTwice)
{
    const RenderHome home;
    ASSERT_TRUE (home.packMade) << home.packError;
    const auto results = home.scratch() / "results";
    testsupport::ResultFolder (results.string()).source (44100, 22050).part ("drums", 44100, 22050).part ("bass", 44100, 22050)
        .meta ("{}");
    const auto first = home.scratch() / "first.wav";
    const auto second = home.scratch() / "second.wav";
    const auto dryOnly = home.scratch() / "dry.wav";
    for (const auto& file : { first, second })
    {
        const auto run = testsupport::runProgram (renderPath, { results.string(), file.string(), "--room", "drums=Rooms/Drum Room",
                                                                "--set", "drums.mix=50" });
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_NE (run.out.find ("times real time"), std::string::npos) << run.out;
    }
    EXPECT_EQ (bytesOf (first), bytesOf (second));
    const auto shape = shapeOf (first);
    EXPECT_EQ (shape.channels, 2);
    EXPECT_EQ (shape.rate, 44100.0);
    EXPECT_GT (shape.frames, 22050) << "the room's tail follows the track";
    EXPECT_LE (shape.frames, 22050 + 44100 + 4410) << "a room of at most a second, resampled";

    // Without rooms the file holds the track alone.
    const auto run = testsupport::runProgram (renderPath, { results.string(), dryOnly.string(), "--room", "drums=", "--room", "bass=" });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (shapeOf (dryOnly).frames, 22050);
}
