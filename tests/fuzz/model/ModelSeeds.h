#pragma once

// The small valid models that both model fuzzers start from: a manifest and attributes over a
// payload of a given number of floats.
#include <cstddef>

namespace fuzzseeds
{
struct ModelSeed
{
    const char* name;
    const char* manifest;
    const char* attributes;
    size_t floats;
};

inline constexpr ModelSeed modelSeeds[] = {
    { "empty", "", "", 0 },
    { "one", "5 0 6 2 2 3\n", "3 256\n12 1\n", 6 },
    { "two", "16 0 4 1 4\n0032 16 8 2 2 4\n", "1 2\n9 \n14 0.25\n28 1\n", 12 },
    { "many", "1 0 1 1 1\n2 4 2 1 2\n3 12 6 3 1 2 3\n4 36 4 2 2 2\n", "4 12\n5 8\n6 64\n", 13 },
};

} // namespace fuzzseeds
