#include "ui/look/DrawMask.h"

#include <algorithm>

namespace rev::ui
{

void drawMask (juce::Graphics& g, const juce::Image& image, juce::Colour colour, juce::Rectangle<float> area)
{
    if (! image.isValid())
        return;
    const float width = (float) image.getWidth(), height = (float) image.getHeight();
    const float scale = std::min (area.getWidth() / width, area.getHeight() / height);
    if (! (scale > 0.0f))
        return;
    const auto placement = juce::AffineTransform::scale (scale).translated (
        area.getX() + (area.getWidth() - width * scale) / 2.0f, area.getY() + (area.getHeight() - height * scale) / 2.0f);

    g.setColour (colour);
    // One white mask serves every colour: the fill goes through the image's alpha as a clip.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (image, placement);
    g.fillAll();
}

} // namespace rev::ui
