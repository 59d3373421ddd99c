/*
 * Turns the older room EQ values into bands. The properties are read with the struct's defaults as
 * fallbacks; the conversion then tests each setting on its own and appends its band at the next
 * free slot. At most five bands are added, so the eight slots can't overflow.
 */
#include "scene/LegacyRoomEq.h"

#include "app/OutsideNumber.h"

#include <cmath>

namespace rev
{
namespace
{
float number (const juce::ValueTree& tree, const char* key, float fallback)
{
    return static_cast<float> (OutsideNumber::toDouble (tree.getProperty (key), static_cast<double> (fallback)));
}

// The q of a band whose edges lie `octaves` apart.
float bandwidthQ (float exLow, float exHigh)
{
    // Edges at 40 and 120 Hz are about 1.585 octaves apart, which gives a q of about 0.866.
    const double octaves = std::log2 (static_cast<double> (exHigh) / static_cast<double> (exLow));
    return static_cast<float> (1.0 / (2.0 * std::sinh (std::log (2.0) / 2.0 * octaves)));
}
} // namespace

LegacyRoomEq LegacyRoomEq::fromProperties (const juce::ValueTree& tree)
{
    const LegacyRoomEq d;
    return { number (tree, "lowcut", d.lowCut), number (tree, "highcut", d.highCut),
             number (tree, "lowshelf", d.lowShelf), number (tree, "highshelf", d.highShelf),
             number (tree, "exlow", d.exLow), number (tree, "exhigh", d.exHigh),
             number (tree, "exdepth", d.exDepth) };
}

std::optional<Eq> convertLegacyRoomEq (const LegacyRoomEq& legacy)
{
    constexpr float shelfQ = 0.7071f;
    Eq eq {};
    size_t slot = 0;
    // The thresholds lie slightly off the defaults, so an untouched value adds no band; a NaN
    // fails these comparisons and adds none either.
    if (legacy.lowCut > 20.5f)
        eq[slot++] = usedBand (EqType::lowCut, legacy.lowCut, 0.0f, shelfQ, 12);
    if (legacy.highCut < 19999.0f)
        eq[slot++] = usedBand (EqType::highCut, legacy.highCut, 0.0f, shelfQ, 12);
    if (std::abs (legacy.lowShelf) > 0.05f)
        eq[slot++] = usedBand (EqType::lowShelf, 250.0f, legacy.lowShelf, shelfQ, 12);
    if (std::abs (legacy.highShelf) > 0.05f)
        eq[slot++] = usedBand (EqType::highShelf, 4000.0f, legacy.highShelf, shelfQ, 12);
    if (legacy.exDepth < -0.05f && legacy.exHigh > 1.15f * legacy.exLow)
    {
        // The geometric mean lies equally many octaves from both edges: 40 and 120 Hz give about
        // 69.3 Hz.
        const auto centre = static_cast<float> (std::sqrt (static_cast<double> (legacy.exLow) * legacy.exHigh));
        eq[slot++] = usedBand (EqType::bandCut, centre, legacy.exDepth, bandwidthQ (legacy.exLow, legacy.exHigh), 24);
    }
    if (slot == 0)
        return std::nullopt;
    return eq;
}

} // namespace rev
