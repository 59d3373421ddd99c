/*
 * Tests the FFmpeg-backed audio format on files that the ffmpeg program encodes during the test.
 * Most cases go through encode, which writes a synthetic WAV file and converts it in a scratch
 * folder, then openWithFfmpeg, which gives a reader or null. They cover header reading,
 * registration, random access, files with video and refusal of other formats.
 */
#include "analysis/AudioImport.h"
#include "analysis/ffmpeg/FfmpegAudioFormat.h"
#include "tests/analysis/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace fixtures;

namespace
{
// Each call rewrites the same source.wav, so only the encoded outputs stay side by side. A failed
// encoder marks the test as failed, but the path is still returned.
juce::File encode (const ScratchFolder& scratch, const juce::String& name, std::vector<std::string> options,
                   int channels = 2, double rate = 44100, int frames = 50000)
{
    const auto input = scratch.file ("source.wav");
    writeFloatWav (input, testSignal (channels, frames, rate), rate);
    const auto output = scratch.file (name);
    std::vector<std::string> args { "-v", "error", "-y", "-i", input.getFullPathName().toStdString() };
    // ffmpeg applies options to the file named after them, so they go between the input and the
    // output.
    args.insert (args.end(), options.begin(), options.end());
    args.push_back (output.getFullPathName().toStdString());
    run ("ffmpeg", args);
    return output;
}

std::unique_ptr<juce::AudioFormatReader> openWithFfmpeg (const juce::File& file)
{
    // The reader outlives this local format object. Passing true leaves the stream's deletion to
    // the format when it refuses the file.
    rev::FfmpegAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (new juce::FileInputStream (file), true));
}

/** A file's stream that counts the bytes read through it. */
class CountingStream final : public juce::InputStream
{
public:
    explicit CountingStream (const juce::File& file) : stream (file) {}

    juce::int64 bytesRead = 0;

    juce::int64 getTotalLength() override { return stream.getTotalLength(); }
    bool isExhausted() override { return stream.isExhausted(); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }
    int read (void* destination, int bytes) override
    {
        const auto got = stream.read (destination, bytes);
        // A negative result from a failed read must not lower the count.
        bytesRead += std::max (got, 0);
        return got;
    }

private:
    juce::FileInputStream stream;
};
} // namespace

// The headers come from the movie box and the first frame: a long file is not decoded for them, as
// it is for a reader, which counts its frames.
TEST (FfmpegAudioFormat, ReadsHeadersWithoutDecodingTheStream)
{
    ScratchFolder scratch;
    for (const std::vector<std::string> codec : { std::vector<std::string> { "-c:a", "aac", "-b:a", "320k" }, { "-c:a", "alac" } })
    {
        SCOPED_TRACE (codec[1]);
        const auto file = encode (scratch, "long.m4a", codec, 2, 44100, 60 * 44100);
        rev::FfmpegAudioFormat format;
        // Headers and reader get separate streams, so neither count includes the other's reads.
        CountingStream forHeaders (file);
        const auto header = format.readHeader (forHeaders);
        // The reader owns this stream; the bare pointer is kept to look at the count and is valid
        // only while the reader lives.
        auto* forReader = new CountingStream (file);
        const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (forReader, true));
        ASSERT_NE (reader, nullptr);
        ASSERT_TRUE (header.has_value());
        EXPECT_EQ (header->sampleRate, reader->sampleRate);
        EXPECT_EQ (header->channels, (int) reader->numChannels);
        EXPECT_NEAR ((double) header->lengthFrames, (double) reader->lengthInSamples, 44.1); // the movie's 1-ms steps
        // The two limits work as a pair: under a tenth of the file for the headers, at least nine
        // tenths for the reader, which shows that the count does notice a full pass.
        EXPECT_LT (forHeaders.bytesRead, file.getSize() / 10);
        EXPECT_GE (forReader->bytesRead, file.getSize() * 9 / 10);
    }
    // An ADTS stream states no length; what is no AAC or ALAC gives no headers.
    CountingStream adts (encode (scratch, "a.aac", { "-c:a", "aac" }));
    const auto adtsHeader = rev::FfmpegAudioFormat().readHeader (adts);
    ASSERT_TRUE (adtsHeader.has_value());
    EXPECT_EQ (adtsHeader->lengthFrames, -1);
    CountingStream mp3 (encode (scratch, "a.mp3", { "-c:a", "libmp3lame" }));
    EXPECT_FALSE (rev::FfmpegAudioFormat().readHeader (mp3).has_value());
}

TEST (FfmpegAudioFormat, RegisteredInThePlatformDecodersPlace)
{
    rev::FfmpegAudioFormat::install();
    juce::AudioFormatManager formats;
    rev::AudioImport::registerFormats (formats);
    juce::StringArray names;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        names.add (formats.getKnownFormat (i)->getFormatName());
    // Joining the names checks the order as well as the set, so an extra or moved format fails
    // too.
    EXPECT_EQ (names.joinIntoString ("|"), "WAV file|AIFF file|FLAC file|Ogg-Vorbis file|MPEG-4 audio file|MP3 file");
    EXPECT_EQ (formats.getDefaultFormat()->getFormatName(), "WAV file");
    // The upper-case entry checks that letter case does not matter.
    for (const auto* extension : { ".m4a", ".mp4", ".aac", ".M4A" })
        EXPECT_EQ (formats.findFormatForFileExtension (extension)->getFormatName(), "MPEG-4 audio file") << extension;

    rev::FfmpegAudioFormat format;
    EXPECT_EQ (format.createWriterFor (new juce::MemoryOutputStream(), 44100, 2, 16, {}, 0), nullptr);
}

TEST (FfmpegAudioFormat, ReadsInAnyOrderGiveTheSameSamples)
{
    ScratchFolder scratch;
    for (const auto* codec : { "aac", "alac" })
    {
        SCOPED_TRACE (codec);
        auto reader = openWithFfmpeg (encode (scratch, "a.m4a", { "-c:a", codec }));
        ASSERT_NE (reader, nullptr);
        // One read from start to end is the reference for all the random ones.
        const auto whole = readAll (*reader);
        const int length = whole.getNumSamples();
        // An MP4 edit list states the length in the movie's milliseconds, so AAC may run 1 ms long.
        ASSERT_NEAR (length, 50000, 45);

        // A fixed seed repeats the same reads on each run, so a failure can be reproduced.
        std::mt19937 random (7);
        juce::AudioBuffer<float> piece (2, 6000);
        for (int i = 0; i < 40; ++i)
        {
            // Starts reach 3000 frames before the audio and 1000 past its end. A read of 300
            // frames from -100 must give 100 zeros, then frames 0 to 199.
            const int start = std::uniform_int_distribution<int> (-3000, length + 1000) (random);
            const int count = std::uniform_int_distribution<int> (1, 6000) (random);
            // Samples left over from the previous read must not pass for new ones.
            piece.clear();
            ASSERT_TRUE (reader->read (&piece, 0, count, start, true, true));
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < count; ++k)
                {
                    const int at = start + k;
                    const float expected = at >= 0 && at < length ? whole.getSample (c, at) : 0.0f;
                    // Exact equality, even for AAC: a jump must give the very samples that
                    // continuous decoding gives.
                    ASSERT_EQ (piece.getSample (c, k), expected) << "read " << i << " from " << start << ", frame " << k;
                }
        }
    }
}

TEST (FfmpegAudioFormat, TakesTheAudioTrackOfAFileWithVideo)
{
    ScratchFolder scratch;
    const auto input = scratch.file ("source.wav");
    writeFloatWav (input, testSignal (2, 44100, 44100), 44100);
    const auto movie = scratch.file ("movie.mp4");
    // The generated picture is the first input and the WAV file the second, so the movie holds a
    // video and an audio stream.
    ASSERT_TRUE (run ("ffmpeg", { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                  "-i", input.getFullPathName().toStdString(), "-c:v", "mpeg4", "-c:a", "aac",
                                  movie.getFullPathName().toStdString() }));
    auto reader = openWithFfmpeg (movie);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    // One second is a whole number of milliseconds, so the length can be exact here, unlike the
    // 50000 frames used elsewhere.
    EXPECT_EQ (reader->lengthInSamples, 44100);
}

TEST (FfmpegAudioFormat, RefusesOtherContainersAndCodecs)
{
    ScratchFolder scratch;
    struct Case { const char* name; juce::File file; };
    // All the files are encoded while this array is built, before the first check runs.
    const Case cases[] = {
        { "wav", encode (scratch, "a.wav", { "-c:a", "pcm_s16le" }) },
        { "mp3", encode (scratch, "a.mp3", { "-c:a", "libmp3lame" }) },
        { "caf with alac", encode (scratch, "a.caf", { "-c:a", "alac" }) },
        { "opus in mp4", encode (scratch, "opus.mp4", { "-c:a", "libopus" }, 2, 48000) },
        { "mp3 in mp4", encode (scratch, "mp3.mp4", { "-c:a", "libmp3lame" }) },
        { "video only", [&] {
              const auto f = scratch.file ("video.mp4");
              run ("ffmpeg", { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4",
                               f.getFullPathName().toStdString() });
              return f;
          }() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this, a file that was never made would also give null and look like a refusal.
        ASSERT_TRUE (c.file.existsAsFile());
        EXPECT_EQ (openWithFfmpeg (c.file), nullptr);
    }

    // A refused stream stays with the caller when it asks to keep it.
    rev::FfmpegAudioFormat format;
    // The unique_ptr keeps ownership and the format is told not to delete, so the stream must
    // still be usable after the refusal.
    auto stream = std::make_unique<juce::FileInputStream> (cases[0].file);
    EXPECT_EQ (format.createReaderFor (stream.get(), false), nullptr);
    EXPECT_TRUE (stream->openedOk());
}
