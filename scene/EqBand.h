#pragma once

#include "scene/EqType.h"

#include <array>
#include <cstdint>

namespace rev
{

/** Which simple tone control of the EQ editor owns a band. A role only makes sense with one type:
    lowCut with EqType::lowCut, lowShelf with EqType::lowShelf, highShelf with EqType::highShelf and
    highCut with EqType::highCut. */
struct EqRole
{
    static constexpr int32_t none = 0;
    static constexpr int32_t lowCut = 1;
    static constexpr int32_t lowShelf = 2;
    static constexpr int32_t highShelf = 3;
    static constexpr int32_t highCut = 4;
};

/** One band of an eight-band EQ: a plain record, copied freely between threads by value (the scene
    guards its copies with its spin lock). A default-constructed band is the default band: unused,
    on, a Bell at 1000 Hz, 0 dB, q 1, slope 24, no role. A band whose used flag is clear is ignored
    everywhere, whatever its other fields hold; a used band that is off keeps its settings but does
    nothing. */
struct EqBand
{
    bool used = false;
    bool on = true;
    EqType type = EqType::bell;
    float freq = 1000.0f;  // centre or corner frequency, Hz
    float gain = 0.0f;     // dB; for a Band cut the depth of the cut (negative)
    float q = 1.0f;        // quality factor; for a Band cut the width of the cut band
    int32_t slope = 24;    // Low cut and High cut steepness, dB per octave (12, 24 or 48 in use)
    int32_t role = EqRole::none;

    /** Exact equality of every field: floats compare as floats, so a NaN makes two bands unequal.
        Whole EQs compare band by band with the array's own ==. The tolerant comparison that the EQ
        editor uses is rev::sameEq. */
    bool operator== (const EqBand&) const = default;
};

/** A used band that is on and has no role. */
constexpr EqBand usedBand (EqType type, float freq, float gain, float q, int32_t slope)
{
    return { true, true, type, freq, gain, q, slope, EqRole::none };
}

inline constexpr int kEqBandCount = 8;

/** An EQ: exactly eight bands, slots not kept in frequency order. A value-initialised Eq (Eq {}) is
    the flat EQ of eight default bands. */
using Eq = std::array<EqBand, kEqBandCount>;

} // namespace rev
