/*
 * Draws the original's trim level and turns drags and double-clicks into new levels in the model.
 * The model holds the value: a press saves it as the drag's base, each drag event computes the
 * level afresh from that base, and refresh() then repaints if the model differs from the value
 * last shown. Painting reads the model again, so shownTrim serves only to detect a change.
 */
#include "ui/views/track/OriginalTrim.h"

#include "processor/ParamText.h"
#include "scene/PartParam.h"
#include "ui/Model.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/track/LevelDrag.h"

#include <algorithm>

namespace rev::ui
{
namespace
{
juce::Font labelFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

juce::Font valueFont()
{
    return LookAndFeel::fontFor (FontStyle::semiBold, 13.0f);
}

// At 104 px this gives 10, at 103 px 6. fullFormWidth() and paint() both use it, so the fit test
// agrees with the layout.
int padding (int width)
{
    return width >= 104 ? 10 : 6;
}
} // namespace

OriginalTrim::OriginalTrim (Model& m) : model (m)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

juce::String OriginalTrim::valueText() const
{
    return formatParamValue (PartRow::level, model.getOriginalTrim());
}

void OriginalTrim::refresh()
{
    const float trim = model.getOriginalTrim();
    if (trim == shownTrim)
        return;
    shownTrim = trim;
    setTooltip ("Original trim: " + formatParamValue (PartRow::level, trim)
                + ". Sets the original's level while you compare, so you can match it to Sonavel. It changes only "
                  "what you hear on Original. Drag to adjust, double-click for 0 dB.");
    repaint();
}

float OriginalTrim::fullFormWidth() const
{
    // The 8 px keep label and value apart when both just fit. The value's own text is measured, so
    // the result changes with the trim.
    return labelFont().getStringWidthFloat ("Trim") + 8.0f + valueFont().getStringWidthFloat (valueText())
           + 2.0f * (float) padding (getWidth());
}

void OriginalTrim::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void OriginalTrim::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void OriginalTrim::mouseDown (const juce::MouseEvent&)
{
    dragStartTrim = model.getOriginalTrim();
}

void OriginalTrim::mouseDrag (const juce::MouseEvent& e)
{
    trimDragging = true;
    // The offset counts from the press, so it goes with the level at the press; the current trim
    // would count earlier movement again at each event.
    model.setOriginalTrim (levelAfterDrag (dragStartTrim, e.getOffsetFromDragStart(), e.mods.isShiftDown()));
    refresh();
}

void OriginalTrim::mouseUp (const juce::MouseEvent&)
{
    trimDragging = false;
    // The trim has not changed here, so refresh() would not repaint and the value would keep its
    // drag colour.
    repaint();
}

void OriginalTrim::mouseDoubleClick (const juce::MouseEvent&)
{
    model.setOriginalTrim (0.0f);
    refresh();
}

void OriginalTrim::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (isMouseOverOrDragging())
    {
        g.setColour (Palette::withAlpha (Palette::text, 0x0f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    }

    const auto value = valueText();
    const juce::Colour valueColour (trimDragging ? Palette::steel : Palette::text);
    if ((float) w < fullFormWidth())
    {
        g.setColour (valueColour);
        g.setFont (valueFont());
        g.drawText (value, 0, 0, w, h, juce::Justification::centred, true);
        return;
    }

    const int p = padding (w);
    const juce::Rectangle<int> area (p, 0, std::max (0, w - 2 * p), h);
    g.setColour (juce::Colour (Palette::textMuted));
    g.setFont (labelFont());
    g.drawText ("Trim", area, juce::Justification::centredLeft, true);
    g.setColour (valueColour);
    g.setFont (valueFont());
    g.drawText (value, area, juce::Justification::centredRight, true);
}

} // namespace rev::ui
