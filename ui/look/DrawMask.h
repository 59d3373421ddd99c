#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

/** Draws a mask image (see `Masks`) in one colour, fitted inside `area` and centred, never
    distorted: the image's alpha is filled with `colour` (its alpha multiplies the mask); the image's
    own RGB is ignored. A null image draws nothing. Leaves the current colour at `colour`. Message
    thread (paint). */
void drawMask (juce::Graphics& g, const juce::Image& image, juce::Colour colour, juce::Rectangle<float> area);

} // namespace rev::ui
