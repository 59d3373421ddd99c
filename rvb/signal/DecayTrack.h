#pragma once

#include <vector>

namespace rvb
{

/** How the decay time (T60) of one part's room changes along the track: one value per block of
    `hop` seconds, the first centred at `start` seconds. A value of 0 means there is none there (the
    part is silent, or no decay could be read). The empty track has `start` 0, `hop` 0 and no
    values. A plain value: built once, then shared read-only. */
struct DecayTrack
{
    double start = 0;        // seconds: time of the first value (0.05, the centre of the first block)
    double hop = 0;          // seconds between values (0.1)
    std::vector<float> t60;  // seconds, one per block; 0 where there is no value
};

} // namespace rvb
