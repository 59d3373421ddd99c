// Random bytes as a room pack: the reader must refuse them with a PackError whose message holds a
// code and "|", or accept them and read every channel of every record without leaving the bytes.
//
// A random file almost never carries its own checksum, so the target writes the right one into the
// last 4 bytes first; the unit tests cover the checksum check itself.
#include "rvb/model/Crc32.h"
#include "rvb/rooms/Pack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Exactly `size` bytes, so a read past the end is a heap overflow that AddressSanitizer reports.
    std::vector<unsigned char> bytes (data, data + size);
    if (size >= 28)
    {
        rvb::Crc32 crc;
        crc.update (bytes.data(), size - 4);
        const uint32_t value = crc.value();
        for (int i = 0; i < 4; ++i)
            bytes[size - 4 + static_cast<size_t> (i)] = static_cast<uint8_t> (value >> (8 * i));
    }
    try
    {
        const auto pack = rvb::rooms::Pack::fromBytes (std::move (bytes), "fuzz.vxm");
        std::vector<float> samples;
        for (size_t r = 0; r < pack->recordCount(); ++r)
        {
            const auto& record = pack->record (r);
            // Every record lies inside the file, so its samples can't be more than the input's size.
            if (record.frames * static_cast<uint64_t> (record.channels) * 4 > size)
                __builtin_trap();
            samples.assign (record.frames, 0.0f);
            for (int c = 0; c < record.channels; ++c)
                pack->read (r, c, record.frames, samples.data());
        }
    }
    catch (const rvb::rooms::PackError& e)
    {
        if (std::strlen (e.what()) < 5 || e.what()[0] != 'R' || e.what()[4] != '|')
            __builtin_trap();
    }
    return 0;
}
