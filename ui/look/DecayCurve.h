#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

/** Draws a room's decay as a mirrored level picture in `area`: `levels` are the 64 dB values of
    its catalogue envelope over `lengthSeconds`, on a square-root time axis of 0..8 s. `strength`
    and `emphasis` go to `drawGlow`. Leaves the current colour at the middle line's colour. */
void paintDecayCurve (juce::Graphics& g, const float* levels, juce::Colour colour, float lengthSeconds,
                      juce::Rectangle<float> area, float strength, float emphasis);

} // namespace rev::ui
