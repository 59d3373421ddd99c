/*
 * Builds small CAF files in memory and checks that the PCM reader turns their sample data into the
 * right floats. makeReader writes a desc and a data chunk, parses them back with readChunks, and
 * hands the stream to a PcmReader if supports accepts the parsed description. Most checks compare
 * exact values, covering sample formats, whole frames, reads past the end and long reads. Two
 * tests handle an Info themselves, because they need a layout or a shortened stream that
 * makeReader would not give them.
 */
#include "analysis/caf/Chunks.h"
#include "analysis/caf/PcmReader.h"
#include "tests/analysis/Fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;
using rev::caf::Info;
using rev::caf::PcmReader;

namespace
{
// Bits of the desc chunk's format flags; with neither set the samples are big-endian integers.
constexpr uint32_t floatFlag = 1, littleFlag = 2;

// Returns null when parsing fails or the layout is unsupported, so callers assert before use. The
// packet size follows from the arguments: 24 bits and 2 channels give 24 / 8 * 2 = 6 bytes, one
// frame a packet.
std::unique_ptr<PcmReader> makeReader (uint32_t flags, uint32_t bits, uint32_t channels, const Bytes& audio,
                                       double rate = 44100)
{
    Caf caf;
    caf.chunk ("desc", Caf::desc (rate, "lpcm", flags, bits / 8 * channels, 1, channels, bits))
        .chunk ("data", Caf::data (audio));
    // The stream keeps its own copy of the bytes, because caf is destroyed when this function
    // returns and the reader goes on reading.
    auto stream = std::make_unique<juce::MemoryInputStream> (juce::MemoryBlock (caf.bytes.data(), caf.bytes.size()), true);
    Info info;
    if (! rev::caf::readChunks (*stream, info) || ! PcmReader::supports (info))
        return nullptr;
    return std::make_unique<PcmReader> (stream.release(), info);
}
} // namespace

TEST (CafPcmReader, SamplesOfEveryWidthAndOrderBecomeFloats)
{
    struct Case
    {
        const char* name;
        uint32_t flags, bits, channels;
        Bytes audio;
        std::vector<float> expected; // interleaved
    };
    // Integers are divided by 2^(bits - 1): the little-endian bytes 00 00 80 are -8388608, which
    // over 8388608 is -1. The largest 32-bit value has no exact float, and its expected value
    // rounds to 1.0f.
    const Case cases[] = {
        { "8-bit signed", 0, 8, 1, { 0x80, 0x7F, 0x00, 0xC0 }, { -1.0f, 127.0f / 128, 0.0f, -0.5f } },
        { "16-bit big-endian", 0, 16, 1, { 0x80, 0x00, 0x40, 0x00, 0xFF, 0xFF }, { -1.0f, 0.5f, -1.0f / 32768 } },
        { "16-bit little-endian", littleFlag, 16, 1, { 0x00, 0x80, 0x00, 0x40 }, { -1.0f, 0.5f } },
        { "24-bit little-endian stereo", littleFlag, 24, 2, { 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F },
          { -1.0f, (float) (8388607.0 / 8388608.0) } },
        { "24-bit big-endian", 0, 24, 1, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x01 }, { -0.5f, (float) (1.0 / 8388608.0) } },
        { "32-bit big-endian", 0, 32, 1, { 0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF },
          { -1.0f, (float) (2147483647.0 / 2147483648.0) } },
        { "32-bit little-endian", littleFlag, 32, 1, { 0, 0, 0, 0xC0 }, { -0.5f } },
        { "float 32-bit big-endian", floatFlag, 32, 1, { 0x3E, 0x80, 0, 0 }, { 0.25f } },
        { "float 32-bit little-endian", floatFlag | littleFlag, 32, 1, { 0, 0, 0x80, 0xBE }, { -0.25f } },
        { "float 64-bit little-endian", floatFlag | littleFlag, 64, 1, { 0, 0, 0, 0, 0, 0, 0xE0, 0xBF }, { -0.5f } },
        { "float 64-bit big-endian, rounded", floatFlag, 64, 1, { 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A }, { 0.1f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reader = makeReader (c.flags, c.bits, c.channels, c.audio);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "CAF file");
        // The reader reports 32-bit float output whatever the width in the file, so an 8-bit
        // source is announced this way too.
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        const auto frames = (int) (c.expected.size() / c.channels);
        ASSERT_EQ (reader->lengthInSamples, frames);
        const auto samples = readAll (*reader);
        for (int i = 0; i < (int) c.expected.size(); ++i)
            EXPECT_EQ (samples.getSample (i % (int) c.channels, i / (int) c.channels), c.expected[(size_t) i]) << "sample " << i;
    }
}

TEST (CafPcmReader, OnlyPackedInterleavedLinearPcmIsSupported)
{
    struct Case { const char* name; const char* format; uint32_t flags, bytesPerPacket, framesPerPacket, channels, bits; bool ok; };
    // A packet must hold one frame of channels * bits / 8 bytes: 6 channels of 24 bits need 18.
    // Padded frames have 8 bytes where 6 are needed, non-interleaved ones 2 instead of 4. The
    // 16-bit float row has the right size and fails on its width.
    const Case cases[] = {
        { "16-bit stereo", "lpcm", 0, 4, 1, 2, 16, true },
        { "8-bit mono", "lpcm", 0, 1, 1, 1, 8, true },
        { "24-bit 6 channels", "lpcm", 2, 18, 1, 6, 24, true },
        { "float 64-bit", "lpcm", 1, 16, 1, 2, 64, true },
        { "float 16-bit", "lpcm", 1, 4, 1, 2, 16, false },
        { "12-bit integer", "lpcm", 0, 4, 1, 2, 12, false },
        { "two frames a packet", "lpcm", 0, 8, 2, 2, 16, false },
        { "padded frames", "lpcm", 0, 8, 1, 2, 24, false },
        { "not interleaved", "lpcm", 0, 2, 1, 2, 16, false },
        { "a-law", "alaw", 0, 1, 1, 1, 8, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Info info;
        // Packs the four characters with the first in the top byte. The cast to uint8_t keeps a
        // negative char from spreading its sign into the higher bytes.
        info.formatId = (uint32_t (uint8_t (c.format[0])) << 24) | (uint32_t (uint8_t (c.format[1])) << 16)
                      | (uint32_t (uint8_t (c.format[2])) << 8) | uint32_t (uint8_t (c.format[3]));
        info.formatFlags = c.flags;
        info.bytesPerPacket = c.bytesPerPacket;
        info.framesPerPacket = c.framesPerPacket;
        info.channelsPerFrame = c.channels;
        info.bitsPerChannel = c.bits;
        EXPECT_EQ (PcmReader::supports (info), c.ok);
    }
}

TEST (CafPcmReader, LengthCountsWholeFramesOnly)
{
    // 10 bytes of 16-bit stereo: two frames; the last 2 bytes are never read.
    auto reader = makeReader (0, 16, 2, { 0x40, 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x7F, 0x7F });
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 2);
    const auto samples = readAll (*reader);
    EXPECT_EQ (samples.getNumSamples(), 2);
}

TEST (CafPcmReader, FramesPastTheEndAndMissingChannelsReadAsZeros)
{
    auto reader = makeReader (0, 16, 2, { 0x40, 0, 0xC0, 0, 0x20, 0, 0xE0, 0 });
    ASSERT_NE (reader, nullptr);
    // Filled with 9, which is not in the audio, so an untouched slot differs from one written as
    // zero.
    std::vector<float> left (6, 9.0f), right (6, 9.0f), third (6, 9.0f);
    int* channels[] = { reinterpret_cast<int*> (left.data()), reinterpret_cast<int*> (right.data()),
                        reinterpret_cast<int*> (third.data()) };
    // Frames 1 to 4 into offset 1: frame 1 exists, 2 to 4 do not.
    ASSERT_TRUE (reader->readSamples (channels, 3, 1, 1, 4));
    EXPECT_EQ (left, (std::vector<float> { 9, 0.25f, 0, 0, 0, 9 }));
    EXPECT_EQ (right, (std::vector<float> { 9, -0.25f, 0, 0, 0, 9 }));
    // The file has two channels, so the third is cleared, but only over the four requested slots.
    EXPECT_EQ (third, (std::vector<float> { 9, 0, 0, 0, 0, 9 }));

    // Entirely past the end, and a zero count.
    ASSERT_TRUE (reader->readSamples (channels, 2, 0, 100, 2));
    // These two slots held 9 and 0.25 after the first read, so a zero proves that they were
    // written.
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_EQ (left[1], 0.0f);
    EXPECT_TRUE (reader->readSamples (channels, 2, 0, 0, 0));

    // A null destination channel is passed over.
    int* onlyRight[] = { nullptr, reinterpret_cast<int*> (right.data()) };
    ASSERT_TRUE (reader->readSamples (onlyRight, 2, 0, 0, 1));
    EXPECT_EQ (right[0], -0.5f);
}

TEST (CafPcmReader, LongReadsCrossPassesAndLandAtTheirOffsets)
{
    // A 16-bit mono ramp longer than two passes of 8192 frames; frame i holds the value i.
    const int frames = 20000;
    Bytes audio;
    for (int i = 0; i < frames; ++i)
        put (audio, (uint64_t) i, 2);
    auto reader = makeReader (0, 16, 1, audio);
    ASSERT_NE (reader, nullptr);

    juce::AudioBuffer<float> buffer (1, 19000);
    buffer.clear();
    ASSERT_TRUE (reader->read (&buffer, 7, 18000, 1500, true, false));
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.0f);
    for (int i = 0; i < 18000; ++i)
        ASSERT_EQ (buffer.getSample (0, 7 + i), (float) ((1500 + i) / 32768.0)) << i;
    // Reading backwards needs no state.
    ASSERT_TRUE (reader->read (&buffer, 0, 10, 3, true, false));
    EXPECT_EQ (buffer.getSample (0, 0), (float) (3 / 32768.0));
}

TEST (CafPcmReader, AShortStreamReadGivesZerosForTheMissingBytes)
{
    // The data chunk says it runs to the end of a file that later shrank: the reader was made on the
    // longer file, and the stream now ends early.
    Caf caf;
    Bytes audio;
    for (int i = 0; i < 8; ++i)
        put (audio, 0x4000, 2);
    caf.chunk ("desc", Caf::desc (44100, "lpcm", 0, 2, 1, 1, 16)).chunk ("data", Caf::data (audio));
    Info info;
    {
        juce::MemoryInputStream whole (caf.bytes.data(), caf.bytes.size(), false);
        ASSERT_TRUE (rev::caf::readChunks (whole, info));
    }
    auto shortBytes = caf.bytes;
    // Of 16 audio bytes 11 are left: five whole samples and the first byte of sample 5. That half
    // sample is not checked below.
    shortBytes.resize (shortBytes.size() - 5);
    PcmReader reader (new juce::MemoryInputStream (juce::MemoryBlock (shortBytes.data(), shortBytes.size()), true), info);
    // The length comes from the parsed chunk, not from the shorter stream.
    ASSERT_EQ (reader.lengthInSamples, 8);
    const auto samples = readAll (reader);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (samples.getSample (0, i), 0.5f) << i;
    for (int i = 6; i < 8; ++i)
        EXPECT_EQ (samples.getSample (0, i), 0.0f) << i;
}
