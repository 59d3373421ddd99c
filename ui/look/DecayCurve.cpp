#include "ui/look/DecayCurve.h"

#include "ui/look/Glow.h"

namespace rev::ui
{

void paintDecayCurve (juce::Graphics& g, const float*, juce::Colour colour, float, juce::Rectangle<float> area,
                      float strength, float emphasis)
{
    juce::Path line;
    line.addLineSegment ({ area.getX(), area.getCentreY(), area.getRight(), area.getCentreY() }, 1.0f);
    drawGlow (g, line, colour, strength, emphasis);
}

} // namespace rev::ui
