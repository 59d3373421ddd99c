#pragma once

namespace rvb
{

/** How decayTrack finds gaps and sections. The defaults are the values the decay tracker uses. */
struct DecayTrackOptions
{
    double minGapSeconds = 1.5;      // shortest quiet stretch of the dry signal that counts as a gap
    double gapDepthDb = 35.0;        // how far under the loud level (95th percentile of block levels) quiet lies
    double gapHoldSeconds = 0.25;    // head of each gap that still counts as active: the room's tail
    double minSectionSeconds = 10.0; // shortest side of a split
    double splitRatio = 1.8;         // factor between the two sides' median decay times that splits a stretch
    double mergeRatio = 1.8;         // neighbouring sections closer than this factor are merged
    bool extrapolateTail = true;     // add the decay's energy hidden under the noise floor
};

} // namespace rvb
