#pragma once

#include "scene/EqBand.h"

namespace rev
{

/** Where the shelf tone controls put a new shelf band. The EQ editor passes kPartEqShelves for a
    part EQ and kRoomEqShelves for a room EQ. */
struct ToneShelfDefaults
{
    float lowShelfHz;
    float lowShelfQ;
    float highShelfHz;
    float highShelfQ;
};

inline constexpr ToneShelfDefaults kPartEqShelves { 150.0f, 0.6f, 8000.0f, 0.4f };
inline constexpr ToneShelfDefaults kRoomEqShelves { 300.0f, 0.5f, 4000.0f, 0.5f };

/** Moves one of the EQ editor's four simple tone controls (role EqRole::lowCut .. EqRole::highCut)
    to `value`: a frequency in Hz for the cuts, a gain in dB for the shelves.

    A neutral value (low cut at or below 20.2 Hz, high cut at or above 19800 Hz, a shelf within
    0.05 dB of 0) releases the control: the band it owns, if any, becomes a default band; the result
    is true. Otherwise the band the control owns is set (cut frequency clamped to 20..1000 Hz for the
    low cut and 1000..20000 Hz for the high cut, shelf gain to -12..12 dB) and switched on; a
    control without a band first claims the first unused slot (false, and nothing changed, when all
    eight are used). Role 0 gives false and changes nothing. Any thread, on an EQ the caller owns. */
bool assignToneBand (Eq& eq, int role, const ToneShelfDefaults& shelves, float value);

} // namespace rev
