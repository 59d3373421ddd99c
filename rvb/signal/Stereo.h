#pragma once

#include <cstdint>
#include <vector>

namespace rvb
{

/** Two channels of 32-bit float samples of equal length, without a sample rate (the rate travels
    beside the buffer). `left` gives the frame count; every producer keeps `right` the same length.
    One owner at a time: buffers are moved between stages and into tasks. */
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;

    int64_t frames() const noexcept { return static_cast<int64_t> (left.size()); }
};

} // namespace rvb
