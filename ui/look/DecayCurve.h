#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

/** The geometry of one decay picture: the closed outline (upper edge left to right, the room's end
    on the middle line, lower edge back) and the 1-pixel middle line from the left edge to the end. */
struct DecayCurveShape
{
    juce::Path outline;
    juce::Rectangle<float> middleLine;
};

/** The decay picture of a room in `area`: `levels` are the 64 dB values of its envelope (0 dB the
    loudest), level i at the time (i + 0.5) × length / 64; time runs on a square-root axis of 0..8 s
    across the width; 0 dB reaches the half-height above and below the middle, -54 dB and below lie
    on it. Lengths below 0.05 s, or not numbers, count as 0.05 s; a level that is not a number lies on
    the middle line. */
DecayCurveShape decayCurveShape (const float* levels, float lengthSeconds, juce::Rectangle<float> area);

/** Draws a room's decay as a mirrored level picture in `area` (see `decayCurveShape`): the outline
    through `drawGlow` with `strength` and `emphasis`, then the middle line in the colour's RGB at
    0.35 × strength of its alpha. Leaves the current colour at the middle line's colour. Message
    thread (paint). */
void paintDecayCurve (juce::Graphics& g, const float* levels, juce::Colour colour, float lengthSeconds,
                      juce::Rectangle<float> area, float strength, float emphasis);

} // namespace rev::ui
