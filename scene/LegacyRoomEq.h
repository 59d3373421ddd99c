#pragma once

#include "scene/EqBand.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace rev
{

/** The room EQ as older saved states held it: seven numbers instead of bands. The defaults are the
    values that add no band. */
struct LegacyRoomEq
{
    float lowCut = 20.0f;      // Hz
    float highCut = 20000.0f;  // Hz
    float lowShelf = 0.0f;     // dB at 250 Hz
    float highShelf = 0.0f;    // dB at 4 kHz
    float exLow = 40.0f;       // lower edge of the cut band, Hz
    float exHigh = 120.0f;     // upper edge of the cut band, Hz
    float exDepth = 0.0f;      // depth of the cut band, dB (negative)

    /** The seven values from a tree's properties "lowcut", "highcut", "lowshelf", "highshelf",
        "exlow", "exhigh" and "exdepth", each absent one at its default. */
    static LegacyRoomEq fromProperties (const juce::ValueTree& tree);
};

/** The bands that the old values stand for, filling slots from 0 in this order: a low cut (above
    20.5 Hz), a high cut (below 19999 Hz), a low shelf and a high shelf (beyond ±0.05 dB) and a band
    cut (deeper than −0.05 dB over a band wider than 1.15 : 1). Nothing when no value asks for a band.
    Any thread. */
std::optional<Eq> convertLegacyRoomEq (const LegacyRoomEq& legacy);

} // namespace rev
