/*
 * Walks the chunks of a CAF stream from front to back and collects what they say in one Info. Each
 * chunk's length is first cut to what the stream still holds, then its type decides which fields
 * are read, and the walk jumps to the next header by position. Audio bytes are not loaded, only
 * located. The packet table depends on fields of the description chunk, so that one has to come
 * first.
 */
#include "analysis/caf/Chunks.h"

#include <bit>
#include <cstring>

namespace rev::caf
{
namespace
{
constexpr int64_t maxCookieBytes = 1 << 20;
constexpr int64_t maxPacketCount = int64_t (1) << 28;

/** Reads exactly `size` bytes; juce's readIntBigEndian and friends can't tell a short read. */
bool readExactly (juce::InputStream& stream, uint8_t* bytes, int size)
{
    return stream.read (bytes, size) == size;
}

uint64_t bigEndian (const uint8_t* bytes, int size) noexcept
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

uint32_t big32 (const uint8_t* bytes) noexcept { return (uint32_t) bigEndian (bytes, 4); }
uint64_t big64 (const uint8_t* bytes) noexcept { return bigEndian (bytes, 8); }

// The fields are taken at fixed offsets from 32 bytes, and the sample rate is a big-endian IEEE
// double whose bits are reinterpreted, not converted.
bool readDesc (juce::InputStream& stream, Info& info)
{
    uint8_t b[32];
    if (! readExactly (stream, b, sizeof (b)))
        return false;
    info.sampleRate = std::bit_cast<double> (big64 (b));
    info.formatId = big32 (b + 8);
    info.formatFlags = big32 (b + 12);
    info.bytesPerPacket = big32 (b + 16);
    info.framesPerPacket = big32 (b + 20);
    info.channelsPerFrame = big32 (b + 24);
    info.bitsPerChannel = big32 (b + 28);
    return true;
}

bool readPacketTable (juce::InputStream& stream, int64_t dataEnd, Info& info)
{
    uint8_t b[24];
    if (! readExactly (stream, b, sizeof (b)))
        return false;
    info.packetCount = (int64_t) big64 (b);
    info.validFrames = (int64_t) big64 (b + 8);
    info.primingFrames = big32 (b + 16);
    info.remainderFrames = big32 (b + 20);
    // A negative count, read as unsigned, is far above the limit too.
    if ((uint64_t) info.packetCount > (uint64_t) maxPacketCount)
        return false;

    // With a constant size and a constant frame count the table has no entries, and packetSizes
    // stays empty; writeMp4 then takes the size from bytesPerPacket.
    info.packetSizes.clear();
    if (info.bytesPerPacket != 0 && info.framesPerPacket != 0)
        return true;

    // Appended one by one: each entry reads at least one byte within the chunk, so a claimed count
    // that the chunk can't back fails long before it costs memory.
    for (int64_t i = 0; i < info.packetCount; ++i)
    {
        uint32_t size = info.bytesPerPacket;
        if (size == 0 && ! readVarInt (stream, dataEnd, size))
            return false;
        uint32_t frames = 0;
        // The frame count follows the size within an entry. It is read only to reach the next
        // entry and is not kept.
        if (info.framesPerPacket == 0 && ! readVarInt (stream, dataEnd, frames))
            return false;
        info.packetSizes.push_back (size);
    }
    return true;
}
} // namespace

// The bytes 0x81 0x00 give (1 << 7) | 0 = 128. Five bytes carry 35 bits, so the value is gathered
// in 64 bits and narrowed at the end.
bool readVarInt (juce::InputStream& stream, int64_t limitPosition, uint32_t& result)
{
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i)
    {
        if (stream.getPosition() >= limitPosition)
            return false;
        uint8_t byte = 0;
        if (! readExactly (stream, &byte, 1))
            return false;
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
        {
            result = (uint32_t) value;
            return true;
        }
    }
    return false;
}

bool readChunks (juce::InputStream& stream, Info& info)
{
    info = Info {};
    const int64_t total = stream.getTotalLength();
    // A stream that can't tell its length reports a negative one, and without a length the chunk
    // sizes could not be bounded.
    if (total < 0 || ! stream.setPosition (0))
        return false;

    uint8_t header[8];
    if (! readExactly (stream, header, sizeof (header)))
        return false;
    if (big32 (header) != fourCc ("caff") || header[4] != 0 || header[5] != 1)
        return false;

    bool sawDesc = false, sawData = false;
    int64_t position = 8;
    // A chunk header takes 12 bytes, a type of 4 and a size of 8; fewer bytes left over at the end
    // are ignored.
    while (total - position >= 12)
    {
        uint8_t chunkHeader[12];
        if (! readExactly (stream, chunkHeader, sizeof (chunkHeader)))
            break;
        const uint32_t type = big32 (chunkHeader);
        const auto size = (int64_t) big64 (chunkHeader + 4);
        const int64_t start = position + 12;
        const int64_t remaining = total - start;
        // A size of -1, which CAF allows for audio data of unknown length, means up to the end of
        // the file. A size larger than the rest is cut the same way, which also keeps the
        // additions below from overflowing.
        const int64_t length = (size >= 0 && size < remaining) ? size : remaining;

        if (type == fourCc ("desc"))
        {
            if (length < 32 || ! readDesc (stream, info))
                return false;
            sawDesc = true;
        }
        else if (type == fourCc ("data"))
        {
            if (length < 4)
                return false;
            // The audio is preceded by a 4-byte edit count, which is not part of the samples.
            info.dataOffset = start + 4;
            info.dataSize = length - 4;
            sawData = true;
        }
        else if (type == fourCc ("kuki"))
        {
            if (length > maxCookieBytes)
                return false;
            info.cookie.resize ((size_t) length);
            if (length > 0 && ! readExactly (stream, info.cookie.data(), (int) length))
                return false;
        }
        else if (type == fourCc ("pakt"))
        {
            // Without the description both per-packet fields would still be 0, and the table would
            // be read with the wrong layout.
            if (length < 24 || ! sawDesc || ! readPacketTable (stream, start + length, info))
                return false;
        }

        // Counted from the chunk's start, not from where its reader stopped, so unread or unknown
        // content is skipped.
        position = start + length;
        if (! stream.setPosition (position))
            break;
    }

    // A sample rate that is not a number fails these comparisons too.
    return sawDesc && sawData
        && info.channelsPerFrame >= 1 && info.channelsPerFrame <= 64
        && info.sampleRate >= 1000.0 && info.sampleRate <= 768000.0;
}

} // namespace rev::caf
