/*
 * Checks that memory-mapped WAV files give back what the tests wrote into them. The tests build
 * small files in a fixture folder, open them through the fixture's map call or rev::openMappedWav,
 * and read stereo blocks with rev::readMapped. Frames outside the file, a null reader and
 * non-finite samples are expected to read as 0, while bytes that are not a whole WAV file must
 * give no reader and an error text. Output buffers start at a marker value, so a sample the read
 * left alone can be told from one it set to silence.
 */
#include "session/MappedWav.h"
#include "tests/session/SessionFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

using testsupport::WavEncoding;

namespace
{
// Far outside the written signals and different from silence, so an element that still holds it
// was not written by the read.
constexpr float untouched = 99.0f;
constexpr std::int64_t fileFrames = 1000;

/** One test file: its channel count, encoding and the samples written. */
struct FileShape
{
    const char* name;
    int channels;
    WavEncoding encoding;
};

// The start passed to the ramp rises by 0.3 per channel: -0.9, -0.6, -0.3. Swapped or repeated
// channels therefore show up as wrong values.
testsupport::Channels signalFor (const FileShape& shape)
{
    // Ramps over most of ±1 with a step no encoding stores exactly, and a different one per channel.
    testsupport::Channels channels;
    for (int c = 0; c < shape.channels; ++c)
        channels.push_back (testsupport::ramp (fileFrames, -0.9f + 0.3f * static_cast<float> (c), 0.0017317f));
    return channels;
}
} // namespace

TEST (MappedWav, ReadsFramesInsideTheFileAndSilenceOutside)
{
    const fixtures::AudioFolder folder;
    const FileShape shapes[] = {
        { "stereo float", 2, WavEncoding::float32 },
        { "stereo 16-bit", 2, WavEncoding::int16 },
        { "stereo 24-bit", 2, WavEncoding::int24 },
        { "mono 16-bit", 1, WavEncoding::int16 },
        { "three channels 24-bit", 3, WavEncoding::int24 },
    };
    struct Request
    {
        const char* name;
        std::int64_t start;
        int count;
    };
    // Requests may start at negative frames and run past the end. {-100, 200} covers frames -100
    // to 99, so 100 zeros come before the first 100 frames of the file; {950, 100} gives 50 frames
    // and then 50 zeros; {-3, 1006} leaves 3 zeros on either side of the whole file.
    const Request requests[] = {
        { "around the start", -100, 200 },
        { "inside", 17, 300 },
        { "over the end", 950, 100 },
        { "wholly past the end", fileFrames, 64 },
        { "far past the end", 1 << 20, 8 },
        { "wholly before the start", -500, 100 },
        { "the whole file and more", -3, static_cast<int> (fileFrames) + 6 },
    };
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        const auto written = signalFor (shape);
        const auto reader = folder.map (juce::String (shape.name) + ".wav", written, 1000, shape.encoding);
        ASSERT_NE (reader, nullptr);
        for (const auto& request : requests)
        {
            SCOPED_TRACE (request.name);
            std::vector<float> left (static_cast<std::size_t> (request.count), untouched);
            std::vector<float> right (left);
            rev::readMapped (reader, request.start, request.count, left.data(), right.data());
            for (int i = 0; i < request.count; ++i)
            {
                const auto frame = request.start + i;
                const bool inside = frame >= 0 && frame < fileFrames;
                const auto expected = [&] (int channel) {
                    // The channel is limited to the last one the file has. A mono file is expected
                    // in both outputs, and of three channels the third is never asked for.
                    const auto source = written[static_cast<std::size_t> (std::min (channel, shape.channels - 1))];
                    return inside ? testsupport::storedValue (source[static_cast<std::size_t> (frame)], shape.encoding) : 0.0f;
                };
                // The tolerance is well below one 16-bit step (about 0.00003) and the ramp's step
                // of 0.0017, so a sample that is one frame off fails.
                ASSERT_NEAR (left[static_cast<std::size_t> (i)], expected (0), 1e-6) << "frame " << frame;
                ASSERT_NEAR (right[static_cast<std::size_t> (i)], expected (1), 1e-6) << "frame " << frame;
            }
        }
    }
}

TEST (MappedWav, ANullReaderOrNoFramesReadsSilence)
{
    const fixtures::AudioFolder folder;
    const auto reader = folder.map ("a.wav", { testsupport::constant (100, 0.5f), testsupport::constant (100, 0.5f) });
    struct Case
    {
        const char* name;
        bool nullReader;
        int count;
        int cleared; // frames expected to be 0; the rest stay untouched
    };
    // With a null reader the caller still gets its 16 frames of silence. A count of 0 or below
    // must leave both buffers as they were, with the negative count not taken as a huge size.
    const Case cases[] = {
        { "null reader", true, 16, 16 },
        { "no frames", false, 0, 0 },
        { "a negative count", false, -5, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> left (16, untouched), right (16, untouched);
        rev::readMapped (c.nullReader ? nullptr : reader, 0, c.count, left.data(), right.data());
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ (left[static_cast<std::size_t> (i)], i < c.cleared ? 0.0f : untouched);
            EXPECT_EQ (right[static_cast<std::size_t> (i)], i < c.cleared ? 0.0f : untouched);
        }
    }
}

TEST (MappedWav, FilesThatAreNotWholeWavFilesGiveNoReaderAndError105)
{
    const fixtures::AudioFolder folder;
    const auto wav = testsupport::wavBytes ({ testsupport::constant (1000, 0.25f), testsupport::constant (1000, 0.25f) },
                                            44100, WavEncoding::int16);
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool create = true;
    };
    // The source bytes hold 1000 stereo 16-bit frames, which is 4000 bytes of samples. Keeping 44
    // + 2000 bytes leaves a header that promises twice the data present. The last case differs
    // from the empty file in that nothing is created on disk.
    const Case cases[] = {
        { "a text file", { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'a', 'v', '\n' } },
        { "an empty file", {} },
        { "a data chunk longer than the file", std::vector<std::uint8_t> (wav.begin(), wav.begin() + 44 + 2000) },
        { "no frames", testsupport::wavBytes ({ std::vector<float>() }, 44100, WavEncoding::int16) },
        { "a missing file", {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (juce::String (c.name) + ".wav");
        if (c.create)
            testsupport::writeFileBytes (file.getFullPathName().toStdString(), c.bytes);
        // Starts with other text to show that a failure replaces it; the whole file below shows
        // that success leaves it alone.
        juce::String error = "earlier text";
        EXPECT_EQ (rev::openMappedWav (file, error), nullptr);
        EXPECT_EQ (error, "Sonavel couldn't open the processed audio. (error 105)");
    }

    // The same bytes without the cut must open, so the truncated case fails for its missing data
    // and not for the way the file was built.
    const auto whole = folder.file ("whole.wav");
    testsupport::writeFileBytes (whole.getFullPathName().toStdString(), wav);
    juce::String error = "earlier text";
    const auto reader = rev::openMappedWav (whole, error);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (error, "earlier text");
    EXPECT_EQ (reader->lengthInSamples, 1000);
    EXPECT_EQ (reader->getMappedSection(), juce::Range<juce::int64> (0, 1000));
}

TEST (MappedWav, NonFiniteSamplesReadAsZeroAndAreLoggedOncePerFile)
{
    const fixtures::AudioFolder folder;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    auto signal = signalFor ({ "stereo float", 2, WavEncoding::float32 });
    // Five bad samples: both ends of the file, one frame bad in both channels, and one bad in the
    // right channel alone. Frame 17 gets +infinity, frame 500 -infinity, and frames 0 and 999 NaN.
    const std::pair<int, std::int64_t> poisoned[] = { { 0, 0 }, { 0, 17 }, { 1, 17 }, { 1, 500 }, { 0, 999 } };
    for (const auto& [channel, frame] : poisoned)
        signal[static_cast<std::size_t> (channel)][static_cast<std::size_t> (frame)] = frame == 500 ? -inf : (frame == 17 ? inf : nan);

    // Taken before the files are mapped, so the lines collected below come from these three files
    // and not from earlier tests.
    const auto mark = fixtures::logMark();
    const auto reader = folder.map ("damaged.wav", signal);
    const auto mono = folder.map ("damaged mono.wav", { signal[0] });
    const auto clean = folder.map ("clean.wav", signalFor ({ "stereo float", 2, WavEncoding::float32 }));
    const auto lines = fixtures::loggedSince (mark, 0x0211);
    // Two lines for three files: the clean one logs nothing, and several bad samples in one file
    // share a line. The numbers are bad samples, frames and channels: 5 1000 2 for the stereo
    // file, and 3 1000 1 for the mono one, which holds just the left channel's bad frames 0, 17
    // and 999.
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_NE (lines[0].find ("D 0x0211 5 1000 2"), std::string::npos) << lines[0];
    EXPECT_NE (lines[1].find ("D 0x0211 3 1000 1"), std::string::npos) << lines[1];

    std::vector<float> left (fileFrames + 20, untouched), right (fileFrames + 20, untouched);
    rev::readMapped (reader, -10, static_cast<int> (left.size()), left.data(), right.data());
    for (std::int64_t frame = 0; frame < fileFrames; ++frame)
    {
        // The read started at frame -10, so frame 0 of the file sits at index 10.
        const auto at = static_cast<std::size_t> (frame + 10);
        const float* const read[] = { &left[at], &right[at] };
        for (int c = 0; c < 2; ++c)
        {
            const auto written = signal[static_cast<std::size_t> (c)][static_cast<std::size_t> (frame)];
            // Exact comparison works because the file holds floats. The good neighbours of a bad
            // sample must come through unchanged.
            EXPECT_EQ (*read[c], std::isfinite (written) ? written : 0.0f) << "channel " << c << " frame " << frame;
        }
    }
    rev::readMapped (mono, 990, 10, left.data(), right.data());
    EXPECT_EQ (left[9], 0.0f);
    EXPECT_EQ (right[9], 0.0f);
}
