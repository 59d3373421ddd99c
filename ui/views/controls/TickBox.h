#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

/** The 18 × 18 tick box of the panels' choices, its top-left corner at `topLeft`: the accent fill
    with a check when ticked, the well with a faint outline when not. Message thread. */
void paintTickBox (juce::Graphics& g, juce::Point<float> topLeft, bool ticked);

} // namespace rev::ui
