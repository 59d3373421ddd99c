#pragma once

#include <cstddef>
#include <cstdint>

namespace rvb
{

/** The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final xor
    0xFFFFFFFF), the checksum that zlib's crc32() and Python's zlib.crc32 give. It guards model files
    against damage, not against tampering. Feed the bytes in any number of pieces. */
class Crc32
{
public:
    void update (const void* data, size_t bytes);
    uint32_t value() const { return ~state; }

private:
    uint32_t state = 0xFFFFFFFFu;
};

} // namespace rvb
