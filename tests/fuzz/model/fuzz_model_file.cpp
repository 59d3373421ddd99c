// Random bytes as a model file: the reader must refuse them with a std::runtime_error, or accept them
// and build a Model whose every tensor lies inside its payload.
//
// A random file almost never carries its own checksum, which would stop the fuzzer at the last
// check. So the target writes the right checksum into the last 4 bytes before it parses them; the
// unit tests cover the checksum check itself.
#include "rvb/model/Crc32.h"
#include "rvb/model/Model.h"
#include "rvb/model/ModelFile.h"
#include "tests/fuzz/model/TouchModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstring>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Exactly `size` bytes, so a read past the end is a heap overflow that AddressSanitizer reports.
    auto bytes = std::make_unique<uint8_t[]> (size);
    if (size > 0)
        std::memcpy (bytes.get(), data, size);
    if (size >= 48)
    {
        rvb::Crc32 crc;
        crc.update (bytes.get(), size - 4);
        const uint32_t value = crc.value();
        for (int i = 0; i < 4; ++i)
            bytes[size - 4 + i] = static_cast<uint8_t> (value >> (8 * i));
    }
    try
    {
        auto file = rvb::parseModelFile (bytes.get(), size, "fuzz.vxm");
        rvb::Model model ("fuzz.vxm", std::move (file.payload), std::move (file.manifest), std::move (file.attributes));
        touchModel (model);
        model.releaseWeights();
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
