#pragma once

// What the seed makers share: named inputs built byte by byte, written into a seed folder.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzseeds
{
using Bytes = std::vector<uint8_t>;

/** A named input for a fuzzer's seed folder. */
struct Seed
{
    std::string name;
    Bytes bytes;
};

inline void putText (Bytes& bytes, const char* text) { bytes.insert (bytes.end(), text, text + std::strlen (text)); }

/** Writes every seed into `folder` (which must exist); says on stderr which one failed. */
inline bool writeSeeds (const std::string& folder, const std::vector<Seed>& seeds)
{
    for (const auto& seed : seeds)
    {
        const auto path = folder + "/" + seed.name;
        std::FILE* file = std::fopen (path.c_str(), "wb");
        const bool written = file && std::fwrite (seed.bytes.data(), 1, seed.bytes.size(), file) == seed.bytes.size();
        if (! file || std::fclose (file) != 0 || ! written)
        {
            std::fprintf (stderr, "can't write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

} // namespace fuzzseeds
