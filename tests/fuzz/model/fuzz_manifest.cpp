// Random manifest and attribute texts over a payload of a chosen size: the parsers must refuse them
// with a bare code or build a table that lies inside the payload.
//
// Input: 2 bytes of payload size in floats (little-endian, below 4096), then the manifest text, a NUL
// byte, and the attribute text.
#include "rvb/model/ManifestEntry.h"
#include "rvb/model/Model.h"
#include "tests/fuzz/model/TouchModel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t floats = (data[0] | size_t (data[1]) << 8) % 4096;
    const char* text = reinterpret_cast<const char*> (data + 2);
    const size_t textSize = size - 2;
    const auto* nul = static_cast<const char*> (std::memchr (text, 0, textSize));
    const size_t manifestSize = nul != nullptr ? static_cast<size_t> (nul - text) : textSize;
    std::string manifest (text, manifestSize);
    std::string attributes = nul != nullptr ? std::string (nul + 1, text + textSize) : std::string();

    try
    {
        const auto entries = rvb::readManifest (manifest, floats);
        for (const auto& entry : entries)
            if (entry.offset / 4 + static_cast<uint64_t> (entry.count) > floats)
                __builtin_trap();
    }
    catch (const std::runtime_error& e)
    {
        if (std::strlen (e.what()) != 4 || e.what()[0] != 'R')
            __builtin_trap();
    }

    try
    {
        rvb::Model model ("fuzz", std::vector<float> (floats, 1.0f), std::move (manifest), std::move (attributes));
        touchModel (model);
    }
    catch (const std::runtime_error& e)
    {
        if (std::strlen (e.what()) != 4 || e.what()[0] != 'R')
            __builtin_trap();
    }
    return 0;
}
