#pragma once

#include <cstdint>

namespace rev
{

/** A range of sample positions of an audio source, end excluded. */
struct SampleRange
{
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool operator== (const SampleRange&) const = default;
};

} // namespace rev
