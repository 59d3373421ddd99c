/*
 * Paints an icon over a background that appears on hover or while toggled on. The state picks
 * fill, outline and icon colour separately, so these can combine.
 */
#include "ui/widgets/IconButton.h"

#include "ui/look/Palette.h"

#include <algorithm>

namespace rev::ui
{

IconButton::IconButton (const juce::String& text, Icon iconToShow)
    : juce::Button (text), icon (iconToShow), onColour (Palette::accent), offColour (Palette::textSoft)
{
    setTooltip (text);
}

juce::Rectangle<float> IconButton::iconArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    const float side = 0.56f * std::min (bounds.getWidth(), bounds.getHeight());
    // A 30 × 24 button gives a side of 0.56 × 24 = 13.44.
    return juce::Rectangle<float> (side, side).withCentre (bounds.getCentre());
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool on = getToggleState();
    const bool enabled = isEnabled();  // false also when a parent is disabled

    if (on || highlighted)
    {
        // Pressed outranks on, and on outranks hover.
        g.setColour (Palette::withAlpha (Palette::text, down ? 0x1f : on ? 0x14 : 0x0f));
        g.fillRoundedRectangle (bounds, 6.0f);
    }
    if (on && outlineWhenOn && enabled)
    {
        g.setColour (Palette::withAlpha (Palette::text, highlighted ? 0xb2 : 0x80));
        // Half a pixel inwards keeps the whole 1 px line inside the bounds.
        g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);
    }

    juce::Colour colour = offColour;
    // Disabled is tested first, so a disabled toggle looks dim even while on.
    if (! enabled)
        colour = juce::Colour (Palette::textDim);
    else if (on)
        colour = onColour;
    else if (highlighted)
        colour = juce::Colour (Palette::text);
    paintIcon (g, icon, colour, iconArea(), 1.6f);
}

} // namespace rev::ui
