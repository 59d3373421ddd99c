/*
 * Draws a fixed-size tick box and keeps no state: the fill goes down first, then the outline, then
 * the check on top when ticked.
 */
#include "ui/views/controls/TickBox.h"

#include "ui/look/Palette.h"
#include "ui/widgets/Icon.h"

namespace rev::ui
{

void paintTickBox (juce::Graphics& g, juce::Point<float> topLeft, bool ticked)
{
    const juce::Rectangle<float> box (topLeft.x, topLeft.y, 18.0f, 18.0f);
    g.setColour (juce::Colour (ticked ? Palette::accent : Palette::well));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (ticked ? juce::Colour (Palette::accent) : Palette::withAlpha (Palette::text, 0x2b));
    // Inset by half a pixel so the 1 px stroke stays inside the box: 0.5 + 17 + 0.5 = 18.
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, 17.0f, 17.0f, 4.0f, 1.0f);
    if (ticked)
        paintIcon (g, Icon::check, juce::Colour (Palette::window), box.reduced (2.0f), 2.0f);
}

} // namespace rev::ui
