#include "rvb/model/Crc32.h"

#include <array>

namespace rvb
{
namespace
{
    // Eight tables let the loop take eight bytes a step ("slicing by 8"), several times faster
    // than one table a byte on the payloads of full-size models.
    using Tables = std::array<std::array<uint32_t, 256>, 8>;

    constexpr Tables makeTables()
    {
        Tables t {};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t s = 1; s < 8; ++s)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
        return t;
    }

    constexpr Tables tables = makeTables();
} // namespace

void Crc32::update (const void* data, size_t bytes)
{
    auto* p = static_cast<const unsigned char*> (data);
    uint32_t c = state;
    while (bytes >= 8)
    {
        // Byte order spelled out, so the result does not depend on the machine's.
        const uint32_t lo = c ^ (uint32_t (p[0]) | uint32_t (p[1]) << 8 | uint32_t (p[2]) << 16 | uint32_t (p[3]) << 24);
        const uint32_t hi = uint32_t (p[4]) | uint32_t (p[5]) << 8 | uint32_t (p[6]) << 16 | uint32_t (p[7]) << 24;
        c = tables[7][lo & 0xFFu] ^ tables[6][(lo >> 8) & 0xFFu] ^ tables[5][(lo >> 16) & 0xFFu]
          ^ tables[4][lo >> 24] ^ tables[3][hi & 0xFFu] ^ tables[2][(hi >> 8) & 0xFFu]
          ^ tables[1][(hi >> 16) & 0xFFu] ^ tables[0][hi >> 24];
        p += 8;
        bytes -= 8;
    }
    while (bytes-- > 0)
        c = (c >> 8) ^ tables[0][(c ^ *p++) & 0xFFu];
    state = c;
}

} // namespace rvb
