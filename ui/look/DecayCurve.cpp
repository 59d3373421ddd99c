/*
 * Turns a room's levels into a mirrored outline and paints it. Time and level each have one
 * mapping function, used for both edges, so the lower edge is an exact mirror of the upper one.
 */
#include "ui/look/DecayCurve.h"

#include "ui/look/Glow.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
constexpr int levelCount = 64;
constexpr float axisSeconds = 8.0f;
constexpr float floorDb = -54.0f;
constexpr float shortestSeconds = 0.05f;

// Square-root time axis: the first second takes a third of the width.
float timeToX (float seconds, juce::Rectangle<float> area)
{
    // A time of 2 s lands at half the width, since sqrt (2 / 8) is 0.5; times past 8 s pile up on
    // the right edge.
    return area.getX() + area.getWidth() * std::sqrt (std::min (seconds / axisSeconds, 1.0f));
}

// Share of the half-height a level reaches.
float levelHeight (float db)
{
    // std::clamp would let a NaN through into the path. For ordinary values, -27 dB gives 0.5.
    if (std::isnan (db))
        return 0.0f;
    return std::clamp ((db - floorDb) / -floorDb, 0.0f, 1.0f);
}
} // namespace

DecayCurveShape decayCurveShape (const float* levels, float lengthSeconds, juce::Rectangle<float> area)
{
    // Written as >= so that a NaN fails the test and takes the shortest length.
    const float length = lengthSeconds >= shortestSeconds ? lengthSeconds : shortestSeconds;
    const float middle = area.getY() + area.getHeight() / 2.0f;
    const float halfHeight = area.getHeight() / 2.0f;
    const auto levelTime = [length] (int i) { return ((float) i + 0.5f) * length / (float) levelCount; };

    DecayCurveShape shape;
    auto& path = shape.outline;
    // Three floats for each point, its marker and two coordinates, with room to spare for the
    // closing marker.
    path.preallocateSpace (3 * (2 * levelCount + 3));
    path.startNewSubPath (area.getX(), middle);
    for (int i = 0; i < levelCount; ++i)
        path.lineTo (timeToX (levelTime (i), area), middle - levelHeight (levels[i]) * halfHeight);
    const float endX = timeToX (length, area);
    path.lineTo (endX, middle);
    for (int i = levelCount - 1; i >= 0; --i)
        path.lineTo (timeToX (levelTime (i), area), middle + levelHeight (levels[i]) * halfHeight);
    path.closeSubPath();

    shape.middleLine = { area.getX(), middle - 0.5f, endX - area.getX(), 1.0f };
    return shape;
}

void paintDecayCurve (juce::Graphics& g, const float* levels, juce::Colour colour, float lengthSeconds,
                      juce::Rectangle<float> area, float strength, float emphasis)
{
    const auto shape = decayCurveShape (levels, lengthSeconds, area);
    drawGlow (g, shape.outline, colour, strength, emphasis);

    const float lineAlpha = std::round ((float) colour.getAlpha() * strength * 0.35f);
    // The NaN test comes before the cast because converting a NaN to an integer is undefined.
    g.setColour (colour.withAlpha ((juce::uint8) std::clamp (std::isnan (lineAlpha) ? 0.0f : lineAlpha, 0.0f, 255.0f)));
    g.fillRect (shape.middleLine);
}

} // namespace rev::ui
