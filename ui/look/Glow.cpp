#include "ui/look/Glow.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
float clampOrZero (float value, float high)
{
    return std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, high);
}

juce::uint8 layerAlpha (float factor, juce::uint8 colourAlpha)
{
    return (juce::uint8) std::min (255.0f, std::round (factor * (float) colourAlpha));
}
} // namespace

std::array<GlowLayer, 4> glowLayers (juce::uint8 colourAlpha, float strength, float emphasis)
{
    const float s = clampOrZero (strength, 1.5f);
    const float e = clampOrZero (emphasis, 1.0f);
    const auto curved = juce::PathStrokeType::curved;
    return { {
        { false, 9.0f, curved, layerAlpha (0.045f * s, colourAlpha) },
        { false, 5.0f, curved, layerAlpha (0.07f * s, colourAlpha) },
        { true, 0.0f, curved, layerAlpha (std::min (1.0f, (0.35f * e + 1.0f) * 0.22f * s), colourAlpha) },
        { false, e > 0.0f ? 1.25f : 2.0f, curved, layerAlpha (std::min (1.0f, (0.4f * e + 0.1f) * s), colourAlpha) },
    } };
}

void drawGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float strength, float emphasis)
{
    // The outlines of the strokes go into one path kept by the painting thread: a list of rooms
    // strokes dozens of curves a frame, and a new path each time would go back to the allocator
    // for its tens of kilobytes of points every time.
    thread_local juce::Path stroked;
    const float accuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
    for (const auto& layer : glowLayers (colour.getAlpha(), strength, emphasis))
    {
        g.setColour (colour.withAlpha (layer.alpha));
        if (layer.filled)
        {
            g.fillPath (path);
            continue;
        }
        juce::PathStrokeType (layer.width, layer.joint, juce::PathStrokeType::rounded)
            .createStrokedPath (stroked, path, {}, accuracy);
        g.fillPath (stroked);
    }
}

} // namespace rev::ui
