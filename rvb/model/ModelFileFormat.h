#pragma once

#include "rvb/model/LittleEndian.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rvb::modelformat
{

/** Layout of a model file (docs/model-format.md has the full description):

    offset  bytes  content
    0       8      magic "SVXM" CR LF 0x1A LF
    8       4      format version, 1
    12      8      name length in bytes
    20      8      manifest length in bytes
    28      8      attribute text length in bytes
    36      8      payload length in bytes, a multiple of 4
    44      ...    name, manifest, attribute text, payload (IEEE 754 binary32 floats)
    end-4   4      CRC-32 of every byte before it

    All integers and floats are little-endian. The file is exactly as long as its header says. */

inline constexpr unsigned char magic[8] = { 'S', 'V', 'X', 'M', '\r', '\n', 0x1A, '\n' };
inline constexpr uint32_t version = 1;
inline constexpr size_t headerBytes = 44;
inline constexpr size_t trailerBytes = 4;

// The payload is read straight into floats and written straight from them.
static_assert (std::endian::native == std::endian::little, "model files need a little-endian host");

using littleendian::getU32;
using littleendian::getU64;
using littleendian::putU32;
using littleendian::putU64;

} // namespace rvb::modelformat
