#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

/** The colour arithmetic every view shares, so that a hover shade or a faded fill comes out to the
    same byte wherever it is drawn. All results keep the colour's alpha unless the name says
    otherwise; channels are truncated, alpha bytes rounded. */
struct ColourMath
{
    /** Each colour channel c becomes 255 − (255 − c) / (1 + amount), truncated: 0.15 turns `raised`
        (#23221e) into #3f3e3b. */
    static juce::Colour brighten (juce::Colour colour, float amount);

    /** Each colour channel c becomes c / (1 + amount), truncated. */
    static juce::Colour darken (juce::Colour colour, float amount);

    /** The alpha byte of `fraction` (0..1): round (fraction × 255), at least 0 and at most 255. */
    static juce::uint8 alphaByte (float fraction);

    /** `colour` with its alpha byte multiplied by `factor`, rounded and capped at 255. */
    static juce::Colour scaleAlpha (juce::Colour colour, float factor);

    /** `colour`'s RGB with the alpha byte of `fraction` (see alphaByte). */
    static juce::Colour withAlphaFraction (juce::Colour colour, float fraction);

    /** What `top` looks like drawn over the opaque `ground`: the blend by `top`'s alpha, opaque. */
    static juce::Colour over (juce::Colour top, juce::Colour ground);

    /** The relative luminance of `colour`'s RGB (0 black .. 1 white), from linearised sRGB channels
        weighted 0.2126, 0.7152 and 0.0722. The alpha is ignored. */
    static double relativeLuminance (juce::Colour colour);

    /** The contrast ratio of two opaque colours, (lighter + 0.05) / (darker + 0.05) of their relative
        luminances: 1 for equal colours, 21 for black on white. */
    static double contrastRatio (juce::Colour a, juce::Colour b);
};

} // namespace rev::ui
