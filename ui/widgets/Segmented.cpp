/*
 * Shows a row of equal segments, one of which can be selected, and reports hovering and clicks.
 * Mouse positions become an index through segmentAt; the handlers store a changed index, ask for a
 * repaint and then call the owner's callback. Painting reads the same indices for each segment and
 * layers thumb, dot and label. Subtitles, swatches, dots and disabled flags are optional lists
 * that may be shorter than the labels, because they are looked up through has().
 */
#include "ui/widgets/Segmented.h"

#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/ColourMath.h"

#include <algorithm>

namespace rev::ui
{

namespace
{
template <typename List>
bool has (const List& list, int index)
{
    // The cast lets one test serve lists whose size is an int or a size_t. It also rejects −1, the
    // index for no segment.
    return index >= 0 && index < (int) list.size();
}

juce::Font labelFont()
{
    return LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f);
}

/** The swatch bar's alpha factor by segment state. */
float swatchStrength (bool isSelected, bool isDisabled, bool isHovered)
{
    // Selected is tested before disabled, so a selected segment that is disabled keeps its full
    // bar.
    if (isSelected)
        return 1.0f;
    if (isDisabled)
        return 0.12f;
    return isHovered ? 0.5f : 0.3f;
}
} // namespace

Segmented::Segmented (juce::StringArray labels) : items (std::move (labels)) {}

void Segmented::setSegmentEnabled (int index, bool enabled, const juce::String& tip)
{
    const auto count = (size_t) items.size();
    // Both lists are fitted to the labels before the index is checked; added entries mean enabled
    // and without a tip. With three labels, a first call disabling segment 1 leaves false, true,
    // false.
    disabled.resize (count, false);
    while (disabledTips.size() < (int) count)
        disabledTips.add ({});
    disabledTips.removeRange ((int) count, disabledTips.size());

    if (! has (items, index))
        return;
    if (disabled[(size_t) index] == ! enabled && disabledTips[index] == tip)
        return;
    // The list stores the opposite of the argument. The selection is not touched, so a selected
    // segment can be disabled and stay selected.
    disabled[(size_t) index] = ! enabled;
    disabledTips.set (index, tip);
    repaint();
}

int Segmented::segmentAt (int x) const
{
    const int n = items.size();
    if (n == 0)
        return -1;
    // Multiplying before the integer division spreads the remainder: with 3 segments in 200 px, x
    // = 66 gives 198 / 200 = 0 and x = 67 gives 1. The clamp maps x = 200 to the last segment and
    // negative positions to the first.
    return juce::jlimit (0, n - 1, (n * x) / std::max (getWidth(), 1));
}

juce::Rectangle<float> Segmented::segmentBounds (int index) const
{
    // Four segments in 200 px have a pitch of 50, so segment 1 spans 53..97. The 6 px between
    // neighbours is just visual, as segmentAt divides the full width.
    const float pitch = (float) getWidth() / (float) std::max (items.size(), 1);
    return { 3.0f + (float) index * pitch, 3.0f, std::max (0.0f, pitch - 6.0f),
             std::max (0.0f, (float) getHeight() - 6.0f) };
}

bool Segmented::isSegmentDisabled (int index) const
{
    return has (disabled, index) && disabled[(size_t) index];
}

void Segmented::setHovered (int index)
{
    // Mouse moves arrive in quick succession; this limits repaints and callbacks to real changes
    // of segment.
    if (index == hovered)
        return;
    // Stored before the callback, so a handler that queries this object finds the new index.
    // Leaving the control reports −1.
    hovered = index;
    repaint();
    if (onHover)
        onHover (index);
}

void Segmented::mouseMove (const juce::MouseEvent& e)
{
    setHovered (segmentAt (e.getPosition().x));
}

void Segmented::mouseExit (const juce::MouseEvent&)
{
    setHovered (-1);
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    const int index = segmentAt (e.getPosition().x);
    // Clicking the selected segment again does nothing, so onChange signals a real change.
    if (index < 0 || index == selected || isSegmentDisabled (index))
        return;
    selected = index;
    repaint();
    if (onChange)
        onChange (index);
}

juce::String Segmented::getTooltip()
{
    // A disabled segment without a tip of its own falls back to the general tooltip.
    if (isSegmentDisabled (hovered) && has (disabledTips, hovered) && disabledTips[hovered].isNotEmpty())
        return disabledTips[hovered];
    return tooltip;
}

void Segmented::setTooltip (const juce::String& newTooltip)
{
    tooltip = newTooltip;
}

juce::Colour Segmented::labelColour (int index) const
{
    // Here disabled outranks selected, the reverse of swatchStrength.
    if (isSegmentDisabled (index))
        return Palette::withAlpha (Palette::textDim, 0xb2);
    if (index == selected)
        return juce::Colour (Palette::text);
    return juce::Colour (index == hovered ? Palette::textSoft : Palette::textMuted);
}

void Segmented::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (Palette::well));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 7.0f);
    g.setColour (Palette::withAlpha (Palette::text, 0x18));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 7.0f, 1.0f);

    for (int i = 0; i < items.size(); ++i)
        paintSegment (g, i);
}

void Segmented::paintSegment (juce::Graphics& g, int i)
{
    const auto s = segmentBounds (i);
    paintThumb (g, i, s);
    // The dot takes room from the label, so the label is drawn in the area returned here. The
    // colour is set afterwards because the thumb and the dot both change it.
    const auto labelArea = paintDot (g, i, s);
    g.setColour (labelColour (i));
    // A non-empty subtitle wins over a swatch; the two are not drawn together.
    if (has (subtitles, i) && subtitles[i].isNotEmpty())
        paintTwoLines (g, i, labelArea);
    else if (has (swatches, i))
        paintSwatch (g, i, s, labelArea);
    else
    {
        g.setFont (useFont ? font : labelFont());
        g.drawText (items[i], labelArea, juce::Justification::centred, true);
    }
}

void Segmented::paintThumb (juce::Graphics& g, int i, juce::Rectangle<float> s) const
{
    if (i == selected)
    {
        g.setColour (ColourMath::brighten (juce::Colour (Palette::raised), 0.15f));
        g.fillRoundedRectangle (s, 5.0f);
        g.setColour (Palette::withAlpha (Palette::text, 0x2b));
        g.drawRoundedRectangle (s.getX() + 0.5f, 3.5f, std::max (0.0f, s.getWidth() - 1.0f),
                                std::max (0.0f, s.getHeight() - 1.0f), 5.0f, 1.0f);
    }
    else if (i == hovered && ! isSegmentDisabled (i))
    {
        g.setColour (Palette::withAlpha (Palette::text, 0x0a));
        g.fillRoundedRectangle (s, 5.0f);
    }
}

juce::Rectangle<float> Segmented::paintDot (juce::Graphics& g, int i, juce::Rectangle<float> s) const
{
    // A fully transparent entry stands for no dot, which lets a segment go without one while later
    // ones have theirs.
    if (! has (dots, i) || dots[(size_t) i].getAlpha() == 0)
        return s;

    // The dot and a 7 px gap are centred together with the label.
    const auto colour = dots[(size_t) i];
    const float textWidth = labelFont().getStringWidthFloat (items[i]);
    // For a segment at 53, 44 wide, with 20 px of text, the dot starts at 75 − 17 = 58 and ends at
    // 65. The label area 67..97 centres the text at 72..92, which leaves the 7 px gap.
    const juce::Rectangle<float> dot (s.getX() + s.getWidth() / 2.0f - (textWidth + 14.0f) / 2.0f,
                                      3.0f + s.getHeight() / 2.0f - 3.5f, 7.0f, 7.0f);
    if (i == selected)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x40));
        g.fillEllipse (dot.expanded (3.0f));
    }
    g.setColour (i == selected ? colour : colour.withAlpha ((juce::uint8) 0x73));
    g.fillEllipse (dot);
    return { s.getX() + 14.0f, 3.0f, std::max (0.0f, s.getWidth() - 14.0f), s.getHeight() };
}

void Segmented::paintTwoLines (juce::Graphics& g, int i, juce::Rectangle<float> labelArea) const
{
    // The block is 15 + 5 + 13 = 33 px high, title, gap and subtitle, so half of it lies above the
    // centre.
    const float top = labelArea.getCentreY() - 16.5f;
    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 14.0f, 0.02f));
    g.drawText (items[i], labelArea.withY (top).withHeight (15.0f), juce::Justification::centred, true);

    if (isSegmentDisabled (i))
        g.setColour (Palette::withAlpha (Palette::textDim, 0x99));
    else
        g.setColour (juce::Colour (i == selected ? Palette::textSoft : Palette::textMuted));
    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f));
    g.drawText (subtitles[i], labelArea.withY (top + 20.0f).withHeight (13.0f), juce::Justification::centred, true);
}

void Segmented::paintSwatch (juce::Graphics& g, int i, juce::Rectangle<float> s, juce::Rectangle<float> labelArea) const
{
    const auto swatch = swatches[(size_t) i];
    const auto textColour = labelColour (i);
    if (i == selected)
    {
        g.setColour (swatch.withAlpha ((juce::uint8) 0x29));
        // This glow spans y 4.5..9.5 and the bar 6..8, so both are centred on 7; move them
        // together.
        g.fillRoundedRectangle (s.getX() + 7.0f, 4.5f, std::max (0.0f, s.getWidth() - 14.0f), 5.0f, 2.5f);
    }
    const float strength = swatchStrength (i == selected, isSegmentDisabled (i), i == hovered);
    g.setColour (ColourMath::withAlphaFraction (swatch, strength));
    g.fillRoundedRectangle (s.getX() + 9.0f, 6.0f, std::max (0.0f, s.getWidth() - 18.0f), 2.0f, 1.0f);

    // Set again because the bar has replaced the label colour chosen by paintSegment.
    g.setColour (textColour);
    g.setFont (useFont ? font : labelFont());
    // The box starts 3 px below the segment's top and ends at its bottom, which lowers the text by
    // 1.5 px to make room for the bar.
    g.drawText (items[i], labelArea.withY (6.0f).withHeight (std::max (0.0f, s.getHeight() - 3.0f)),
                juce::Justification::centred, false);
}

} // namespace rev::ui
