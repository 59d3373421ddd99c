#pragma once

#include <cstdint>

namespace rvb
{

/** A half-open range [start, end) of frames of one part. */
struct SoundSpan
{
    int64_t start = 0;  // first frame
    int64_t end = 0;    // one past the last frame

    bool operator== (const SoundSpan&) const = default;
};

} // namespace rvb
