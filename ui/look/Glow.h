#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

/** Draws `path` with a glow: wide faint strokes, a fill and a bright core, all in the RGB of
    `colour`. `strength` (0..1.5) scales every layer's alpha; `emphasis` (0..1) thins and brightens
    the core, for a lit curve. */
void drawGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float strength, float emphasis);

} // namespace rev::ui
