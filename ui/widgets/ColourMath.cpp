#include "ui/widgets/ColourMath.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{

namespace
{
juce::uint8 brightenChannel (juce::uint8 c, double divisor)
{
    return (juce::uint8) (255.0 - (255.0 - c) / divisor);
}

juce::uint8 darkenChannel (juce::uint8 c, double divisor)
{
    return (juce::uint8) (c / divisor);
}

juce::uint8 roundedByte (double value)
{
    return (juce::uint8) std::clamp (std::round (value), 0.0, 255.0);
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

} // namespace rev::ui
