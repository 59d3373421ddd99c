#pragma once

#include <cstdint>

namespace rev
{

/** The kind of filter an EQ band is. Stored as a 32-bit integer in the band record and in the "type"
    attribute of a saved band; readers clamp saved values into this range, but a band array that a
    caller fills itself may hold any value, and every user of a band treats an unknown type as a band
    that does nothing. */
enum class EqType : int32_t
{
    bell = 0,      // peaking filter
    lowShelf = 1,
    highShelf = 2,
    lowCut = 3,    // high-pass, steepness from the band's slope
    highCut = 4,   // low-pass, steepness from the band's slope
    bandCut = 5    // cut of a frequency band, built from crossovers; the gain is the (negative) depth
};

inline constexpr int32_t kEqTypeCount = 6;

} // namespace rev
