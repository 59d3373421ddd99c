/*
 * Lays out six StemRows under a header, hides the rows of parts that are not in play, and turns
 * mouse input in the header into changes of the switch and mix for all rooms. Layout leads:
 * resized() stores the shown parts, the lock and the header and footer rectangles, and painting,
 * hit testing and the timer read that stored state. Each tick compares it with the model and lays
 * out again on a difference. Row clicks travel out through onSelectPart, and the owner has to
 * bring the selection back.
 */
#include "ui/views/parts/StemList.h"

#include "roomengine/ShapedIr.h"
#include "session/StemSource.h"
#include "ui/Model.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/Icon.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
constexpr int partCount = 6;
constexpr int headerHeight = 36;
// Mix change per pixel of drag, where 1.0 is 100%: 20 pixels give 10%, or 2% with the fine step
// used under Shift.
constexpr float mixStep = 0.005f;
constexpr float fineMixStep = 0.001f;
constexpr float mixSnap = 0.02f;
constexpr float wheelStep = 0.1f;

juce::Colour withAlpha (juce::uint32 argb, int alpha)
{
    return Palette::withAlpha (argb, static_cast<juce::uint8> (alpha));
}

/** The accent a sixth of the way to white: the lit switch under the pointer. */
juce::Colour lightened (juce::uint32 argb)
{
    const auto c = juce::Colour (argb);
    const auto lift = [] (juce::uint8 channel) { return static_cast<juce::uint8> (255.0 - (255.0 - channel) * 0.8333); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}
} // namespace

StemList::StemList (Model& m) : model (m)
{
    for (int part = 0; part < partCount; ++part)
    {
        auto& row = rows[static_cast<size_t> (part)];
        row = std::make_unique<StemRow> (model, part);
        // The row only reports the click, and the list passes it on without marking the row as
        // selected. The list owns its rows, so the captured `this` outlives the callback.
        row->onClick = [this] (int clicked)
        {
            if (onSelectPart)
                onSelectPart (clicked);
        };
        addAndMakeVisible (*row);
    }
    rows[0]->setSelected (true);
    startTimer (33);
}

StemList::~StemList()
{
    stopTimer();
}

// Leaves `shown` alone, so that tick() can compare the result with the last layout.
std::array<bool, 6> StemList::computeShownParts()
{
    std::array<bool, 6> parts {};
    const auto source = model.getStatus().source;
    const bool processed = source != nullptr && source->processed;
    if (model.getMode() == Model::modeStudio && (processed || model.wantsProcessPanel()))
    {
        // With nothing processed the test stops at `! processed`, so a null source is not
        // dereferenced and all six parts come up.
        for (size_t i = 0; i < parts.size(); ++i)
            parts[i] = ! processed || source->present[i];
        return parts;
    }
    // Outside that case exactly one part is shown; the clamp keeps an out-of-range kind inside the
    // array.
    parts[static_cast<size_t> (juce::jlimit (0, partCount - 1, model.getTrackKind()))] = true;
    return parts;
}

juce::String StemList::headerTitle() const
{
    return std::count (shown.begin(), shown.end(), true) == 1 ? "Part" : "Parts";
}

juce::String StemList::roomsMixText()
{
    if (! model.getRoomsOn())
        return "Off";
    return juce::String (juce::roundToInt (model.getRoomsMix() * 100.0f)) + "%";
}

// ---------------------------------------------------------------------------------------------------
// Layout

void StemList::resized()
{
    // Refreshed before anything is placed, since the header and the rows depend on it and tick()
    // compares against it.
    shown = computeShownParts();
    locked = partChoiceLocked (model);
    const auto numShown = static_cast<int> (std::count (shown.begin(), shown.end(), true));
    layoutHeader (numShown);

    // A shown row gets a sixth of the free height however many there are, so rows keep their size
    // when parts come and go. At a height of 600, 558 is free and a row gets 93; with one row
    // shown, 465 is left below it. A height of 42 or less gives 0, not a negative size.
    const int free = std::max (getHeight() - 34, 8) - 8;
    const int rowHeight = free / partCount;
    int y = 34;
    int left = free;
    for (int part = 0; part < partCount; ++part)
    {
        auto& row = *rows[static_cast<size_t> (part)];
        if (! shown[static_cast<size_t> (part)])
        {
            row.setVisible (false);
            continue;
        }
        const int height = std::min (rowHeight, left);
        row.setBounds (0, y, getWidth(), height);
        row.setVisible (true);
        // A row whose size stays the same gets no resized() call from JUCE, so its picture is
        // marked here.
        row.markPictureStale();
        y += height;
        left -= height;
    }
    // The hint takes at most 60 pixels of what is left, less 16 for its margins: 44 high when 465
    // is left. With all six rows shown it has no place.
    footerBounds = numShown < partCount
                     ? juce::Rectangle<int> (26, y + 8, std::max (0, getWidth() - 52), std::max (0, std::min (left, 60) - 16))
                     : juce::Rectangle<int>();
}

void StemList::layoutHeader (int numShown)
{
    // Emptied first, because an empty switchBounds is what hasRoomControls() takes as no controls.
    labelBounds = switchBounds = mixBounds = {};
    if (! model.canMixParts() || numShown <= 1)
        return;
    juce::Rectangle<int> span (24, 0, std::max (0, getWidth() - 48), headerHeight);
    mixBounds = span.removeFromRight (40);
    switchBounds = span.removeFromRight (22);
    span.removeFromRight (2);
    labelBounds = span.removeFromRight (64);
}

int StemList::zoneAt (juce::Point<int> position) const
{
    if (! hasRoomControls())
        return none;
    // The enlarged hit areas overlap by 4 pixels where switch and mix meet; the switch is tested
    // first and wins there.
    if (switchBounds.expanded (2).contains (position))
        return roomsSwitch;
    if (mixBounds.expanded (2, 4).contains (position))
        return roomsMix;
    return none;
}

// ---------------------------------------------------------------------------------------------------
// Timer

void StemList::tick()
{
    const auto stamp = model.getChangeStamp();
    std::array<std::shared_ptr<const ShapedIr>, 6> rooms;
    bool changed = stamp != lastStamp;
    for (int part = 0; part < partCount; ++part)
    {
        rooms[static_cast<size_t> (part)] = model.getRoomIr (part);
        // Compares pointers, not contents. lastRooms keeps the previous rooms alive, so a new one
        // can't turn up at an old one's address and pass for unchanged.
        changed = changed || rooms[static_cast<size_t> (part)] != lastRooms[static_cast<size_t> (part)];
    }

    // Comes before the check of the current part, which needs an up-to-date `shown`.
    if (computeShownParts() != shown || partChoiceLocked (model) != locked)
    {
        resized();
        repaint();
    }

    // The request is repeated on each tick until the owner sets a part that is shown. With parts 1
    // and 3 shown and part 4 current, it asks for part 1.
    const auto current = static_cast<size_t> (juce::jlimit (0, partCount - 1, currentPart));
    const auto firstShown = std::find (shown.begin(), shown.end(), true);
    if (! shown[current] && onSelectPart && firstShown != shown.end())
        onSelectPart (static_cast<int> (firstShown - shown.begin()));

    if (changed)
    {
        if (hasRoomControls())
            repaintHeader();
        for (auto& row : rows)
        {
            row->markPictureStale();
            row->repaint();
        }
        lastStamp = stamp;
        lastRooms = std::move (rooms);
    }

    const double playhead = playheadShare();
    for (auto& row : rows)
    {
        row->tickMeter();
        row->showPlayhead (playhead);
    }
}

double StemList::playheadShare()
{
    const auto source = model.getStatus().source;
    // A missing source or a zero rate gives a duration of 0, which no positive position lies
    // below, so the result is -1. At 30 s of 120 s the share is 0.25; a position of exactly 0
    // counts as outside.
    const double duration = source != nullptr && source->sampleRate > 0.0 ? static_cast<double> (source->length) / source->sampleRate : 0.0;
    const double position = model.getPlayheadSeconds();
    return position > 0.0 && position < duration ? position / duration : -1.0;
}

// ---------------------------------------------------------------------------------------------------
// Painting

void StemList::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::panel));
    g.setColour (withAlpha (Palette::text, 0x18));
    g.fillRect (getWidth() - 1, 0, 1, getHeight());

    g.setFont (LookAndFeel::fontFor (FontStyle::expandedSemiBold, 11.0f, 0.06f));
    g.setColour (juce::Colour (Palette::textMuted));
    g.drawText (headerTitle(), juce::Rectangle<int> (26, 0, std::max (0, getWidth() - 52), headerHeight),
                juce::Justification::centredLeft, true);

    if (hasRoomControls())
        paintRoomControls (g);

    if (! footerBounds.isEmpty() && ! partChoiceLocked (model))
    {
        g.setFont (LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f));
        g.setColour (juce::Colour (Palette::textDim));
        g.drawFittedText ("Parts that weren't processed play unchanged. Process again to include them.", footerBounds,
                          juce::Justification::topLeft, 3, 1.0f);
    }
}

void StemList::paintRoomControls (juce::Graphics& g)
{
    const bool on = model.getRoomsOn();
    const float mix = model.getRoomsMix();

    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f));
    g.setColour (juce::Colour (Palette::textMuted));
    g.drawText ("All rooms", labelBounds, juce::Justification::centredRight, false);

    const auto s = switchBounds.toFloat();
    const bool switchHovered = hover == roomsSwitch;
    if (on)
    {
        g.setColour (withAlpha (Palette::text, switchHovered ? 0xb2 : 0x80));
        g.drawRoundedRectangle ({ s.getX() + (s.getWidth() - 21.0f) / 2.0f + 0.5f, s.getY() + (s.getHeight() - 21.0f) / 2.0f + 0.5f, 20.0f, 20.0f },
                                4.0f, 1.0f);
    }
    const auto iconColour = on ? (switchHovered ? lightened (Palette::accent) : juce::Colour (Palette::accent))
                               : juce::Colour (switchHovered ? Palette::textSoft : Palette::textDim);
    paintIcon (g, Icon::power, iconColour,
               { s.getX() + (s.getWidth() - 13.0f) / 2.0f, s.getY() + (s.getHeight() - 13.0f) / 2.0f, 13.0f, 13.0f }, 1.4f);

    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 12.0f, 0.0f));
    if (on)
        g.setColour (juce::Colour (dragging ? Palette::accent
                                   : std::abs (mix - 1.0f) > 0.004f ? Palette::text
                                   : hover == roomsMix ? Palette::text
                                                       : Palette::textMuted));
    else
        g.setColour (juce::Colour (Palette::textDim));
    g.drawText (roomsMixText(), mixBounds, juce::Justification::centredRight, false);
}

void StemList::repaintHeader()
{
    repaint (0, 0, getWidth(), std::min (getHeight(), headerHeight));
}

// ---------------------------------------------------------------------------------------------------
// Mouse

void StemList::mouseMove (const juce::MouseEvent& e)
{
    const int zone = zoneAt (e.getPosition());
    if (zone != hover)
    {
        hover = zone;
        repaintHeader();
    }
    setMouseCursor (zone == roomsSwitch ? juce::MouseCursor::PointingHandCursor
                    : zone == roomsMix  ? juce::MouseCursor::UpDownResizeCursor
                                        : juce::MouseCursor::NormalCursor);
    if (zone == roomsSwitch)
        setTooltip (model.getRoomsOn() ? "Every part's new room is on. Click to turn them all off."
                                       : "Every part's new room is off. Click to turn them back on.");
    else if (zone == roomsMix)
        setTooltip ("Every part's Mix together: 100% plays each as set. Drag up or down; double-click for 100%.");
    else
        setTooltip ({});
}

void StemList::mouseExit (const juce::MouseEvent&)
{
    if (hover == none)
        return;
    hover = none;
    repaintHeader();
}

void StemList::mouseDown (const juce::MouseEvent& e)
{
    const int zone = zoneAt (e.getPosition());
    if (zone == roomsSwitch)
    {
        model.setRoomsOn (! model.getRoomsOn());
        repaint();
    }
    else if (zone == roomsMix && model.getRoomsOn())
    {
        // With the rooms off, no gesture is opened and the mix can't be dragged. `dragging`
        // records that one is open, which mouseDrag() and mouseUp() rely on.
        dragging = true;
        dragStart = model.getRoomsMix();
        model.beginRoomsMixGesture();
    }
}

void StemList::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Right and up both raise the value, reckoned from the start of the drag and not from the last
    // event. From 0.90, 23 pixels up give 1.015, which snaps to 1.0; with Shift the same move
    // gives 0.923.
    const int steps = juce::roundToInt (e.getDistanceFromDragStartX()) - juce::roundToInt (e.getDistanceFromDragStartY());
    const bool fine = e.mods.isShiftDown();
    auto value = juce::jlimit (0.0f, 2.0f, dragStart + static_cast<float> (steps) * (fine ? fineMixStep : mixStep));
    if (! fine && std::abs (value - 1.0f) <= mixSnap)
        value = 1.0f;
    model.setRoomsMix (value);
    repaintHeader();
}

void StemList::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    model.endRoomsMixGesture();
    repaint();
}

void StemList::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (zoneAt (e.getPosition()) != roomsMix)
        return;
    // JUCE sends a double-click after the mouseUp() of its second press, so a gesture opened by
    // that press is closed by now. The reset works with the rooms off too.
    model.beginRoomsMixGesture();
    model.setRoomsMix (1.0f);
    model.endRoomsMixGesture();
    repaint();
}

void StemList::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (zoneAt (e.getPosition()) != roomsMix || ! model.getRoomsOn())
        return;
    // A wheel event has no release to wait for, so it forms a whole gesture of its own. A summed
    // delta of 0.5 moves the mix by 5%.
    model.beginRoomsMixGesture();
    model.setRoomsMix (juce::jlimit (0.0f, 2.0f, model.getRoomsMix() + (wheel.deltaX + wheel.deltaY) * wheelStep));
    model.endRoomsMixGesture();
    repaintHeader();
}

} // namespace rev::ui
