#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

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

/** The closed path from (0, `base`) through (i + 0.5, `ys[i]`) for each i to (ys.size(), `base`): a
    band between a base line and a curve of one point per column. */
juce::Path bandOutline (const std::vector<float>& ys, float base);

/** Draws `bandOutline (ys, base)` as `drawGlow` does, alike to the eye, in a fraction of the time.
    drawGlow strokes joint by joint: for thousands of pixel-long segments the rounded joints of the
    strokes make tens of thousands of outline points. Here each stroke is the set of points within
    half its width of the band's edge, traced as two outlines sampled two or four times a column (the
    edge widened, less the band narrowed), so its cost grows with the columns only. Every y of `ys` must be
    on the same side of `base` (or on it). Message thread (paint). */
void drawBandGlow (juce::Graphics& g, const std::vector<float>& ys, float base, juce::Colour colour, float strength,
                   float emphasis);

} // namespace rev::ui
