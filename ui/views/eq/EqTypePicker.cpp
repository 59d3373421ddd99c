/*
 * Shows the band types as rows, with slope chips for the two cut types and, for an existing band,
 * toggle and delete buttons. The constructor turns all of these into one list of ids and bounds,
 * which painting, hover and clicks then share, so what is drawn is also what can be hit. A click
 * closes the enclosing box and passes the choice to the matching callback; the picker itself
 * changes no band.
 */
#include "ui/views/eq/EqTypePicker.h"

#include "rooms/EqModel.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/eq/EqTypeGlyph.h"
#include "ui/widgets/Icon.h"

#include <algorithm>

namespace rev::ui
{
namespace
{
constexpr juce::uint32 kText = 0xfff2ede5;
constexpr juce::uint32 kSoftText = 0xffc4bdb2;
constexpr juce::uint32 kDimText = 0xff9d968b;
constexpr juce::uint32 kAccent = 0xfff0a65e;
constexpr juce::uint32 kDanger = 0xffe0705e;
constexpr juce::uint32 kTile = 0xff0f0e0c;
// In dB per octave. A chip's id is kSlopeIdBase plus its slope, so even the largest value must
// keep that id below kToggleId.
constexpr int kSlopes[] = { 12, 24, 48 };

// Decides whether slope chips appear; bandCut does not count and gets none.
bool isCut (EqType type)
{
    return type == EqType::lowCut || type == EqType::highCut;
}

juce::Font smallFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

void outline (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (Palette::withAlpha (kText, 0x18));
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
}
} // namespace

int EqTypePicker::rowHeightFor (int topLevelHeight, bool existing, EqType type)
{
    if (topLevelHeight < 37)
        return 34;
    // 106 is the 24 px heading, the 40 px button section, the 6 px bottom edge and 36 px kept free
    // outside the picker. Adding a band gives back the 40, and a cut takes 38 for its chips. An
    // existing low cut at height 300 leaves 156, so 26 px rows and a picker 264 high. With less
    // room the rows stay at 26 and the picker outgrows that allowance.
    const int free = topLevelHeight - 106 + (existing ? 0 : 40) - (isCut (type) ? 38 : 0);
    return free >= 156 ? std::min (free / 6, 34) : 26;
}

EqTypePicker::EqTypePicker (EqType bandType, int bandSlope, bool bandOn, bool bandExisting, int topLevelHeight)
    : type (bandType), slope (bandSlope), on (bandOn), existing (bandExisting)
{
    const int d = rowHeightFor (topLevelHeight, existing, type);
    for (int i = 0; i < kEqTypeCount; ++i)
        rows.push_back ({ i, { 6, 24 + i * d, 220, d } });
    // This 6 and the one in rowHeightFor stand for the number of type rows and must match
    // kEqTypeCount, or the sections below would overlap the rows or leave a gap.
    int bottom = 6 * d + 24;

    if (isCut (type))
    {
        slopeSection = { 6, 6 * d + 32, 220, 30 };
        // Chips start at x 6, 80 and 154, with 4 px between them.
        for (int i = 0; i < 3; ++i)
            rows.push_back ({ kSlopeIdBase + kSlopes[i], { 6 + 74 * i, 6 * d + 34, 70, 26 } });
        bottom += 38;
    }
    if (existing)
    {
        buttonSection = { 6, bottom + 10, 220, 30 };
        rows.push_back ({ kToggleId, { 6, bottom + 12, 107, 26 } });
        rows.push_back ({ kDeleteId, { 119, bottom + 12, 107, 26 } });
        bottom += 40;
    }
    setSize (kWidth, bottom + 6);
}

int EqTypePicker::rowAt (juce::Point<int> at) const
{
    // Returns the row's id, not its index in rows; hoverRow holds the same kind of value.
    const auto hit = std::find_if (rows.begin(), rows.end(), [at] (const Row& row) { return row.bounds.contains (at); });
    return hit == rows.end() ? -1 : hit->id;
}

void EqTypePicker::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (row != hoverRow)
    {
        hoverRow = row;
        repaint();
    }
}

void EqTypePicker::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

void EqTypePicker::mouseUp (const juce::MouseEvent& e)
{
    // The place of the release decides, wherever the press began. A release on the heading or in a
    // gap leaves the popup open.
    const int id = rowAt (e.getPosition());
    if (id < 0)
        return;
    // The box deletes this picker once it closes: keep what the choice needs before dismissing it.
    const auto chooseType = onType;
    const auto chooseSlope = onSlope;
    const auto toggle = onToggle;
    const auto remove = onDelete;
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();

    // The id ranges tell the kinds apart: types from 0, then slopes above kSlopeIdBase, then the
    // two buttons. paint also relies on this order, with kDeleteId above kToggleId.
    if (id < kEqTypeCount)
    {
        if (chooseType)
            chooseType (static_cast<EqType> (id));
    }
    else if (id > kSlopeIdBase && id < kToggleId)
    {
        if (chooseSlope)
            chooseSlope (id - kSlopeIdBase);
    }
    else if (id == kToggleId)
    {
        if (toggle)
            toggle();
    }
    else if (id == kDeleteId && remove)
        remove();
}

void EqTypePicker::paint (juce::Graphics& g)
{
    g.setFont (LookAndFeel::fontFor (FontStyle::expandedSemiBold, 11.0f, 0.06f));
    g.setColour (juce::Colour (kDimText));
    g.drawText (existing ? "Band type" : "Add a band", juce::Rectangle<int> (14, 6, 232, 16), juce::Justification::centredLeft, false);

    for (const auto& row : rows)
    {
        if (row.id < kEqTypeCount)
            paintTypeRow (g, row);
        else if (row.id < kToggleId)
            paintSlopeChip (g, row);
        else
            paintButton (g, row);
    }

    g.setColour (Palette::withAlpha (kText, 0x18));
    // A section left empty by the constructor gets no separator line.
    for (const auto& section : { slopeSection, buttonSection })
        if (! section.isEmpty())
            g.fillRect (10, section.getY() - 5, 212, 1);
}

void EqTypePicker::paintTypeRow (juce::Graphics& g, const Row& row) const
{
    const auto r = row.bounds.toFloat();
    // When a band is being added no type is marked, although type still decides whether there are
    // chips.
    const bool current = existing && row.id == static_cast<int> (type);
    const bool hovered = row.id == hoverRow;
    const bool lit = current || hovered;
    if (current)
    {
        g.setColour (Palette::withAlpha (kText, 0x14));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (juce::Colour (kAccent));
        // The bar keeps 7 px clear above and below: 20 px high in a 34 px row, 12 in a 26 px one.
        const float barHeight = r.getHeight() - 14.0f;
        g.fillRoundedRectangle (r.getX() + 1.75f, r.getCentreY() - barHeight / 2.0f, 2.5f, barHeight, 1.25f);
    }
    else if (hovered)
    {
        g.setColour (Palette::withAlpha (kText, 0x0d));
        g.fillRoundedRectangle (r, 6.0f);
    }

    // At 22 px the tile still fits the lowest row height, 26, with 2 px to spare on either side.
    const juce::Rectangle<float> tile (r.getX() + 12.0f, r.getCentreY() - 11.0f, 40.0f, 22.0f);
    g.setColour (juce::Colour (kTile));
    g.fillRoundedRectangle (tile, 4.0f);
    drawEqTypeGlyph (g, static_cast<EqType> (row.id), juce::Colour (lit ? kAccent : kSoftText),
                     { tile.getX() + 5.0f, tile.getY() + 4.0f, 30.0f, 14.0f }, 1.5f);

    g.setFont (LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f));
    g.setColour (juce::Colour (lit ? kText : kSoftText));
    g.drawText (eq::bandTypeName (row.id), r.withLeft (r.getX() + 62.0f), juce::Justification::centredLeft, false);
}

void EqTypePicker::paintSlopeChip (juce::Graphics& g, const Row& row) const
{
    const auto r = row.bounds.toFloat();
    // Marked when adding a band too, unlike the type rows; a slope outside kSlopes marks no chip.
    const bool current = row.id == kSlopeIdBase + slope;
    if (current || row.id == hoverRow)
    {
        g.setColour (Palette::withAlpha (kText, current ? 0x1c : 0x0d));
        g.fillRoundedRectangle (r, 4.0f);
    }
    g.setColour (Palette::withAlpha (kText, current ? 0x2b : 0x18));
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
    g.setFont (smallFont());
    g.setColour (juce::Colour (current ? kText : kSoftText));
    g.drawText (juce::String (row.id - kSlopeIdBase) + " dB/oct", r, juce::Justification::centred, false);
}

void EqTypePicker::paintButton (juce::Graphics& g, const Row& row) const
{
    const auto r = row.bounds.toFloat();
    const bool isDelete = row.id == kDeleteId;
    const bool hovered = row.id == hoverRow;
    if (hovered)
    {
        g.setColour (isDelete ? Palette::withAlpha (kDanger, 0x1f) : Palette::withAlpha (kText, 0x0f));
        g.fillRoundedRectangle (r, 4.0f);
    }
    outline (g, r);

    // The label names what a click will do, while the power icon's colour shows the present state.
    const juce::String label = isDelete ? "Delete" : on ? "Bypass" : "Turn on";
    const auto font = smallFont();
    const float labelWidth = font.getStringWidthFloat (label);
    // Centres icon and label as one group: 14 px icon, 6 px gap, then the text. In the button at x
    // 6, 107 wide, a 40 px label puts the icon at 29.5 and the text at 49.5.
    const float left = r.getCentreX() - (labelWidth + 20.0f) / 2.0f;
    const juce::Rectangle<float> iconBox (left, r.getCentreY() - 7.0f, 14.0f, 14.0f);
    const juce::uint32 iconColour = isDelete ? (hovered ? kDanger : kDimText) : (on ? kAccent : kDimText);
    paintIcon (g, isDelete ? Icon::trash : Icon::power, juce::Colour (iconColour), iconBox, 1.3f);

    g.setFont (font);
    g.setColour (juce::Colour (isDelete && hovered ? kDanger : kSoftText));
    g.drawText (label, juce::Rectangle<float> (left + 20.0f, r.getY(), labelWidth + 1.0f, r.getHeight()),
                juce::Justification::centredLeft, false);
}

} // namespace rev::ui
