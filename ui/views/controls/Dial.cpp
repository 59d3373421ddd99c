/*
 * Draws one part parameter as an arc and turns mouse input into edits made through the base class.
 * Drawing and dragging work on the position along the travel: paramPosition gives it from the
 * value, and paramValueAt turns it back for each drag step. A press only notes the starting
 * position; the gesture begins with the first movement and ends on release, so a plain click
 * leaves no undo step. A double click sets resetValue in a gesture of its own.
 */
#include "ui/views/controls/Dial.h"

#include "processor/ParamText.h"
#include "rooms/DefaultRooms.h"
#include "rooms/RoomLevel.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "session/StemSource.h"
#include "ui/Model.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/controls/ParamPosition.h"

#include <cmath>

namespace rev::ui
{
namespace
{
// Pixels of dragging for the whole travel: 110 px moves the position by 0.5, or by about 0.12 at
// the fine rate.
constexpr float pixelsPerTravel = 220.0f;
constexpr float pixelsPerTravelFine = 900.0f;
constexpr float wheelStep = 0.07f;
constexpr float wheelStepFine = 0.02f;
// JUCE measures these angles clockwise from twelve o'clock, so position 0.5 points straight up:
// -135 + 270 * 0.5 = 0.
constexpr float startAngle = -0.75f * juce::MathConstants<float>::pi;  // −135°
constexpr float sweep = 1.5f * juce::MathConstants<float>::pi;         // 270°

float partMixDefault (int part)
{
    return part >= 0 && part < kStemCount ? kPartMixDefaults[(size_t) part] : 10.0f;
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float width,
                juce::PathStrokeType::JointStyle joint, juce::PathStrokeType::EndCapStyle cap)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (width, joint, cap));
}
} // namespace

Dial::Dial (Model* m, int r, const juce::String& text, juce::Colour c)
    : PartParamControl (m, r, c), label (text), trackColour (Palette::well)
{
}

Dial::Dial (Model* m, int p, int r, const juce::String& text, juce::Colour c) : Dial (m, r, text, c)
{
    // The delegated constructor has read the value of part 0, so it is read again for p.
    setPart (p);
}

void Dial::setActive (bool shouldBeActive)
{
    active = shouldBeActive;
    repaint();
}

void Dial::setTrackColour (juce::Colour c)
{
    trackColour = c;
    repaint();
}

// Rows other than the mix use their table default. The mix is worked out from the part's measured
// room and the level measure of the room now chosen, so it can change with that room; if any of
// the inputs is absent, the part's fixed default is returned.
float Dial::resetValue() const
{
    if (param().index != PartRow::mix)
        return param().defaultValue;
    const float fallback = partMixDefault (part);
    if (model == nullptr || part < 0 || part >= kStemCount)
        return fallback;
    // Must stay a named local, because the reference below is bound to its member for the rest of
    // the method.
    const auto status = model->getStatus();
    const auto& source = status.source;
    auto* scene = model->getScene();
    if (source == nullptr || ! source->processed || scene == nullptr)
        return fallback;
    const auto& room = source->rooms[(size_t) part];
    if (! source->present[(size_t) part] || ! room.measured)
        return fallback;
    const auto roomId = scene->roomId (part);  // copied under the scene's lock
    if (roomId.isEmpty())
        return fallback;
    return levelPercent (room.roomDb, irLevelMeasure (roomId, room));
}

void Dial::mouseEnter (const juce::MouseEvent&)
{
    // The label's colour depends on whether the mouse is over the knob.
    repaint();
}

void Dial::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void Dial::mouseDown (const juce::MouseEvent&)
{
    if (! canEdit())
        return;
    dragStartPosition = paramPosition (row, value);
    dragging = false;
}

void Dial::mouseDrag (const juce::MouseEvent& e)
{
    if (! canEdit())
        return;
    if (! dragging)
    {
        dragging = true;
        beginGesture();
    }
    const float perTravel = e.mods.isShiftDown() ? pixelsPerTravelFine : pixelsPerTravel;
    const float dx = std::round (e.position.x - e.mouseDownPosition.x);
    const float dy = std::round (e.position.y - e.mouseDownPosition.y);
    // Counted from the press and not from the last event, so rounding to whole pixels doesn't add
    // up. From position 0.5, 44 px right and 22 px up give 0.5 + 66 / 220 = 0.8; paramValueAt
    // clamps what goes past the ends.
    setDuringGesture (paramValueAt (row, dragStartPosition + (dx - dy) / perTravel));
}

void Dial::mouseUp (const juce::MouseEvent&)
{
    // Without a movement no gesture was begun, so there is none to end.
    if (! dragging)
        return;
    endGesture();
    dragging = false;
    repaint();
}

void Dial::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! canEdit())
        return;
    setAsGesture (resetValue());
}

void Dial::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! canEdit())
        return;
    turnWheel (wheel, e.mods.isShiftDown() ? wheelStepFine : wheelStep);
}

void Dial::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float lh = juce::jmin (h, 18.0f);
    // The 6 px leave room for the widest stroke. At 80 by 90, d is 66 and the radius 30; the 12 px
    // glow then reaches 36 from the centre, exactly half of the 72 px above the label.
    const float d = juce::jmin (h - lh, w) - 6.0f;
    const juce::Point<float> centre (w / 2.0f, (h - lh) / 2.0f);
    const float radius = d / 2.0f - 3.0f;
    const float position = paramPosition (row, value);

    // A control too small for an arc still gets its texts.
    if (radius > 0.0f)
    {
        g.setColour (trackColour);
        strokeArc (g, centre, radius, startAngle, startAngle + sweep, 6.0f, juce::PathStrokeType::curved,
                   juce::PathStrokeType::rounded);
        g.setColour (Palette::withAlpha (Palette::text, 0x18));
        strokeArc (g, centre, radius, startAngle, startAngle + sweep, 1.0f, juce::PathStrokeType::mitered,
                   juce::PathStrokeType::butt);

        const juce::Colour arcColour = active ? colour : juce::Colour (Palette::textDim);
        const float end = startAngle + sweep * position;
        // The rounded ends would show a blob even for an arc of almost no length; at the minimum
        // the dot alone marks the position.
        if (position > 0.001f)
        {
            if (active)
            {
                g.setColour (arcColour.withAlpha ((juce::uint8) 0x1f));
                strokeArc (g, centre, radius, startAngle, end, 12.0f, juce::PathStrokeType::curved,
                           juce::PathStrokeType::rounded);
            }
            g.setColour (arcColour);
            strokeArc (g, centre, radius, startAngle, end, 3.0f, juce::PathStrokeType::curved,
                       juce::PathStrokeType::rounded);
        }
        const auto dot = centre.getPointOnCircumference (radius, end);
        g.setColour (juce::Colour (active ? Palette::text : Palette::textMuted));
        g.fillEllipse (dot.x - 2.5f, dot.y - 2.5f, 5.0f, 5.0f);
    }

    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, d > 80.0f ? 18.0f : 15.0f, 0.0f));
    g.setColour (! active ? juce::Colour (Palette::textMuted) : dragging ? colour : juce::Colour (Palette::text));
    g.drawText (formatParamValue (row, value), juce::Rectangle<float> (w / 2.0f - d / 2.0f, (h - lh) / 2.0f - 11.0f, d, 22.0f),
                juce::Justification::centred, true);

    g.setFont (LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f));
    g.setColour (juce::Colour (isMouseOverOrDragging() || dragging ? Palette::text : Palette::textSoft));
    g.drawText (label, juce::Rectangle<float> (0.0f, h - lh, w, lh), juce::Justification::centred, true);
}

} // namespace rev::ui
