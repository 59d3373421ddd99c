#pragma once

#include "rvb/model/LittleEndian.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rvb::rooms::packformat
{

/** Layout of a room pack (docs/room-pack-format.md has the full description):

    offset      bytes        content
    0           8            magic "SVRP" CR LF 0x1A LF
    8           4            format version, 1
    12          4            record count
    16          8            catalogue length in bytes
    24          ...          catalogue: UTF-8 JSON text
    ...         count × 24   record table: frames (8), channels (4), sample rate in Hz (4), data offset (8)
    ...         ...          sample data: each record's channels one after the other, IEEE 754 binary32
    end-4       4            CRC-32 of every byte before it

    All integers and floats are little-endian. The records' data follow the table in record order
    without gaps, and the last ends where the checksum begins. */

inline constexpr unsigned char magic[8] = { 'S', 'V', 'R', 'P', '\r', '\n', 0x1A, '\n' };
inline constexpr uint32_t version = 1;
inline constexpr size_t headerBytes = 24;
inline constexpr size_t recordBytes = 24;
inline constexpr size_t trailerBytes = 4;
inline constexpr uint32_t maxSampleRate = 1000000;

static_assert (std::endian::native == std::endian::little, "room packs need a little-endian host");

using littleendian::getU32;
using littleendian::getU64;
using littleendian::putU32;
using littleendian::putU64;

} // namespace rvb::rooms::packformat
