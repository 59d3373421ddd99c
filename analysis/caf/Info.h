#pragma once

#include <cstdint>
#include <vector>

namespace rev::caf
{

/** What the header and chunks of a Core Audio Format (CAF) file say about its audio.

    A plain value filled by rev::caf::readChunks; it owns its two byte vectors. Every number in a CAF
    file is big-endian; four-character codes are kept as 32-bit numbers (see fourCc).
*/
struct Info
{
    double sampleRate = 0.0;          // "desc": frames per second
    uint32_t formatId = 0;            // "desc": "lpcm", "aac ", "aach", "aacp", "alac", ...
    uint32_t formatFlags = 0;         // "desc": for "lpcm" bit 0 = floating point, bit 1 = little-endian
    uint32_t bytesPerPacket = 0;      // "desc": 0 when packets vary in size
    uint32_t framesPerPacket = 0;     // "desc": 0 when it varies
    uint32_t channelsPerFrame = 0;    // "desc"
    uint32_t bitsPerChannel = 0;      // "desc": bits per linear PCM sample
    int64_t dataOffset = 0;           // file position of the first audio byte
    int64_t dataSize = 0;             // audio bytes, never past the end of the file
    std::vector<uint8_t> cookie;      // the "kuki" chunk: the codec's magic cookie
    int64_t packetCount = 0;          // "pakt"
    int64_t validFrames = 0;          // "pakt"
    uint32_t primingFrames = 0;       // "pakt"
    uint32_t remainderFrames = 0;     // "pakt"
    std::vector<uint32_t> packetSizes; // from the packet table, only when packet sizes or frame counts vary
};

/** The 32-bit number of a four-character code such as "desc", first character in the high byte. */
constexpr uint32_t fourCc (const char (&code)[5]) noexcept
{
    return (uint32_t (uint8_t (code[0])) << 24) | (uint32_t (uint8_t (code[1])) << 16)
         | (uint32_t (uint8_t (code[2])) << 8) | uint32_t (uint8_t (code[3]));
}

} // namespace rev::caf
