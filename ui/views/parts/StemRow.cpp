/*
 * Draws one part as a card with its name, mute and solo buttons, room, wave picture, level and
 * meter, and edits the part's values. Scene values are read while painting, so a repaint is enough
 * to show a change; the picture is cached instead, and the next paint rebuilds it once it is
 * marked stale. The owner drives the moving parts through tickMeter() and showPlayhead(), which
 * repaint just the areas concerned. A level drag runs from mouseDown() through mouseDrag() to
 * mouseUp() as a single gesture. The scene may be missing, and the methods check for that.
 */
#include "ui/views/parts/StemRow.h"

#include "processor/ParamText.h"
#include "processor/UndoHistory.h"
#include "rooms/IrLibrary.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "scene/StemKey.h"
#include "session/StemSource.h"
#include "ui/EditWithUndo.h"
#include "ui/Model.h"
#include "ui/look/DecayCurve.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/track/WaveSummary.h"

#include <cmath>

namespace rev::ui
{
namespace
{
// Level change per pixel of drag: 50 pixels give 6, or 1 with the fine step used under Shift.
constexpr float levelStepDb = 0.12f;
constexpr float fineLevelStepDb = 0.02f;
// Per tick, about 1.3 dB: a full meter takes 46 ticks to drop below the floor, some 1.5 seconds at
// 33 ms a tick.
constexpr float meterFall = 0.86f;
constexpr float meterFloor = 0.001f;  // -60 dB, the bottom of the meter's scale
constexpr float meterMove = 0.002f;   // of the meter's height
constexpr float silencedOpacity = 0.35f;

juce::Colour withAlpha (juce::uint32 argb, int alpha)
{
    return Palette::withAlpha (argb, static_cast<juce::uint8> (alpha));
}

/** `from` moved towards `to` by `amount` (0..1), channel by channel. */
juce::Colour towards (juce::uint32 from, juce::uint32 to, float amount)
{
    return juce::Colour (from).interpolatedWith (juce::Colour (to), amount);
}

/** The meter's height share of a linear peak: −60..0 dB onto 0..1. */
float meterShare (float value)
{
    // Catches zero before the logarithm. A peak of 0.1 is -20 dB and gives 0.667; 0.001 gives 0.
    if (value <= 0.0f)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (std::max (20.0f * std::log10 (value), -60.0f) + 60.0f) / 60.0f);
}

/** A meter value one tick later: fallen, or the newest peak when that is louder; at rest (0) below
    the meter's floor. */
float meterStep (float shown, float peak)
{
    // Going to exactly 0 below the floor gives the meter a clear state of rest, which meterMoved()
    // tests for; multiplying alone would keep producing ever smaller values.
    const float value = std::max (shown * meterFall, peak);
    return value < meterFloor ? 0.0f : value;
}

/** The meter draws `to` visibly apart from `from`: coming to rest or waking, or moving by more than
    meterMove of its height. Measured on the drawn scale: in linear terms a quiet value falls by too
    little per tick to count. */
bool meterMoved (float from, float to)
{
    return (from == 0.0f) != (to == 0.0f) || std::abs (meterShare (to) - meterShare (from)) > meterMove;
}

/** The source when it holds processed parts, else null. */
std::shared_ptr<const StemSource> processedSource (Model& model)
{
    auto source = model.getStatus().source;
    // The returned pointer shares ownership, so the caller's source stays alive even if the model
    // moves on to another.
    return source != nullptr && source->processed ? source : nullptr;
}

/** One of the four closed outlines of the picture: from (0, mid) through a point per column to
    (width, mid). `side` is −1 above the middle, +1 below. */
juce::Path outline (const std::vector<float>& heights, float width, float mid, float columnWidth, float side)
{
    juce::Path path;
    path.startNewSubPath (0.0f, mid);
    // Each point sits in the middle of its column: with columns 10 wide, column 3 is at x 35. A
    // height of 1 reaches the edge of the image.
    for (size_t i = 0; i < heights.size(); ++i)
        path.lineTo ((static_cast<float> (i) + 0.5f) * columnWidth, mid + side * heights[i] * mid);
    path.lineTo (width, mid);
    path.closeSubPath();
    return path;
}
} // namespace

void drawWaveSummary (juce::Image& image, const WaveSummary& summary)
{
    image.clear (image.getBounds());
    const auto columns = summary.dry.size();
    if (columns == 0)
        return;
    const auto width = static_cast<float> (image.getWidth());
    const auto mid = static_cast<float> (image.getHeight()) / 2.0f;
    const auto columnWidth = width / static_cast<float> (columns);
    std::vector<float> outer (columns), inner (columns);
    for (size_t i = 0; i < columns; ++i)
    {
        // The fourth root lifts quiet passages: a sixteenth of the peak comes out as 0.5. Negative
        // input is raised to 0 first, as its root would not be a number.
        const auto dry = std::pow (std::max (summary.dry[i], 0.0) / summary.peak, 0.25);
        const auto room = std::pow (std::max (summary.mixedOriginalRoom[i] + summary.newRoom[i], 0.0) / summary.peak, 0.25);
        // The dry signal fills at most 0.72 of the half height, and the room is stacked on it.
        // With dry at 0.5 and room at 0.25, inner is 0.36 and outer 0.485; both at 1 would give
        // 1.22, which is cut to 1.
        inner[i] = static_cast<float> (0.72 * std::min (1.0, dry));
        outer[i] = static_cast<float> (juce::jlimit (0.0, 1.0, 0.5 * std::min (1.0, room) + 0.72 * std::min (1.0, dry)));
    }
    juce::Graphics g (image);
    const auto roomColour = withAlpha (Palette::accent, 0x80);
    const auto dryColour = withAlpha (Palette::cream, 0xad);
    // The room goes first and the dry shape on top of it. The outer outline is nowhere lower than
    // the inner one, so the room shows as a rim around the dry shape.
    for (const float side : { -1.0f, 1.0f })
    {
        g.setColour (roomColour);
        g.fillPath (outline (outer, width, mid, columnWidth, side));
        g.setColour (dryColour);
        g.fillPath (outline (inner, width, mid, columnWidth, side));
    }
}

StemRow::StemRow (Model& m, int p) : model (m), part (p)
{
}

void StemRow::setSelected (bool isSelected)
{
    if (selected == isSelected)
        return;
    selected = isSelected;
    repaint();
}

float StemRow::partValue (int row)
{
    auto* scene = model.getScene();
    return scene != nullptr ? scene->values[static_cast<size_t> (part)][static_cast<size_t> (row)].load() : 0.0f;
}

bool StemRow::isSilenced()
{
    auto* scene = model.getScene();
    if (scene == nullptr)
        return false;
    // Mute wins over solo: a part with both on is silent.
    if (partSwitch (PartRow::mute))
        return true;
    bool anySolo = false;
    // Looks at every part, with a visible row or not, since a solo on one silences each part that
    // has no solo itself.
    for (int k = 0; k < kStemCount; ++k)
        anySolo = anySolo || isSwitchOn (scene->values[static_cast<size_t> (k)][PartRow::solo].load());
    return anySolo && ! partSwitch (PartRow::solo);
}

bool StemRow::isDone()
{
    const auto source = processedSource (model);
    // Before processing no part can be missing, so this one counts as done and its name isn't
    // dimmed.
    return source == nullptr || source->present[static_cast<size_t> (part)];
}

juce::String StemRow::displayName()
{
    return partChoiceLocked (model) ? juce::String ("Track") : juce::String (kStemKeys[static_cast<size_t> (part)].displayName);
}

StemRow::RoomLine StemRow::roomLine()
{
    RoomLine line;
    auto* scene = model.getScene();
    // A missing scene and a room that isn't found end in the same branch, where only the name is
    // filled in; paintRoomLine() tests line.room for null and then draws the name alone.
    const IrInfo* entry = scene != nullptr ? IrLibrary::instance().find (scene->roomId (part)) : nullptr;
    if (entry == nullptr)
    {
        const auto source = processedSource (model);
        line.name = source == nullptr ? "Not processed yet"
                  : source->present[static_cast<size_t> (part)] ? "No new room"
                                                                 : "Not in this song";
        return line;
    }
    const bool silenced = isSilenced();
    line.room = entry;
    // Off either by the part's own switch or by the switch for all rooms. A part that is merely
    // silenced keeps its percentage and loses only the accent colour and the emphasis.
    line.roomOff = ! partSwitch (PartRow::roomOn) || ! scene->roomsOn.load();
    line.curveColour = silenced || line.roomOff ? Palette::textMuted : Palette::accent;
    line.strength = line.roomOff ? 0.5f : 0.95f;
    line.emphasis = silenced || line.roomOff ? 0.0f : 1.0f;
    line.name = entry->name;
    line.value = line.roomOff ? juce::String ("Off") : juce::String (juce::roundToInt (partValue (PartRow::mix))) + "%";
    return line;
}

juce::Rectangle<int> StemRow::meterStrip() const
{
    const int width = std::min (getWidth(), 18);
    return { getWidth() - width, 0, width, getHeight() };
}

void StemRow::tickMeter()
{
    const float bar = meterStep (meterBar, model.takePartLevel (part, 0));
    const float marker = meterStep (meterMarker, model.takePartLevel (part, 2));
    // meterBar and meterMarker hold what was last drawn and change only along with a repaint, so a
    // series of small moves can't slip by unseen one tick at a time.
    if (meterMoved (meterBar, bar) || meterMoved (meterMarker, marker))
    {
        meterBar = bar;
        meterMarker = marker;
        repaint (meterStrip());
    }
}

juce::Rectangle<float> StemRow::playheadLine (double share) const
{
    const auto area = pictureBounds.toFloat();
    // Reaches 2 pixels beyond the picture above and below, like the well behind it. With the
    // picture at x 18 and 184 wide, a share of 0.25 gives x 64.
    return { area.getX() + area.getWidth() * static_cast<float> (share), area.getY() - 2.0f, 1.0f, area.getHeight() + 4.0f };
}

juce::Rectangle<int> StemRow::playheadArea (double share) const
{
    // Rounded outwards with a pixel to spare on either side, as the line lies at fractional
    // positions and its soft edges must be erased too.
    return playheadLine (share).getSmallestIntegerContainer().expanded (1, 0);
}

void StemRow::showPlayhead (double share)
{
    const bool shown = playheadShare >= 0.0, showing = share >= 0.0;
    // A negative share means no line. A visible line is redrawn once it is a quarter pixel from
    // where it was last drawn: with 184 pixels for a two-minute source, a 33 ms tick moves it by
    // 0.05, so about every fifth tick repaints.
    if (shown == showing && (! showing || std::abs (share - playheadShare) * pictureBounds.getWidth() < 0.25))
        return;
    // The old place has to be marked before playheadShare is overwritten, as its area is derived
    // from that value.
    if (shown)
        repaint (playheadArea (playheadShare));
    playheadShare = share;
    if (showing)
        repaint (playheadArea (share));
}

void StemRow::resized()
{
    // Widths are handed out from the right, each capped by what is left, so a very narrow row
    // gives zero widths and not negative ones. At a width of 300, solo spans x 252 to 276, mute
    // 222 to 246, the name 18 to 222, the level 212 to 276 and the picture 18 to 202.
    const int b = std::max (getWidth() - 36, 6);
    const int c = b - 6;
    const int soloWidth = std::min (c, 24);
    soloBounds = { b + 12 - soloWidth, 12, soloWidth, 20 };
    const int r = c - soloWidth;
    const int r2 = r - std::min (r, 6);
    const int muteWidth = std::min (r2, 24);
    muteBounds = { r2 - muteWidth + 18, 12, muteWidth, 20 };
    nameBounds = { 18, 12, r2 - muteWidth, 20 };
    line2Bounds = { 18, 38, c, 18 };
    const int levelWidth = std::min (c, 64);
    levelBounds = { b + 12 - levelWidth, 62, levelWidth, 16 };
    pictureBounds = { 18, 62, (c - levelWidth) - std::min (c - levelWidth, 10), 16 };
    pictureStale = true;
}

int StemRow::zoneAt (juce::Point<int> position) const
{
    if (muteBounds.expanded (2).contains (position))
        return mute;
    if (soloBounds.expanded (2).contains (position))
        return solo;
    if (levelBounds.expanded (2, 4).contains (position))
        return level;
    return none;
}

// ---------------------------------------------------------------------------------------------------
// Painting

void StemRow::paint (juce::Graphics& g)
{
    paintCard (g);
    g.setFont (LookAndFeel::fontFor (FontStyle::expandedSemiBold, 13.5f, 0.02f));
    g.setColour (juce::Colour (! isDone() ? Palette::textDim : isSilenced() ? Palette::textMuted : Palette::text));
    g.drawText (displayName(), nameBounds, juce::Justification::centredLeft, true);
    paintButtons (g);
    paintRoomLine (g);
    paintPicture (g);
    paintLevel (g);
    paintMeter (g);
}

void StemRow::paintCard (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    g.setColour (selected ? juce::Colour (Palette::raised) : towards (Palette::panel, Palette::raised, hovered ? 0.75f : 0.45f));
    g.fillRoundedRectangle ({ 8.0f, 3.0f, w - 16.0f, h - 6.0f }, 6.0f);
    g.setColour (withAlpha (Palette::text, selected ? 0x2b : hovered ? 0x22 : 0x18));
    g.drawRoundedRectangle ({ 8.5f, 3.5f, w - 17.0f, h - 7.0f }, 6.0f, 1.0f);
    if (selected)
    {
        g.setColour (juce::Colour (Palette::accent));
        g.fillRoundedRectangle ({ 8.25f, 15.0f, 2.5f, h - 30.0f }, 1.25f);
    }
}

void StemRow::paintButtons (juce::Graphics& g)
{
    const bool withScene = model.getScene() != nullptr;
    const auto button = [&g] (juce::Rectangle<int> area, const char* letter, bool on, bool hovered)
    {
        const juce::Rectangle<float> shape (area.getX() + 0.5f, area.getY() + 0.5f,
                                            std::max (0.0f, area.getWidth() - 1.0f), std::max (0.0f, area.getHeight() - 1.0f));
        if (on || hovered)
        {
            g.setColour (withAlpha (Palette::text, on ? 0xd9 : 0x14));
            g.fillRoundedRectangle (shape, 4.0f);
        }
        if (! on)
        {
            g.setColour (withAlpha (Palette::text, 0x18));
            g.drawRoundedRectangle (shape, 4.0f, 1.0f);
        }
        g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 11.0f, 0.0f));
        g.setColour (juce::Colour (on ? Palette::window : hovered ? Palette::text : Palette::textMuted));
        g.drawText (letter, area, juce::Justification::centred, false);
    };
    button (muteBounds, "M", withScene && partSwitch (PartRow::mute), hoverZone == mute);
    button (soloBounds, "S", withScene && partSwitch (PartRow::solo), hoverZone == solo);
}

void StemRow::paintRoomLine (juce::Graphics& g)
{
    const auto line = roomLine();
    const auto area = line2Bounds;
    if (line.room == nullptr)
    {
        g.setFont (LookAndFeel::fontFor (FontStyle::regular, 14.0f, 0.0f));
        g.setColour (juce::Colour (Palette::textMuted));
        g.drawText (line.name, area, juce::Justification::centredLeft, true);
        return;
    }
    const int curveWidth = std::min (area.getWidth(), 44);
    const int gap = std::min (area.getWidth() - curveWidth, 10);
    paintDecayCurve (g, line.room->envelope.data(), juce::Colour (line.curveColour), line.room->length,
                     juce::Rectangle<int> (area.getX(), area.getY() + 3, curveWidth, std::max (0, area.getHeight() - 6)).toFloat(),
                     line.strength, line.emphasis);
    const auto valueFont = LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
    // Measured so that the name can stop 8 pixels short of the value; the name is cut with an
    // ellipsis, the value isn't. Of 258 pixels the curve takes 44 and the gap 10, so a value 32
    // wide leaves 164 for the name.
    const int valueWidth = static_cast<int> (valueFont.getStringWidthFloat (line.value) + 4.0f);
    const int textX = area.getX() + curveWidth + gap;
    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 14.0f, 0.0f));
    g.setColour (juce::Colour (line.roomOff ? Palette::textMuted : Palette::textSoft));
    g.drawText (line.name, juce::Rectangle<int> (textX, area.getY(), std::max (0, area.getWidth() - curveWidth - gap - valueWidth - 8), area.getHeight()),
                juce::Justification::centredLeft, true);
    g.setFont (valueFont);
    g.setColour (juce::Colour (Palette::textMuted));
    g.drawText (line.value, juce::Rectangle<int> (textX, area.getY(), area.getWidth() - curveWidth - gap, area.getHeight()),
                juce::Justification::centredRight, false);
}

void StemRow::rebuildPicture (float scale)
{
    // Noted before the early return, so a part without a picture isn't tried again on each paint.
    // The emptied image makes paintPicture() draw the well without a wave.
    pictureStale = false;
    pictureScale = scale;
    picture = {};
    const auto source = processedSource (model);
    if (pictureBounds.isEmpty() || source == nullptr || ! source->present[static_cast<size_t> (part)])
        return;
    // At scale 2, bounds of 184 by 16 give 368 by 32 pixels and 184 columns, one for every two
    // pixels. The minimums keep a tiny row from asking for an empty image.
    const int width = std::max (static_cast<int> (std::ceil (pictureBounds.getWidth() * scale)), 4);
    const int height = std::max (static_cast<int> (std::ceil (pictureBounds.getHeight() * scale)), 4);
    picture = juce::Image (juce::Image::ARGB, width, height, true);
    const WaveSummary summary (*source, model.getScene(), model, std::max (width / 2, 8), part);
    drawWaveSummary (picture, summary);
}

void StemRow::paintPicture (juce::Graphics& g)
{
    // The picture is made for the pixels it lands on; a move to a screen of another density needs a new one.
    const auto scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (pictureStale || std::abs (scale - pictureScale) > 0.01f)
        rebuildPicture (scale);
    const auto area = pictureBounds.toFloat();
    g.setColour (juce::Colour (Palette::well));
    g.fillRoundedRectangle ({ area.getX(), area.getY() - 2.0f, std::max (0.0f, area.getWidth()), std::max (0.0f, area.getHeight() + 4.0f) }, 3.0f);
    if (picture.isValid())
    {
        // Fading is applied while drawing and isn't baked into the cached image. The opacity is
        // put back for whatever is drawn next.
        g.setOpacity (isSilenced() ? silencedOpacity : 1.0f);
        g.drawImage (picture, area, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
    }
    if (playheadShare >= 0.0)
    {
        g.setColour (withAlpha (Palette::text, 0x73));
        g.fillRect (playheadLine (playheadShare));
    }
}

void StemRow::paintLevel (juce::Graphics& g)
{
    if (model.getScene() == nullptr)
        return;
    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 13.0f, 0.0f));
    g.setColour (juce::Colour (dragging ? Palette::accent : hoverZone == level ? Palette::text : Palette::textSoft));
    g.drawText (formatParamValue (PartRow::level, partValue (PartRow::level)), levelBounds, juce::Justification::centredRight, false);
}

void StemRow::paintMeter (juce::Graphics& g)
{
    if (meterBar < meterFloor && meterMarker < meterFloor)
        return;
    // The meter has to stay inside meterStrip(), the last 18 pixels of the row, as tickMeter()
    // repaints nothing else.
    const auto x = static_cast<float> (getWidth()) - 14.5f;
    const auto hh = static_cast<float> (getHeight()) - 30.0f;
    g.setColour (juce::Colour (Palette::well));
    g.fillRoundedRectangle ({ x, 15.0f, 3.0f, hh }, 1.5f);
    // The bar grows from the bottom. In a row 93 high the track is 63, and a peak of 0.1 fills 42
    // of it, from y 36 down to 78.
    const auto bar = meterShare (meterBar) * hh;
    g.setColour (withAlpha (Palette::cream, 0xcc));
    g.fillRoundedRectangle ({ x, 15.0f + hh - bar, 3.0f, bar }, 1.5f);
    const auto marker = meterShare (meterMarker) * hh;
    g.setColour (juce::Colour (Palette::accent));
    // Limited to its own height, so that a marker near the bottom doesn't hang below the track.
    g.fillRoundedRectangle ({ x, 15.0f + hh - marker, 3.0f, std::min (marker, 2.5f) }, 1.0f);
}

// ---------------------------------------------------------------------------------------------------
// Mouse

void StemRow::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void StemRow::mouseMove (const juce::MouseEvent& e)
{
    if (! hovered)
        mouseEnter (e);
    const int zone = zoneAt (e.getPosition());
    if (zone != hoverZone)
    {
        hoverZone = zone;
        repaint();
        setTooltip (zone == mute ? "Mute (Alt-click: every part)" : zone == solo ? "Solo (Alt-click: every part)" : "");
    }
    setMouseCursor (zone == level ? juce::MouseCursor::UpDownResizeCursor
                    : zone == none ? juce::MouseCursor::NormalCursor
                                   : juce::MouseCursor::PointingHandCursor);
}

void StemRow::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    hoverZone = none;
    repaint();
}

void StemRow::mouseDown (const juce::MouseEvent& e)
{
    // The zone of the press holds for the whole drag, so the pointer may leave the level while
    // dragging it.
    pressZone = zoneAt (e.getPosition());
    // Reported wherever the row is pressed, buttons included, and ahead of the scene test, so a
    // part can be chosen without a scene.
    if (onClick)
        onClick (part);
    if (model.getScene() == nullptr)
        return;
    // Only the starting value is kept here. The gesture waits for the first mouseDrag(), so a
    // plain click opens neither a gesture nor an undo step.
    if (pressZone == level)
        dragStartLevel = partValue (PartRow::level);
    else if (pressZone == mute || pressZone == solo)
        toggle (pressZone == mute ? PartRow::mute : PartRow::solo, e.mods.isAltDown());
}

void StemRow::toggle (int row, bool allParts)
{
    // The pressed part decides for all: Alt-clicking one that is on turns every part off, whatever
    // the others were. This needs a scene, which mouseDown() has checked.
    const float value = partSwitch (row) ? 0.0f : 1.0f;
    if (! allParts)
    {
        setPartParamWithUndo (model, part, row, value);
        repaint();
        return;
    }
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    // One begin and one record bracket the whole loop under a single label. Without a history the
    // values are still set.
    if (history != nullptr)
        history->begin (*scene, row == PartRow::mute ? "Mute all" : "Solo all", false);
    for (int k = 0; k < kStemCount; ++k)
        setPartParamWithUndo (model, k, row, value);
    if (history != nullptr)
        history->record (*scene);
    // The other rows have changed too, and repainting the parent redraws them.
    if (auto* list = getParentComponent())
        list->repaint();
    repaint();
}

void StemRow::mouseDrag (const juce::MouseEvent& e)
{
    auto* scene = model.getScene();
    if (scene == nullptr || pressZone != level)
        return;
    if (! dragging)
    {
        dragging = true;
        if (auto* history = model.getUndoHistory())
            history->begin (*scene, {}, false);
        model.beginPartParamGesture (part, PartRow::level);
    }
    // Counted from the press, not from the last event: from -3, 25 pixels up or right give 0, or
    // -2.5 with Shift.
    const int steps = juce::roundToInt (e.getDistanceFromDragStartX()) - juce::roundToInt (e.getDistanceFromDragStartY());
    const float step = e.mods.isShiftDown() ? fineLevelStepDb : levelStepDb;
    model.setPartParam (part, PartRow::level, dragStartLevel + static_cast<float> (steps) * step);
    repaint();
}

void StemRow::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    // The history records after the gesture has ended, with the last value in place. The gesture
    // ends and `dragging` is cleared even if the scene has gone meanwhile.
    model.endPartParamGesture (part, PartRow::level);
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    if (scene != nullptr && history != nullptr)
        history->record (*scene);
    dragging = false;
    repaint();
}

void StemRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Arrives after the mouseUp() of the second press, so a level drag made by that press is
    // already closed and recorded before this reset.
    if (model.getScene() == nullptr || zoneAt (e.getPosition()) != level)
        return;
    setPartParamWithUndo (model, part, PartRow::level, 0.0f);
    repaint();
}

} // namespace rev::ui
