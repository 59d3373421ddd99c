/*
 * Works out hover shades, faded alphas, blends and contrast figures from 8-bit colours. The
 * shading functions pass each channel through a truncating helper, while alphas and blends are
 * narrowed by roundedByte, so the two groups can differ by one step for the same fraction.
 */
#include "ui/widgets/ColourMath.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{

namespace
{
juce::uint8 brightenChannel (juce::uint8 c, double divisor)
{
    // The distance to white shrinks, so white stays white: 200 with divisor 1.08 gives 255 − 55 /
    // 1.08 = 204.07, hence 204. A divisor of at least 1 keeps the result in range.
    return (juce::uint8) (255.0 - (255.0 - c) / divisor);
}

juce::uint8 darkenChannel (juce::uint8 c, double divisor)
{
    return (juce::uint8) (c / divisor);
}

juce::uint8 roundedByte (double value)
{
    // The clamp comes before the cast because converting a double that does not fit a byte is
    // undefined.
    return (juce::uint8) std::clamp (std::round (value), 0.0, 255.0);
}

double linearChannel (juce::uint8 c)
{
    const double v = c / 255.0;
    // The straight part near black covers bytes 0..10, as 10 / 255 = 0.039 and 11 / 255 = 0.043.
    return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
}
} // namespace

juce::Colour ColourMath::brighten (juce::Colour colour, float amount)
{
    const double divisor = 1.0 + amount;
    return juce::Colour (brightenChannel (colour.getRed(), divisor), brightenChannel (colour.getGreen(), divisor),
                         brightenChannel (colour.getBlue(), divisor), colour.getAlpha());
}

juce::Colour ColourMath::darken (juce::Colour colour, float amount)
{
    const double divisor = 1.0 + amount;
    return juce::Colour (darkenChannel (colour.getRed(), divisor), darkenChannel (colour.getGreen(), divisor),
                         darkenChannel (colour.getBlue(), divisor), colour.getAlpha());
}

juce::uint8 ColourMath::alphaByte (float fraction)
{
    return roundedByte ((double) fraction * 255.0);
}

juce::Colour ColourMath::scaleAlpha (juce::Colour colour, float factor)
{
    return colour.withAlpha (roundedByte ((double) colour.getAlpha() * factor));
}

juce::Colour ColourMath::withAlphaFraction (juce::Colour colour, float fraction)
{
    return colour.withAlpha (alphaByte (fraction));
}

juce::Colour ColourMath::over (juce::Colour top, juce::Colour ground)
{
    const double a = top.getAlpha() / 255.0;
    const auto mix = [a] (juce::uint8 t, juce::uint8 g) { return roundedByte (t * a + g * (1.0 - a)); };
    return juce::Colour (mix (top.getRed(), ground.getRed()), mix (top.getGreen(), ground.getGreen()),
                         mix (top.getBlue(), ground.getBlue()), (juce::uint8) 0xff);
}

double ColourMath::relativeLuminance (juce::Colour colour)
{
    return 0.2126 * linearChannel (colour.getRed()) + 0.7152 * linearChannel (colour.getGreen())
         + 0.0722 * linearChannel (colour.getBlue());
}

double ColourMath::contrastRatio (juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance (a), lb = relativeLuminance (b);
    // Ordering the two by max and min makes the arguments interchangeable; the 0.05 keeps the
    // divisor above zero for black.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

} // namespace rev::ui
