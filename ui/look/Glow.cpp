#include "ui/look/Glow.h"

namespace rev::ui
{

void drawGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float strength, float)
{
    g.setColour (colour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, strength)));
    g.strokePath (path, juce::PathStrokeType (1.5f));
}

} // namespace rev::ui
