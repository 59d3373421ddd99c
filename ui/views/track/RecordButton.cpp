/*
 * Paints a round button in three layers, disc, ring and dot, whose alphas are all scaled by one
 * fade factor that drops when the button or a parent is disabled. The `lit` flag outranks hover in
 * the choice of colours, and a press only thickens the ring.
 */
#include "ui/views/track/RecordButton.h"

#include "ui/look/Palette.h"

namespace rev::ui
{
namespace
{
juce::uint8 alphaOfFraction (float fraction)
{
    if (fraction <= 0.0f)
        return 0;
    if (fraction >= 1.0f)
        return 255;
    // The ends are handled above, so the cast cannot wrap: 0.2 gives 51.
    return (juce::uint8) juce::roundToInt (fraction * 255.0f);
}

juce::uint8 faded (int alpha, float fade)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) alpha * fade));
}

bool enabledWithParents (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return false;
    return true;
}
} // namespace

RecordButton::RecordButton() : juce::Button ("Record") {}

void RecordButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The ring's stroke is centred on this edge, so at 1.7 px it reaches 0.85 px outside; the 1.5
    // px inset keeps it from being cut off.
    const juce::Rectangle<float> r (1.5f, 1.5f, juce::jmax (0.0f, (float) getWidth() - 3.0f),
                                    juce::jmax (0.0f, (float) getHeight() - 3.0f));
    const float fade = enabledWithParents (*this) ? 1.0f : 0.42f;

    const auto disc = lit ? Palette::withAlpha (Palette::record, alphaOfFraction (0.2f * fade))
                          : Palette::withAlpha (Palette::text, alphaOfFraction ((highlighted ? 0.07f : 0.04f) * fade));
    g.setColour (disc);
    g.fillEllipse (r);

    const auto ring = lit           ? Palette::withAlpha (Palette::record, faded (217, fade))
                      : highlighted ? Palette::withAlpha (Palette::record, faded (178, fade))
                                    : Palette::withAlpha (Palette::text, faded (43, fade));
    g.setColour (ring);
    g.drawEllipse (r, down ? 1.7f : 1.2f);

    // A 34 px button gives a 31 px disc and a dot of about 11 px.
    const float d = 0.36f * r.getWidth();
    g.setColour (Palette::withAlpha (Palette::record, alphaOfFraction ((lit ? 0.98f : 0.82f) * fade)));
    g.fillEllipse (1.5f + r.getWidth() / 2.0f - d / 2.0f, 1.5f + r.getHeight() / 2.0f - d / 2.0f, d, d);
}

} // namespace rev::ui
