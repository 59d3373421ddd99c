#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace rev::ui
{

/** The geometry of one icon drawing: the paths of a glyph placed in an area, each with how it is
    drawn, in drawing order. Built by `IconGlyph::build` without touching any graphics context, so
    that the shapes can be checked; `paintIcon` draws what it returns. */
struct IconGlyph
{
    enum class Draw
    {
        fill,   // non-zero winding
        stroke  // with `stroke`
    };

    struct Layer
    {
        juce::Path path;
        Draw draw = Draw::fill;
        juce::PathStrokeType stroke { 1.0f };
    };

    std::vector<Layer> layers;

    /** Glyph `icon` (an Icon number) in `area` with line width `strokeWidth`; no layers for a number
        outside 0..27. Positions are fractions of the area's width and height, except the corner
        radii and the loop arrow's head, which are absolute design pixels, and the star, whose radii
        both follow the width. */
    static IconGlyph build (int icon, juce::Rectangle<float> area, float strokeWidth);
};

} // namespace rev::ui
