#pragma once

#include "scene/EqType.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

/** The small stylised curve of a band type in `r`: flat lines at the top, middle and bottom levels
    (12 %, 50 % and 88 % of the height) joined by cubic curves. Empty for a type outside 0..5. */
juce::Path eqTypeGlyphPath (EqType type, juce::Rectangle<float> r);

/** Strokes eqTypeGlyphPath in `colour`, `thickness` wide, with curved joints and rounded ends. */
void drawEqTypeGlyph (juce::Graphics& g, EqType type, juce::Colour colour, juce::Rectangle<float> r, float thickness);

} // namespace rev::ui
