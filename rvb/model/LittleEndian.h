/*
 * Converts unsigned integers to and from bytes by shifts alone, so the result is the same on a
 * host of either byte order and the pointer needs no alignment. Callers provide 4 or 8 accessible
 * bytes.
 */
#pragma once

#include <cstdint>

namespace rvb::littleendian
{

/** Little-endian integers in the project's file formats (model files, room packs). */

inline void putU32 (unsigned char* to, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        to[i] = static_cast<unsigned char> (value >> (8 * i));
}

inline void putU64 (unsigned char* to, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        to[i] = static_cast<unsigned char> (value >> (8 * i));
}

inline uint32_t getU32 (const unsigned char* from)
{
    uint32_t value = 0;
    // Starts at the highest byte: 01 02 00 00 gives 0x0201 = 513.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | from[i];
    return value;
}

inline uint64_t getU64 (const unsigned char* from)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | from[i];
    return value;
}

} // namespace rvb::littleendian
