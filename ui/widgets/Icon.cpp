/*
 * Paints a glyph by having IconGlyph build its layers, then filling or stroking them in order with
 * the one colour set at the start.
 */
#include "ui/widgets/Icon.h"

#include "ui/widgets/IconGlyph.h"

namespace rev::ui
{

void paintIcon (juce::Graphics& g, int icon, juce::Colour colour, juce::Rectangle<float> area, float strokeWidth)
{
    g.setColour (colour);
    for (const auto& layer : IconGlyph::build (icon, area, strokeWidth).layers)
    {
        if (layer.draw == IconGlyph::Draw::fill)
            g.fillPath (layer.path);
        else
            g.strokePath (layer.path, layer.stroke);
    }
}

} // namespace rev::ui
