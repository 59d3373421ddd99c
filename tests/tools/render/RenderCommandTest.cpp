/*
 * Runs the render program as a separate process on result folders built for each test, then looks
 * at its exit status, its text and the files it leaves. RenderHome supplies a scratch folder and a
 * small room pack, and ResultFolder writes the source, part and meta files. The tests cover
 * refused input, repeatable output with a room's tail, a damaged pack, samples that aren't finite,
 * and the help text. Each test that renders first asserts that the pack was made, since without it
 * a failure would say nothing about the case at hand.
 */
#include "scene/PartParam.h"
#include "scene/StemKey.h"
#include "tests/support/ResultFolder.h"
#include "tests/tools/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace rendertest;

TEST (RenderCommand, BadInputGivesAPlainErrorAndNoOutputFile)
{
    const RenderHome home;
    ASSERT_TRUE (home.packMade) << home.packError;
    const auto results = home.scratch() / "results";
    // The one complete result in this test: a song, a drums part and its data, 4410 frames or a
    // tenth of a second long. Most rows start from it and change a single thing.
    testsupport::ResultFolder (results.string()).source (44100, 4410).part ("drums", 44100, 4410).meta ("{}");
    const auto noParts = home.scratch() / "no parts";
    testsupport::ResultFolder (noParts.string()).source (44100, 4410).meta ("{}");
    // Named but never created.
    const auto missing = home.scratch() / "nowhere";
    const auto song = home.scratch() / "song.wav";
    testsupport::ResultFolder (home.scratch().string()).wav ("song.wav", testsupport::ResultFolder::noiseFor ("song.wav", 4410), 44100);
    const auto songs = home.scratch() / "songs"; // a song beside other files, but no analysis
    testsupport::ResultFolder (songs.string()).wav ("song.wav", testsupport::ResultFolder::noiseFor ("song.wav", 4410), 44100);
    testsupport::writeFileBytes ((songs / "notes.txt").string(), { 'h', 'i' });
    const auto engineOutput = home.scratch() / "engine output"; // the song stayed where the engine read it
    testsupport::ResultFolder (engineOutput.string()).part ("drums", 44100, 4410).meta ("{}");
    const auto broken = home.scratch() / "broken";
    testsupport::ResultFolder (broken.string()).meta ("{}");
    // Begins like a WAV file but stops after seven bytes, so it exists and still can't be opened
    // as audio.
    testsupport::writeFileBytes ((broken / "source.wav").string(), { 'R', 'I', 'F', 'F', 1, 2, 3 });

    struct Case { const char* name; std::vector<std::string> args; std::string says; };
    const auto quoted = [] (const fs::path& p) {
        std::string text (1, '"');
        text += p.string();
        return text += '"';
    };
    // Kept apart from the inputs so that an empty folder proves a failed run left nothing, not
    // even a temporary file.
    const auto out = home.scratch() / "outputs";
    fs::create_directories (out);
    const auto target = (out / "render.wav").string();
    // The links give the same files a second path. Comparing path text wouldn't recognise them, so
    // the program has to find out which file a path leads to before it writes.
    const auto linkedFolder = home.scratch() / "linked results";
    fs::create_directory_symlink (results, linkedFolder);
    const auto linkedSong = home.scratch() / "song link.wav";
    fs::create_symlink (results / "source.wav", linkedSong);
    // Joins the bytes of the three result files. It reads the disk anew at each call, so calling
    // it before and after a run shows whether any of them changed.
    const auto readResults = [&] {
        return bytesOf (results / "source.wav") + bytesOf (results / "meta.json") + bytesOf (results / "dry_drums.wav");
    };
    // Taken before the first run, as several rows name one of these files as the output.
    const auto resultsBefore = readResults();
    // Each row needs one distinctive piece of the message, not the whole text. The rows fall into
    // groups: overrides that don't parse or don't match the result, near misses that must suggest
    // the closest room, output paths that would overwrite the render's own input, and folders that
    // aren't usable results.
    const Case cases[] = {
        { "no part with both files", { noParts.string(), target }, "(error 107)" },
        { "an unknown part", { results.string(), target, "--room", "flute=Rooms/Drum Room" }, "unknown part \"flute\"" },
        { "an unknown parameter", { results.string(), target, "--set", "drums.loudness=3" }, "unknown parameter" },
        { "a value that is no number", { results.string(), target, "--set", "drums.decay=long" }, "is not a number" },
        { "a room the pack does not hold", { results.string(), target, "--room", "drums=No Such/Room" },
          "the room pack holds no room \"No Such/Room\"; the closest: \"Rooms/Drum Room\"" },
        { "a near miss", { results.string(), target, "--room", "drums=Rooms/Drum Rom" }, "the closest: \"Rooms/Drum Room\"" },
        { "a name without its family", { results.string(), target, "--room", "drums=Drum Room" }, "the closest: \"Rooms/Drum Room\"" },
        { "an impulse-response file that is not there", { results.string(), target, "--room", "drums=file:/nowhere/ir.wav" },
          "can't read the impulse response \"/nowhere/ir.wav\"" },
        { "one path only", { results.string() }, "give a result folder and an output file" },
        { "an output folder that does not exist", { results.string(), (out / "missing" / "x.wav").string() },
          "sonavel_render: can't write into the folder " + quoted (out / "missing") + ": it does not exist" },
        { "a room without its value", { results.string(), target, "--room" }, "sonavel_render: --room needs a value" },
        { "a setting without its value", { results.string(), target, "--set" }, "sonavel_render: --set needs a value" },
        { "a room for a part the result lacks", { results.string(), target, "--room", "vocals=Rooms/Drum Room" },
          "sonavel_render: --room vocals: the result holds no such part; it holds drums" },
        { "no room for a part the result lacks", { results.string(), target, "--room", "piano=" },
          "--room piano: the result holds no such part; it holds drums" },
        { "a setting for a part the result lacks", { results.string(), target, "--set", "piano.decay=150" },
          "sonavel_render: --set piano.decay: the result holds no such part; it holds drums" },
        { "the result's song as the output", { results.string(), (results / "source.wav").string() },
          "is the result folder's \"source.wav\", which the render reads" },
        { "a part's file by another spelling", { results.string(), (results / ".." / "results" / "dry_drums.wav").string() },
          "is the result folder's \"dry_drums.wav\"" },
        { "the result's data through a linked folder", { results.string(), (linkedFolder / "meta.json").string() },
          "is the result folder's \"meta.json\"" },
        { "a link to the result's song", { results.string(), linkedSong.string() }, "is the result folder's \"source.wav\"" },
        { "a part's file not yet there", { results.string(), (results / "room_vocals.wav").string() },
          "is the result folder's \"room_vocals.wav\"" },
        { "a folder that does not exist", { missing.string(), target },
          "sonavel_render: the result folder " + quoted (missing) + " does not exist" },
        { "a file", { song.string(), target }, "sonavel_render: " + quoted (song) + " is a file, not a result folder" },
        { "a folder of other files", { songs.string(), target },
          "sonavel_render: " + quoted (songs) + " is not a result folder: it holds neither \"meta.json\" nor a part's" },
        { "a result without its song", { engineOutput.string(), target },
          "sonavel_render: the result folder " + quoted (engineOutput)
              + " holds no \"source.wav\": copy the song that sonavel_engine analysed (its --input file) there" },
        { "a source file that does not open", { broken.string(), target },
          "sonavel_render: can't load the result folder " + quoted (broken) + ": " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = testsupport::runProgram (renderPath, c.args);
        EXPECT_EQ (run.status, 1);
        EXPECT_NE (run.err.find (c.says), std::string::npos) << run.err;
        // The folder is shared by the rows, so a file left by one run would fail the later ones as
        // well.
        EXPECT_TRUE (onlyFiles (out, 0)) << "no output and no side file";
        EXPECT_TRUE (readResults() == resultsBefore) << "the result's files as they were";
        // One row asks for this name as its output. The file doesn't exist, but a later render
        // would read it as a part's room, so the name is refused too and must not appear.
        EXPECT_FALSE (fs::exists (results / "room_vocals.wav"));
    }
}

TEST (RenderCommand, RendersTheTrackAndItsTailTheSameWayTwice)
{
    const RenderHome home;
    ASSERT_TRUE (home.packMade) << home.packError;
    const auto results = home.scratch() / "results";
    // 22050 frames at 44100 Hz are half a second, the length that the frame counts below build on.
    testsupport::ResultFolder (results.string()).source (44100, 22050).part ("drums", 44100, 22050).part ("bass", 44100, 22050)
        .meta ("{}");
    const auto first = home.scratch() / "first.wav";
    const auto second = home.scratch() / "second.wav";
    const auto dryOnly = home.scratch() / "dry.wav";
    for (const auto& file : { first, second })
    {
        // The same command twice, with nothing but the output path changed, so that path must not
        // influence the file's content.
        const auto run = testsupport::runProgram (renderPath, { results.string(), file.string(), "--room", "drums=Rooms/Drum Room",
                                                                "--set", "drums.mix=50" });
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_NE (run.out.find ("times real time"), std::string::npos) << run.out;
    }
    // A time stamp in the header or unseeded noise in the render would already make the bytes
    // differ.
    EXPECT_EQ (bytesOf (first), bytesOf (second));
    const auto shape = shapeOf (first);
    EXPECT_EQ (shape.channels, 2);
    EXPECT_EQ (shape.rate, 44100.0);
    EXPECT_GT (shape.frames, 22050) << "the room's tail follows the track";
    // The limit is 70560 frames: the track's 22050, one second for the room at 44100, and a tenth
    // of a second to spare for resampling.
    EXPECT_LE (shape.frames, 22050 + 44100 + 4410) << "a room of at most a second, resampled";

    // Without rooms the file holds the track alone.
    const auto run = testsupport::runProgram (renderPath, { results.string(), dryOnly.string(), "--room", "drums=", "--room", "bass=" });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (shapeOf (dryOnly).frames, 22050);
}

TEST (RenderCommand, ADamagedOrEmptyPackIsAPlainFailure)
{
    const RenderHome home;
    ASSERT_TRUE (home.packMade) << home.packError;
    const auto results = home.scratch() / "results";
    testsupport::ResultFolder (results.string()).source (44100, 4410).part ("drums", 44100, 4410).meta ("{}");
    const auto packFile = home.machineFolder() / "Rooms" / "rooms.vxm";
    // The intact bytes are kept in memory, and each damaged version is made from them.
    const auto pack = testsupport::readFileBytes (packFile.string());
    // Guards the cases below: halving the pack or changing its middle byte means little if it
    // holds next to nothing.
    ASSERT_GT (pack.size(), 200u);
    auto flipped = pack;
    // XOR with a value other than zero is certain to change the byte, whatever it was.
    flipped[pack.size() / 2] ^= 0x5A;
    struct Case { const char* name; std::vector<std::uint8_t> bytes; };
    const Case cases[] = {
        { "truncated", std::vector<std::uint8_t> (pack.begin(), pack.begin() + static_cast<std::ptrdiff_t> (pack.size() / 2)) },
        { "one byte changed", flipped },
        { "empty", {} },
    };
    const auto out = home.scratch() / "outputs";
    fs::create_directories (out);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Replaces the whole file, so the damage of one row doesn't carry over to the next.
        testsupport::writeFileBytes (packFile.string(), c.bytes);
        // No --room is given: a broken pack must stop the render even when no override asks for a
        // room.
        const auto run = testsupport::runProgram (renderPath, { results.string(), (out / "render.wav").string() });
        EXPECT_EQ (run.status, 1);
        EXPECT_NE (run.err.find ("the rooms could not be loaded: room pack"), std::string::npos) << run.err;
        // The speed line belongs to a finished render, so it must not be printed when the rooms
        // fail to load.
        EXPECT_EQ (run.out.find ("times real time"), std::string::npos) << run.out;
        EXPECT_TRUE (onlyFiles (out, 0)) << "no output and no side file";
    }
}

TEST (RenderCommand, NonFiniteSamplesInAPartRenderAsSilence)
{
    const RenderHome home;
    ASSERT_TRUE (home.packMade) << home.packError;
    const auto results = home.scratch() / "results";
    testsupport::ResultFolder folder (results.string());
    folder.source (44100, 22050).part ("vocals", 44100, 22050).meta ("{}");
    // The same kind of noise as for other test files, kept here so that single samples can be
    // replaced before it is written again.
    auto dry = testsupport::ResultFolder::noiseFor ("dry_vocals.wav", 22050);
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    // Spreads 12 bad samples over both channels, from frame 1000 to 17500, inside the 22050
    // frames. Channels alternate and the three values rotate, so each value lands twice in each
    // channel: i = 0 puts NaN in channel 0, i = 1 puts infinity in channel 1 at frame 2500.
    for (int i = 0; i < 12; ++i)
        dry[static_cast<size_t> (i % 2)][static_cast<size_t> (1000 + 1500 * i)] = poisons[i % 3];
    // Must come after part(), which wrote a clean file of this name; this one takes its place.
    folder.wav ("dry_vocals.wav", dry, 44100);

    const auto output = home.scratch() / "render.wav";
    // A room and a full mix send the bad samples through the reverb, where a single NaN could
    // spread to all that follows. Float output matters as well: integer samples can't hold NaN or
    // infinity, so they would hide the fault.
    const auto run = testsupport::runProgram (renderPath, { results.string(), output.string(), "--room", "vocals=Rooms/Drum Room",
                                                            "--set", "vocals.mix=100", "--float" });
    ASSERT_EQ (run.status, 0) << run.err;
    juce::WavAudioFormat wav;
    // The reader owns the stream once it is made; the flag has the stream deleted if opening
    // fails, so it isn't leaked in either case.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (output.string())), true));
    ASSERT_NE (reader, nullptr);
    const auto frames = static_cast<int> (reader->lengthInSamples);
    // More frames than the track has, so the room's tail is included in the scan.
    ASSERT_GT (frames, 22050);
    juce::AudioBuffer<float> written (2, frames);
    reader->read (&written, 0, frames, 0, true, true);
    std::int64_t nonFinite = 0;
    double energy = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const auto v = written.getSample (c, i);
            nonFinite += std::isfinite (v) ? 0 : 1;
            // Non-finite values are left out of the sum, otherwise one of them would make the
            // energy meaningless and blur the two checks below.
            energy += std::isfinite (v) ? static_cast<double> (v) * v : 0.0;
        }
    EXPECT_EQ (nonFinite, 0);
    // An entirely silent file would also pass the check for finite samples; this rules it out.
    EXPECT_GT (energy, 1.0) << "the rest of the part still plays";
}

TEST (RenderCommand, HelpListsEveryPartAndParameterIdTheOverridesTake)
{
    const auto run = testsupport::runProgram (renderPath, { "--help" });
    ASSERT_EQ (run.status, 0) << run.err;
    for (const auto& part : rev::kStemKeys)
        EXPECT_NE (run.out.find (part.key), std::string::npos) << part.key;
    // The space before and the comma or line end after make the match a whole word, so an id that
    // is part of a longer one doesn't count. The last row must be followed by a line end, which
    // ties the list's order and its end to kPartParams.
    for (const auto& row : rev::kPartParams)
        EXPECT_NE (run.out.find (std::string (" ") + row.idSuffix + (row.index + 1 < rev::kPartParamCount ? "," : "\n")),
                   std::string::npos) << row.idSuffix;
    EXPECT_NE (run.out.find ("sonavel_roompackmaker --print-recipe"), std::string::npos) << run.out;
}
