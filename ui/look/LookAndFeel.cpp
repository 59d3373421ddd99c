#include "ui/look/LookAndFeel.h"

namespace rev::ui
{

LookAndFeel::LookAndFeel() = default;
LookAndFeel::~LookAndFeel() = default;

juce::Font LookAndFeel::fontFor (int, float height, float kerning)
{
    return juce::Font (height).withExtraKerningFactor (kerning);
}

} // namespace rev::ui
