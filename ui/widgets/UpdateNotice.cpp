/*
 * Paints a rounded button with an accent dot and its text, and ties its visibility to that text
 * through setWidgetText.
 */
#include "ui/widgets/UpdateNotice.h"

#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <algorithm>

namespace rev::ui
{

UpdateNotice::UpdateNotice() : juce::Button (juce::String())
{
    setVisible (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("A newer version of Sonavel is out. Click to open its download page.");
}

void UpdateNotice::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
    // bounds.
    const juce::Rectangle<float> shape (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f));
    g.setColour (Palette::withAlpha (Palette::text, down ? 0x1f : highlighted ? 0x14 : 0x0b));
    g.fillRoundedRectangle (shape, 6.0f);
    g.setColour (Palette::withAlpha (Palette::text, highlighted ? 0x2b : 0x18));
    g.drawRoundedRectangle (shape, 6.0f, 1.0f);

    g.setColour (juce::Colour (Palette::accent));
    // Works out to h / 2 − 3, the top of a vertically centred 6 px dot: 11 for a height of 28.
    g.fillEllipse (10.5f, shape.getHeight() / 2.0f + 0.5f - 3.0f, 6.0f, 6.0f);

    g.setColour (juce::Colour (Palette::text));
    g.setFont (LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f));
    // Starts right of the dot and stops 8 px before the right edge, as 23 + (w − 31) = w − 8.
    g.drawText (getButtonText(), juce::Rectangle<float> (23.0f, 0.0f, std::max (0.0f, w - 31.0f), h),
                juce::Justification::centredLeft, false);
}

void setWidgetText (UpdateNotice& notice, const juce::String& text)
{
    // An empty text on a new notice returns here too; it stays hidden because the constructor hid
    // it.
    if (notice.getButtonText() == text)
        return;
    notice.setButtonText (text);
    notice.setVisible (text.isNotEmpty());
    notice.repaint();
}

} // namespace rev::ui
