/*
 * Builds CAF files in memory, chunk by chunk, and checks what readChunks() takes from them into an
 * Info: the format, the cookie, the place of the audio and the packet sizes. Sizes and counts in a
 * file are claims, so many cases make them too large, too small or negative and expect either a
 * cut to the real file or a refusal. readVarInt(), which decodes the packet table's numbers, is
 * also tested on its own.
 */
#include "analysis/caf/Chunks.h"
#include "tests/analysis/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace fixtures;
using rev::caf::fourCc;
using rev::caf::Info;

namespace
{
bool read (const Bytes& bytes, Info& info)
{
    // The stream reads the caller's bytes without copying them, which is fine as it does not
    // outlive this call.
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    return rev::caf::readChunks (stream, info);
}

// 16-bit PCM with one frame per packet, so a packet takes 2 bytes per channel: 4 for the default
// stereo.
Bytes pcmDesc (double rate = 44100, uint32_t channels = 2)
{
    return Caf::desc (rate, "lpcm", 0, 2 * channels, 1, channels, 16);
}

// Packs the numbers as in a packet table, 7 bits to a byte, high bits first: 5 takes one byte, 300
// takes two (0x82 0x2C, that is 2 * 128 + 44).
Bytes table (std::initializer_list<uint32_t> numbers)
{
    Bytes b;
    for (auto n : numbers)
        Caf::putVarInt (b, n);
    return b;
}
} // namespace

TEST (CafChunks, DescriptionAndDataAreRead)
{
    Caf caf;
    caf.chunk ("desc", Caf::desc (48000, "lpcm", 3, 8, 1, 2, 32))
        .chunk ("free", Bytes (10, 0))
        .chunk ("kuki", { 1, 2, 3 })
        .chunk ("data", Caf::data (Bytes (64, 7)));
    Info info;
    info.packetSizes = { 9 }; // stale contents are cleared
    ASSERT_TRUE (read (caf.bytes, info));
    EXPECT_EQ (info.sampleRate, 48000.0);
    EXPECT_EQ (info.formatId, fourCc ("lpcm"));
    EXPECT_EQ (info.formatFlags, 3u);
    EXPECT_EQ (info.bytesPerPacket, 8u);
    EXPECT_EQ (info.framesPerPacket, 1u);
    EXPECT_EQ (info.channelsPerFrame, 2u);
    EXPECT_EQ (info.bitsPerChannel, 32u);
    EXPECT_EQ (info.cookie, (Bytes { 1, 2, 3 }));
    // The audio is the last thing in the file, so it starts 64 bytes before the end. The 4 bytes
    // that lead the data chunk count neither here nor in dataSize.
    EXPECT_EQ (info.dataOffset, (int64_t) caf.bytes.size() - 64);
    EXPECT_EQ (info.dataSize, 64);
    EXPECT_TRUE (info.packetSizes.empty());
}

TEST (CafChunks, DataChunkSizesAreCutToTheFile)
{
    // "size" replaces the size in the data chunk's header; nullopt leaves the true one. It
    // includes the 4 leading bytes, so 54 means 50 bytes of audio. With 5000 and a chunk behind,
    // the data runs to the end of the file and takes in that chunk: 100 + 12 + 4 = 116. INT64_MAX
    // would overflow if an offset were simply added to it.
    struct Case { const char* name; std::optional<int64_t> size; bool chunkAfter; int64_t dataSize; };
    const Case cases[] = {
        { "size -1 at the end", -1, false, 100 },
        { "size past the end", 5000, false, 100 },
        { "size past the end, chunk after", 5000, true, 100 + 12 + 4 },
        { "exact size", std::nullopt, false, 100 },
        { "shorter size", 54, true, 50 },
        { "largest size", INT64_MAX, false, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Caf caf;
        caf.chunk ("desc", pcmDesc()).chunk ("data", Caf::data (Bytes (100, 1)), c.size);
        if (c.chunkAfter)
            caf.chunk ("free", Bytes (4, 0));
        Info info;
        ASSERT_TRUE (read (caf.bytes, info));
        EXPECT_EQ (info.dataSize, c.dataSize);
        // File header 8, "desc" header 12 and payload 32, "data" header 12, then its 4 leading
        // bytes: 68, whatever size is claimed.
        EXPECT_EQ (info.dataOffset, 8 + 12 + 32 + 12 + 4);
    }
}

TEST (CafChunks, RatesAndChannelCountsOutsideTheLimitsAreRejected)
{
    struct Case { double rate; uint32_t channels; bool ok; };
    // Both ends are inclusive: 1000 to 768000 Hz and 1 to 64 channels. 999.9 must not be rounded
    // up into the range. NaN needs care, since it is neither below the lower limit nor above the
    // upper one when compared.
    const Case cases[] = {
        { 1000, 1, true }, { 768000, 1, true }, { 44100, 64, true },
        { 999.9, 1, false }, { 768001, 1, false }, { 44100, 65, false }, { 44100, 0, false },
        { std::nan (""), 2, false }, { -44100, 2, false }, { INFINITY, 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        Caf caf;
        // No audio follows the 4 leading bytes, and the accepted cases show that an empty data
        // chunk is still a valid file.
        caf.chunk ("desc", pcmDesc (c.rate, c.channels)).chunk ("data", Caf::data ({}));
        Info info;
        EXPECT_EQ (read (caf.bytes, info), c.ok);
    }
}

TEST (CafChunks, MalformedFilesAreRejected)
{
    const auto data = Caf::data (Bytes (8, 0));
    // Writes the chunks in the order given, so that a case can leave one out or put "pakt" before
    // "desc".
    auto withChunks = [] (std::initializer_list<std::pair<const char*, Bytes>> chunks, int version = 1) {
        Caf caf (version);
        for (const auto& [type, payload] : chunks)
            caf.chunk (type, payload);
        return caf.bytes;
    };
    // Each case breaks one thing. Version 256 is 1 with its two bytes swapped, which a reader of
    // the wrong byte order would accept. The 23-byte "pakt" is one byte short of its fixed 24. The
    // cut table claims 3 packets and holds 2 numbers. The number that does not end has its high
    // bit set in all of its first five bytes.
    const std::pair<const char*, Bytes> cases[] = {
        { "empty", {} },
        { "header only", Caf().bytes },
        { "wrong magic", [] { auto b = Caf().chunk ("desc", pcmDesc()).bytes; b[0] = 'C'; return b; }() },
        { "version 2", withChunks ({ { "desc", pcmDesc() }, { "data", Caf::data ({}) } }, 2) },
        { "version 256", withChunks ({ { "desc", pcmDesc() }, { "data", Caf::data ({}) } }, 256) },
        { "no desc", withChunks ({ { "data", data } }) },
        { "no data", withChunks ({ { "desc", pcmDesc() } }) },
        { "short desc", withChunks ({ { "desc", [] { auto d = pcmDesc(); d.pop_back(); return d; }() }, { "data", data } }) },
        { "short data", withChunks ({ { "desc", pcmDesc() }, { "data", { 0, 0, 0 } } }) },
        { "pakt before desc", withChunks ({ { "pakt", Caf::pakt (0, 0, 0, 0, {}) }, { "desc", pcmDesc() }, { "data", data } }) },
        { "short pakt", withChunks ({ { "desc", pcmDesc() }, { "pakt", Bytes (23, 0) }, { "data", data } }) },
        { "more than 2^28 packets",
          withChunks ({ { "desc", pcmDesc() }, { "pakt", Caf::pakt ((1 << 28) + 1, 0, 0, 0, {}) }, { "data", data } }) },
        { "negative packet count", withChunks ({ { "desc", pcmDesc() }, { "pakt", Caf::pakt (-1, 0, 0, 0, {}) }, { "data", data } }) },
        { "packet table cut short",
          withChunks ({ { "desc", Caf::desc (44100, "alac", 0, 0, 4096, 2, 0) }, { "pakt", Caf::pakt (3, 0, 0, 0, table ({ 10, 20 })) }, { "data", data } }) },
        { "five-byte number not ended",
          withChunks ({ { "desc", Caf::desc (44100, "alac", 0, 0, 4096, 2, 0) }, { "pakt", Caf::pakt (1, 0, 0, 0, { 0x81, 0x82, 0x83, 0x84, 0x85, 0x06 }) }, { "data", data } }) },
        { "cookie above 1 MiB", withChunks ({ { "desc", pcmDesc() }, { "kuki", Bytes ((1 << 20) + 1, 0) }, { "data", data } }) },
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        Info info;
        EXPECT_FALSE (read (bytes, info));
    }

    // A cookie of exactly 1 MiB is fine.
    Info info;
    EXPECT_TRUE (read (withChunks ({ { "desc", pcmDesc() }, { "kuki", Bytes (1 << 20, 0) }, { "data", data } }), info));
    EXPECT_EQ (info.cookie.size(), (size_t) 1 << 20);
}

TEST (CafChunks, PacketTablesAreReadOnlyWhenPacketsVary)
{
    struct Case
    {
        const char* name;
        // 0 means that the value varies from packet to packet and is to be found in the table.
        uint32_t bytesPerPacket, framesPerPacket;
        Bytes table;
        std::vector<uint32_t> sizes;
    };
    // The table holds what varies, and a size comes before its frame count where both do: 5, 1024,
    // 300, 960, 7, 1, 9, 2 gives the sizes 5, 300, 7, 9. If just the frames vary, the constant 6
    // is repeated for each packet. If nothing varies, the list stays empty although the count is
    // 4. 16383 is the largest number of two bytes, 16384 the first of three.
    const Case cases[] = {
        { "sizes vary", 0, 1024, table ({ 5, 300, 16383, 16384 }), { 5, 300, 16383, 16384 } },
        { "sizes and frames vary", 0, 0, table ({ 5, 1024, 300, 960, 7, 1, 9, 2 }), { 5, 300, 7, 9 } },
        { "frames vary", 6, 0, table ({ 1024, 960, 1, 128 }), { 6, 6, 6, 6 } },
        { "nothing varies", 6, 1024, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Caf caf;
        caf.chunk ("desc", Caf::desc (44100, "aac ", 0, c.bytesPerPacket, c.framesPerPacket, 2, 0))
            .chunk ("pakt", Caf::pakt (4, 4000, 2112, 96, c.table))
            .chunk ("data", Caf::data (Bytes (40000, 0)));
        Info info;
        ASSERT_TRUE (read (caf.bytes, info));
        EXPECT_EQ (info.packetCount, 4);
        EXPECT_EQ (info.validFrames, 4000);
        EXPECT_EQ (info.primingFrames, 2112u);
        EXPECT_EQ (info.remainderFrames, 96u);
        EXPECT_EQ (info.packetSizes, c.sizes);
    }
}

TEST (CafChunks, AHugeClaimedPacketCountFailsAtTheEndOfTheChunkWithoutCostingMemory)
{
    Caf caf;
    // 2^28 is the largest count allowed, so the claim itself passes and the reading fails after
    // the third number. Room for that many 32-bit sizes would be 1 GiB; the capacity check shows
    // that the list grows with the numbers read, not with the claim.
    caf.chunk ("desc", Caf::desc (44100, "alac", 0, 0, 4096, 2, 0))
        .chunk ("pakt", Caf::pakt (1 << 28, 0, 0, 0, table ({ 10, 20, 30 })))
        .chunk ("data", Caf::data (Bytes (60, 0)));
    Info info;
    EXPECT_FALSE (read (caf.bytes, info));
    EXPECT_LE (info.packetSizes.capacity(), 16u);
}

TEST (CafChunks, VariableLengthNumbers)
{
    struct Case { const char* name; Bytes bytes; int64_t limit; bool ok; uint32_t value; };
    // A set high bit means that another byte follows: 0x81 0x00 is 1 * 128 + 0. Five bytes carry
    // 35 bits and the top three are dropped, so 0x90 0x80 0x80 0x80 0x01 (2^32 + 1) gives 1. A
    // sixth byte is refused. With a limit of 1 the second byte may not be read, even though the
    // stream has it.
    const Case cases[] = {
        { "one byte", { 0x05 }, 10, true, 5 },
        { "two bytes", { 0x81, 0x00 }, 10, true, 128 },
        { "largest of five", { 0x8F, 0xFF, 0xFF, 0xFF, 0x7F }, 10, true, 0xFFFFFFFF },
        { "bits above 32 are lost", { 0xFF, 0xFF, 0xFF, 0xFF, 0x7F }, 10, true, 0xFFFFFFFF },
        { "above 32 bits, low part kept", { 0x90, 0x80, 0x80, 0x80, 0x01 }, 10, true, 1 },
        { "fifth byte continues", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, 10, false, 0 },
        { "limit reached", { 0x81, 0x00 }, 1, false, 0 },
        { "stream ends", { 0x81 }, 10, false, 0 },
        { "limit at start", { 0x05 }, 0, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryInputStream stream (c.bytes.data(), c.bytes.size(), false);
        uint32_t value = 0;
        EXPECT_EQ (rev::caf::readVarInt (stream, c.limit, value), c.ok);
        // After a failure the test asks nothing of the value.
        if (c.ok)
        {
            EXPECT_EQ (value, c.value);
        }
    }
}

TEST (CafChunks, ManyEmptyChunksEndTheLoop)
{
    Caf caf;
    caf.chunk ("desc", pcmDesc());
    // An empty chunk is a bare 12-byte header. The reader has to move on past each of the 10000
    // and still find the data behind them.
    for (int i = 0; i < 10000; ++i)
        caf.chunk ("free", {});
    caf.chunk ("data", Caf::data ({ 1, 2, 3, 4 }));
    Info info;
    EXPECT_TRUE (read (caf.bytes, info));
    EXPECT_EQ (info.dataSize, 4);
}
