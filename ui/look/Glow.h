#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace rev::ui
{

/** One layer of a glow: a stroke of `width` with `joint` joints and rounded ends, or, when `filled`,
    a fill of the path; drawn in the glow colour's RGB with the alpha byte `alpha`. */
struct GlowLayer
{
    bool filled = false;
    float width = 0.0f;
    juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    juce::uint8 alpha = 0;
};

/** The four layers `drawGlow` draws, widest first: two wide faint strokes, the fill and the core.
    `colourAlpha` is the colour's alpha byte; `strength` is clamped to 0..1.5 and `emphasis` to 0..1
    (anything else, not a number too, counts as 0). A positive emphasis thins the core from 2 to 1.25
    and brightens the fill and the core. */
std::array<GlowLayer, 4> glowLayers (juce::uint8 colourAlpha, float strength, float emphasis);

/** Draws `path` with a glow: wide faint strokes, a fill and a bright core, all in the RGB of
    `colour`. `strength` (0..1.5) scales every layer's alpha; `emphasis` (0..1) thins and brightens
    the core, for a lit curve. Message thread (paint). */
void drawGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float strength, float emphasis);

} // namespace rev::ui
