/*
 * Draws a room's impulse response as a decay shape mirrored about a middle line, over a grid of
 * seconds, and lets the mouse edit five reverb parameters by dragging points on it. A timer
 * fetches the shaped response, eases the original room's decay towards its value at the playhead
 * and asks for a repaint when something changed. Painting first picks the time span, and drawing
 * and hit tests then turn seconds into pixels through that span. Drags write to the model between
 * the begin and end of a gesture, and any new response arrives through the timer.
 */
#include "ui/views/rooms/TailCanvas.h"

#include "processor/ParamText.h"
#include "processor/UndoHistory.h"
#include "roomengine/ShapedIr.h"
#include "rooms/IrLibrary.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "session/StemSource.h"
#include "ui/EditWithUndo.h"
#include "ui/Model.h"
#include "ui/look/FontStyle.h"
#include "ui/look/Glow.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/rooms/FormatSeconds.h"
#include "ui/views/rooms/ResetReverbSettings.h"
#include "ui/views/controls/SetParameter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rev::ui
{
namespace
{
constexpr float kLeft = 14.0f;    // the plot's left edge
constexpr float kTop = 30.0f;     // the plot's top edge
// Envelope levels in dB at or below this count as silence when the end of the tail is sought. It
// lies just above the -60 dB floor of levelFraction, so what is cut off would draw at less than 1
// percent of the half height.
constexpr float kAudible = -59.5f;
// The seconds the plot's width can stand for. spanFor takes the first entry that is large enough,
// so the list must stay ascending.
constexpr std::array<double, 14> kSpans { 0.5, 0.75, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48 };
// Seconds between vertical grid lines, ascending for the same reason: gridStepFor takes the first
// that is wide enough on screen.
constexpr std::array<double, 8> kGridSteps { 0.05, 0.1, 0.25, 0.5, 1, 2, 4, 8 };

const char* const kResetTip = "Reset the reverb to its defaults (the room, Mix and EQ stay)";
const char* const kAtDefaultsTip = "The reverb is at its defaults";

// The parameter row a handle edits, or -1 for Handle::none. The result is used as an array index
// by rowValue and kPartParams, so callers rule out Handle::none first.
int rowOf (TailCanvas::Handle handle)
{
    switch (handle)
    {
        case TailCanvas::Handle::preDelay: return PartRow::preDelay;
        case TailCanvas::Handle::attack: return PartRow::attack;
        case TailCanvas::Handle::earlyLate: return PartRow::earlyLate;
        case TailCanvas::Handle::decay: return PartRow::decay;
        case TailCanvas::Handle::length: return PartRow::length;
        case TailCanvas::Handle::none: break;
    }
    return -1;
}

juce::Font smallFont() { return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f); }
juce::Font valueFont() { return LookAndFeel::fontFor (FontStyle::semiBold, 12.0f); }

juce::Colour light (juce::uint8 alpha) { return Palette::withAlpha (Palette::text, alpha); }
juce::Colour accent (juce::uint8 alpha) { return Palette::withAlpha (Palette::accent, alpha); }

// Maps -60..0 dB linearly to 0..1 of the half height, clamped at both ends: -30 dB gives 0.5, and
// anything above 0 dB stays at the plot's edge.
float levelFraction (float db) { return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f); }

void fillAndOutline (juce::Graphics& g, const juce::Path& shape, juce::Colour outline, float thickness)
{
    g.setColour (juce::Colour (Palette::window));
    g.fillPath (shape);
    g.setColour (outline);
    g.strokePath (shape, juce::PathStrokeType (thickness));
}

void paintRoundHandle (juce::Graphics& g, juce::Point<float> at, bool active)
{
    if (active)
    {
        g.setColour (accent (0x38));
        g.fillEllipse (juce::Rectangle<float> (21.0f, 21.0f).withCentre (at));
    }
    juce::Path circle;
    circle.addEllipse (juce::Rectangle<float> (active ? 11.0f : 9.0f, active ? 11.0f : 9.0f).withCentre (at));
    fillAndOutline (g, circle, active ? juce::Colour (Palette::accent) : juce::Colour (Palette::text), 1.5f);
}

void paintDiamondHandle (juce::Graphics& g, juce::Point<float> at, bool active)
{
    if (active)
    {
        g.setColour (accent (0x38));
        g.fillEllipse (juce::Rectangle<float> (21.0f, 21.0f).withCentre (at));
    }
    const float side = active ? 9.0f : 7.0f;
    juce::Path square;
    square.addRectangle (juce::Rectangle<float> (side, side).withCentre (at));
    // Turning the square by 45 degrees about its own centre makes the diamond without moving it
    // off the handle's point.
    square.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f, at.x, at.y));
    fillAndOutline (g, square, active ? juce::Colour (Palette::accent) : juce::Colour (Palette::textSoft), 1.4f);
}

void paintBarHandle (juce::Graphics& g, juce::Point<float> at, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (juce::Rectangle<float> (7.0f, 14.0f).withCentre (at), 2.0f);
}
} // namespace

/** The plot's geometry at the view's current size. */
struct TailCanvas::Frame
{
    float plotWidth;   // P
    float plotHeight;  // Q
    float bottom;      // B
    float middle;      // M
    float half;        // A
};

TailCanvas::TailCanvas (Model& m) : model (m)
{
    resetPill.style = Pill::outlined;
    resetPill.setTooltip (kResetTip);
    resetPill.onClick = [this] { reset(); };
    // Added without being made visible: updateResetPill shows the pill on a timer tick once there
    // is a scene, a response and a room.
    addChildComponent (resetPill);
    startTimer (kTimerMs);
}

TailCanvas::~TailCanvas() { stopTimer(); }

void TailCanvas::setPart (int newPart)
{
    part = juce::jlimit (0, kStemCount - 1, newPart);
    // A span of zero makes spanFor drop its preference for the current span, so the next paint
    // picks one that fits the new part. The response itself is fetched on the next timer tick.
    span = 0.0;
    repaint();
}

void TailCanvas::setInfoRight (float x)
{
    infoRight = x;
    repaint();
}

TailCanvas::Frame TailCanvas::frame() const
{
    // Leaves 14 pixels at each side, 30 above and 44 below the plot. A view of 628 by 274 gives a
    // plot of 600 by 200 with its bottom at 230, its middle at 130 and a half height of 100. The
    // limits at zero keep a very small view from giving negative sizes.
    Frame f {};
    f.plotWidth = (float) std::max (getWidth() - 28, 0);
    f.plotHeight = (float) std::max (std::max (getHeight(), 0) - 30 - 44, 0);
    f.bottom = kTop + f.plotHeight;
    f.middle = kTop + f.plotHeight / 2.0f;
    f.half = f.plotHeight / 2.0f;
    return f;
}

float TailCanvas::xForTime (double seconds) const
{
    // The span is zero until the first paint after construction or setPart may have set it, so the
    // lower limit of 0.05 s avoids a division by zero.
    return kLeft + (float) (seconds / std::max (span, 0.05)) * frame().plotWidth;
}

float TailCanvas::rowValue (int row) const
{
    const auto* scene = model.getScene();
    return scene != nullptr ? scene->values[(size_t) part][(size_t) row].load() : kPartParams[(size_t) row].defaultValue;
}

float TailCanvas::preDelaySeconds() const
{
    // Without a scene this is zero and not the parameter's default, unlike rowValue.
    return model.getScene() != nullptr ? rowValue (PartRow::preDelay) / 1000.0f : 0.0f;
}

juce::String TailCanvas::roomId() const
{
    const auto* scene = model.getScene();
    return scene != nullptr ? scene->roomId (part) : juce::String();
}

bool TailCanvas::roomIsOn() const { return isSwitchOn (rowValue (PartRow::roomOn)); }

// Seconds from the start of the response to the end of its last audible envelope entry, found by
// searching backwards. With 200 entries over 4 s and index 99 the last above the threshold, the
// end is 100 * 4 / 200 = 2 s. An empty or wholly silent envelope gives the full duration.
float TailCanvas::tailEnd (const ShapedIr& response)
{
    const auto& env = response.envelopeDb;
    for (size_t i = env.size(); i > 0; --i)
        if (env[i - 1] > kAudible)
            return std::min ((float) i * response.duration / (float) env.size(), response.duration);
    return response.duration;
}

// Keeps the current span while the needed time fills between half and 97 percent of it, so the
// scale does not flicker as values move. Otherwise it takes the first span with 8 percent to
// spare: 1.9 s needs 2.05 and gets 3, which then holds from 1.5 to 2.91 s. Times too long for the
// list get its last entry.
double TailCanvas::spanFor (double current, double needed)
{
    if (current > 0.0 && needed <= 0.97 * current && 0.5 * current <= needed)
        return current;
    for (double candidate : kSpans)
        if (candidate >= 1.08 * needed)
            return candidate;
    return kSpans.back();
}

// Picks the finest step whose lines are at least 64 pixels apart, which leaves room for the
// labels. For a span of 3 s on 600 pixels, 0.25 s is 50 pixels and too tight, so 0.5 s at 100
// pixels is used.
double TailCanvas::gridStepFor (double span, float plotWidth)
{
    for (double step : kGridSteps)
        if (step / span * plotWidth >= 64.0)
            return step;
    return 0.1;
}

// The time the plot has to hold: the pre-delay plus the audible tail, or the original decay plus 5
// percent if that is longer, and never under 0.4 s. The original counts even while the new room
// has no response, because its outline is drawn then too.
double TailCanvas::neededSeconds (float original) const
{
    double needed = ir != nullptr ? std::max ((double) preDelaySeconds() + tailEnd (*ir), 0.4) : 0.4;
    if (original > 0.0f && 1.05 * original > needed)
        needed = 1.05 * original;
    return needed;
}

// Must run before anything is drawn, since xForTime reads the span it stores. It uses the decay at
// the playhead and not the eased value, so the scale changes once and does not follow the easing
// through several steps. The decay is returned to spare paint a second lookup.
float TailCanvas::updateSpan()
{
    const float original = originalDecayAtPlayhead();
    span = spanFor (span, neededSeconds (original));
    return original;
}

// Decay time of the part's original room at the playhead, in seconds; zero means there is nothing
// to show, as in live mode or when the source lacks the part. It first follows stretches down to
// the source that holds the material, then reads that source's decay track, and falls back to its
// single room value when the track is absent or has no positive entry.
float TailCanvas::originalDecayAtPlayhead() const
{
    if (model.getMode() == Model::modeLive)
        return 0.0f;
    const auto status = model.getStatus();
    const StemSource* current = status.source.get();
    if (current == nullptr || ! current->present[(size_t) part])
        return 0.0f;

    double position = model.getPlayheadSeconds();
    // A source made of stretches refers to other sources, which may have stretches of their own,
    // so the loop goes down one level at a time. On each pass position becomes seconds within the
    // chosen source.
    while (! current->stretches.empty())
    {
        const double rate = current->sampleRate;
        // The small addition keeps a product that lands just below a whole number through rounding
        // from being floored to the frame before.
        const auto frameAt = (std::int64_t) std::floor (position * rate + 0.000001);
        // In a gap between stretches the nearest one still counts if its edge is at most a quarter
        // second away. At 48000 frames per second reach is 12001, and the strict comparison below
        // accepts distances up to 12000. At equal distances the stretch listed first wins.
        const auto reach = (std::int64_t) std::floor (rate * 0.25) + 1;
        const StemSource::Stretch* chosen = nullptr;
        std::int64_t chosenFrame = 0;
        std::int64_t nearest = reach;
        for (const auto& stretch : current->stretches)
        {
            if (stretch.source == nullptr || ! stretch.source->present[(size_t) part])
                continue;
            if (stretch.start <= frameAt && frameAt < stretch.end)
            {
                chosen = &stretch;
                chosenFrame = frameAt;
                break;
            }
            // The end of a stretch is exclusive, so its last usable frame is one before it.
            const auto edge = frameAt < stretch.start ? stretch.start : stretch.end - 1;
            const auto distance = std::abs (frameAt - edge);
            if (distance < nearest)
            {
                nearest = distance;
                chosen = &stretch;
                chosenFrame = edge;
            }
        }
        if (chosen == nullptr)
            return 0.0f;
        // The offset turns a frame of the outer source into one of the inner source. Frame 480000
        // with an offset of 456000 is inner frame 24000, or 0.5 s at a rate of 48000.
        position = (double) (chosenFrame - chosen->offset) / chosen->source->sampleRate;
        current = chosen->source.get();
    }

    if (const auto track = current->decayTrack (part))
    {
        const auto& values = track->t60;
        // One positive value also proves the list is not empty, which the size minus one and the
        // call to back below rely on.
        if (std::any_of (values.begin(), values.end(), [] (float v) { return v > 0.0f; }))
        {
            if (track->hop <= 0.0)
                return 0.0f;
            // A fractional index into the track, clamped to its ends. With a start of 1 s and a
            // hop of 0.5 s, position 2.2 gives 2.4, so the result is 60 percent of entry 2 and 40
            // percent of entry 3.
            const double at = juce::jlimit (0.0, (double) values.size() - 1.0, (position - track->start) / track->hop);
            const auto below = (size_t) at;
            if (below + 1 >= values.size())
                return values.back();
            const double mix = at - (double) below;
            return (float) ((1.0 - mix) * values[below] + mix * values[below + 1]);
        }
    }
    return current->rooms[(size_t) part].t60;
}

juce::Point<float> TailCanvas::handlePosition (Handle handle) const
{
    // A point far outside the view, so a handle without a position is neither hit by the mouse nor
    // seen.
    const juce::Point<float> nowhere { -100.0f, -100.0f };
    if (model.getScene() == nullptr || ir == nullptr || handle == Handle::none)
        return nowhere;
    const auto f = frame();
    const double d = preDelaySeconds();
    const float end = tailEnd (*ir);
    switch (handle)
    {
        case Handle::preDelay: return { xForTime (d), f.bottom - 8.0f };
        case Handle::length: return { xForTime (d + end), f.bottom - 8.0f };
        case Handle::attack:
            return { xForTime (d + ir->onset + rowValue (PartRow::attack) / 1000.0), f.middle - 0.92f * f.half };
        case Handle::earlyLate:
            // Positive values lie below the middle line, and 100 is 62 percent of the half height
            // away from it. mouseDrag uses the same scale, so the two must change together.
            return { xForTime (d + ir->earlyEnd), f.middle + rowValue (PartRow::earlyLate) / 100.0f * 0.62f * f.half };
        case Handle::decay:
        {
            const auto& env = ir->envelopeDb;
            const int count = (int) env.size();
            // The decay handle sits 40 percent of the way from the onset to the tail's end. With
            // an onset of 0.02 s, an end of 2.02 s and 200 entries over 4 s, that is 0.82 s, or
            // index 41.
            const double at = ((end - ir->onset) * 0.4 + ir->onset) / std::max (ir->duration, 0.001f) * count;
            const int v = juce::jlimit (0, std::max (count - 1, 0), (int) at);
            float level = -90.0f;
            // Takes the loudest of up to seven entries around the index, so a single dip in the
            // envelope does not pull the handle down. An empty envelope skips the loop and leaves
            // the handle on the middle line.
            for (int j = std::max (v, 3) - 3; j <= std::min (v + 3, count - 1); ++j)
                level = std::max (level, env[(size_t) j]);
            return { xForTime (d + (v + 0.5) * ir->duration / std::max (count, 1)), f.middle - f.half * levelFraction (level) };
        }
        case Handle::none: break;
    }
    return nowhere;
}

// The order of the tests decides which handle wins where they overlap. Pre-delay comes last
// because its strip runs the full height of the plot, and with a short attack it would otherwise
// cover the attack handle. Round and diamond handles react within 11 pixels, the two strips within
// 7 pixels to either side of their line.
TailCanvas::Handle TailCanvas::handleAt (juce::Point<float> point) const
{
    if (ir == nullptr)
        return Handle::none;
    const auto f = frame();
    const auto near = [&] (Handle h) { return point.getDistanceFrom (handlePosition (h)) < 11.0f; };
    const auto inStrip = [&] (Handle h) {
        return std::abs (point.x - handlePosition (h).x) < 7.0f && point.x >= kLeft && point.x < f.plotWidth + kLeft
               && point.y >= 24.0f && point.y < f.plotHeight + 36.0f;
    };
    if (near (Handle::decay))
        return Handle::decay;
    if (inStrip (Handle::length))
        return Handle::length;
    if (near (Handle::attack))
        return Handle::attack;
    if (near (Handle::earlyLate))
        return Handle::earlyLate;
    if (inStrip (Handle::preDelay))
        return Handle::preDelay;
    return Handle::none;
}

// ---- mouse -------------------------------------------------------------------------------------

void TailCanvas::mouseMove (const juce::MouseEvent& e)
{
    const auto now = handleAt (e.position);
    if (now != hover)
    {
        hover = now;
        repaint();
    }
    if (now == Handle::none)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else
        setMouseCursor (now == Handle::earlyLate ? juce::MouseCursor::UpDownResizeCursor
                                                 : juce::MouseCursor::LeftRightResizeCursor);
}

void TailCanvas::mouseExit (const juce::MouseEvent&)
{
    hover = Handle::none;
    repaint();
}

void TailCanvas::mouseDown (const juce::MouseEvent& e)
{
    const auto handle = handleAt (e.position);
    auto* scene = model.getScene();
    drag = Handle::none;
    if (handle == Handle::none || scene == nullptr || ir == nullptr)
        return;
    drag = handle;
    const int row = rowOf (handle);
    dragStartValue = rowValue (row);
    if (handle == Handle::decay)
    {
        // The inverse of xForTime: the handle's pixel position back to seconds. Taking off the
        // pre-delay and the onset leaves the time over which the tail has decayed at the handle,
        // which is what a decay drag scales.
        const double seconds = (handlePosition (handle).x - kLeft) / std::max (frame().plotWidth, 1.0f) * std::max (span, 0.05);
        dragStartTime = (float) (seconds - preDelaySeconds() - ir->onset);
    }
    else
        dragStartTime = handle == Handle::length ? tailEnd (*ir) : 0.0f;
    // Only a length drag uses this: the duration the response would have at 100 percent. A 2 s
    // response at 50 percent gives 4 s. The limit of 0.05 avoids a division by zero.
    fullLength = ir->duration / std::max (dragStartValue / 100.0f, 0.05f);
    downPos = e.position;
    // The undo step opens before the first change and is recorded in mouseUp, so a whole drag
    // becomes one step.
    if (auto* history = model.getUndoHistory())
        history->begin (*scene, {}, false);
    model.beginPartParamGesture (part, row);
}

void TailCanvas::mouseDrag (const juce::MouseEvent& e)
{
    if (drag == Handle::none || model.getScene() == nullptr || ir == nullptr)
        return;
    const auto f = frame();
    // Values are worked out from the state at the press and not from the last event, so rounding
    // does not add up during a drag. Shift reduces the distance to a quarter.
    const float fine = e.mods.isShiftDown() ? 0.25f : 1.0f;
    const float plot = f.plotWidth > 1.0f ? f.plotWidth : 1.0f;
    const float dt = (e.position.x - downPos.x) / plot * (float) span;
    float value = dragStartValue;
    switch (drag)
    {
        case Handle::preDelay:
        case Handle::attack: value = dragStartValue + dt * 1000.0f * fine; break;
        // A plot height times 0.31 equals the half height times 0.62, the scale of handlePosition,
        // so the diamond stays under the mouse. In a plot 200 pixels high, 31 pixels down adds 50.
        case Handle::earlyLate: value = dragStartValue + (e.position.y - downPos.y) / (f.plotHeight * 0.31f) * 100.0f * fine; break;
        case Handle::decay:
        {
            const float start = std::max (dragStartTime, 0.01f);
            // The decay scales with the handle's distance from the onset: a value of 100 grabbed
            // at 0.8 s and moved 0.4 s to the right becomes 100 * 1.2 / 0.8 = 150. The lower
            // limits keep the divisor and the result positive when the handle is dragged past the
            // onset.
            value = dragStartValue * std::max (dt * fine + start, 0.005f) / start;
            break;
        }
        // The new end as a percentage of the full length: from 2 s, dragged 1 s to the right with
        // a full length of 4 s, it becomes 75.
        case Handle::length: value = (dt * fine + dragStartTime) / std::max (fullLength, 0.01f) * 100.0f; break;
        case Handle::none: break;
    }
    model.setPartParam (part, rowOf (drag), value);
    repaint();
}

void TailCanvas::mouseUp (const juce::MouseEvent&)
{
    if (drag != Handle::none)
    {
        // The gesture ends before the undo step is recorded, and it ends even when the scene or
        // the history is gone, so a begun gesture is not left open.
        model.endPartParamGesture (part, rowOf (drag));
        auto* scene = model.getScene();
        auto* history = model.getUndoHistory();
        if (scene != nullptr && history != nullptr)
            history->record (*scene);
    }
    drag = Handle::none;
    repaint();
}

void TailCanvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto handle = handleAt (e.position);
    if (handle == Handle::none || model.getScene() == nullptr)
        return;
    const int row = rowOf (handle);
    setPartParamWithUndo (model, part, row, kPartParams[(size_t) row].defaultValue);
    repaint();
}

void TailCanvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (model.getScene() == nullptr || roomId().isEmpty())
        return;
    const float k = e.mods.isShiftDown() ? 0.15f : 0.6f;
    // The wheel changes the decay by a factor, so a step feels alike at short and long decays: a
    // movement of 0.5 multiplies by 2 to the power 0.3, about 1.23. Both axes are added so that
    // sideways scrolling counts too.
    const float value = rowValue (PartRow::decay) * std::pow (2.0f, (wheel.deltaX + wheel.deltaY) * k);
    setParameter (model, part, PartRow::decay, value);
}

// ---- timer and reset ---------------------------------------------------------------------------

void TailCanvas::timerCallback()
{
    bool due = false;
    auto latest = model.getRoomIr (part);
    const int stamp = model.getChangeStamp();
    if (latest != ir || stamp != lastStamp)
    {
        ir = std::move (latest);
        lastStamp = stamp;
        due = true;
    }

    const float target = std::max (originalDecayAtPlayhead(), 0.0f);
    // Moves 30 percent of the remaining way on each tick: from 0 towards 1 s it passes 0.3, 0.51
    // and 0.657. Within 0.004 it snaps to the target, which ends the repaints.
    float next = originalDecay + 0.3f * (target - originalDecay);
    if (std::abs (next - target) <= 0.004f)
        next = target;
    if (next != originalDecay)
    {
        originalDecay = next;
        due = true;
    }
    const float shown = originalDecay > 0.02f ? 1.0f : 0.0f;
    if (shown != originalShown)
    {
        originalShown = shown;
        due = true;
    }

    // Runs on every tick and not just when a repaint is due, so the pill follows the room and its
    // settings by itself.
    updateResetPill();
    if (due)
        repaint();
}

void TailCanvas::updateResetPill()
{
    const bool hasRoom = roomId().isNotEmpty();
    resetPill.setVisible (model.getScene() != nullptr && ir != nullptr && hasRoom);
    const bool enabled = hasRoom && reverbSettingsDiffer (model, part);
    resetPill.setEnabled (enabled);
    // The tooltip and the mouse cursor are set only when the state flips.
    if (enabled == resetEnabled)
        return;
    resetEnabled = enabled;
    resetPill.setTooltip (enabled ? kResetTip : kAtDefaultsTip);
    resetPill.setMouseCursor (enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TailCanvas::reset()
{
    auto* scene = model.getScene();
    if (scene == nullptr)
        return;
    auto* history = model.getUndoHistory();
    // Without a history the reset still happens, just with no undo step. With one, begin has to
    // come before the settings change and record after it.
    if (history != nullptr)
        history->begin (*scene, "reset", false);
    resetReverbSettings (model, part);
    if (history != nullptr)
        history->record (*scene);
    repaint();
}

void TailCanvas::resized()
{
    const int width = resetPill.preferredWidth();
    // The pill ends at 26 pixels from the top, inside the 30 pixel band above the plot.
    resetPill.setBounds (getWidth() - width - 14, 4, width, 22);
}

// ---- what paint shows --------------------------------------------------------------------------

bool TailCanvas::outlineShown() const noexcept { return originalShown > 0.0f && originalDecay > 0.02f; }

juce::StringArray TailCanvas::legendLabels() const
{
    juce::StringArray labels { "New room" };
    if (model.getMode() == Model::modeStudio)
        labels.add ("Original room");
    return labels;
}

juce::String TailCanvas::messageText() const
{
    const auto id = roomId();
    // An empty message is paint's signal to draw the tail and its markers, which use ir without
    // testing it. This condition must therefore go on requiring a response.
    if (model.getScene() != nullptr && ir != nullptr && id.isNotEmpty())
        return {};
    // A room the library does not know is never shaped: the room panel shows it as no room chosen.
    const bool chosen = id.startsWith ("file:") || (id.isNotEmpty() && IrLibrary::instance().find (id) != nullptr);
    if (model.getScene() == nullptr || chosen)
        return "Shaping the room...";
    const float outline = originalShown > 0.0f ? originalDecay : 0.0f;
    return outline > 0.05f ? "The new room is off. The dashed outline shows the original room."
                           : "The new room is off. Turn it on, or click the room's name to choose one.";
}

TailCanvas::Label TailCanvas::hoverLabel() const
{
    // A drag takes precedence over the hover, so the label stays with the dragged handle when the
    // mouse leaves it or the view.
    const auto handle = drag != Handle::none ? drag : hover;
    if (handle == Handle::none)
        return {};
    const int row = rowOf (handle);
    const auto value = formatParamValue (row, rowValue (row));
    juce::String text;
    switch (handle)
    {
        case Handle::preDelay: text = "Pre-delay " + value; break;
        case Handle::attack: text = "Attack " + value; break;
        case Handle::earlyLate: text = value + "  (drag up or down)"; break;
        case Handle::decay: text = "Decay " + value + " of the original"; break;
        case Handle::length: text = "Length " + value; break;
        case Handle::none: break;
    }
    const auto f = frame();
    const float width = smallFont().getStringWidthFloat (text) + 16.0f;
    auto corner = handlePosition (handle) + juce::Point<float> (10.0f, -28.0f);
    // The outer limit wins, so in a plot narrower than the label the label starts at the left edge
    // and runs over on the right.
    corner.x = std::max (std::min (corner.x, kLeft + f.plotWidth - width), kLeft);
    corner.y = std::max (std::min (corner.y, f.bottom - 20.0f), kTop);
    return { text, { corner.x, corner.y, width, 20.0f } };
}

std::vector<TailCanvas::InfoItem> TailCanvas::infoItems (float original) const
{
    std::vector<InfoItem> items;
    if (ir == nullptr)
        return items;
    const float end = tailEnd (*ir);
    std::vector<std::pair<juce::String, juce::String>> wanted { { "Decay", formatSeconds (ir->decayTime) } };
    if (original > 0.05f)
        wanted.push_back ({ "Original", formatSeconds (original) });
    wanted.push_back ({ "Pre-delay", formatParamValue (PartRow::preDelay, rowValue (PartRow::preDelay)) });
    wanted.push_back ({ "Length", formatSeconds (preDelaySeconds() + end) });

    float right = (float) getWidth() - 16.0f;
    if (infoRight > 0.0f)
        right = std::min (right, infoRight);
    float x = infoLeft;
    for (const auto& [label, value] : wanted)
    {
        const float needed = smallFont().getStringWidthFloat (label) + 5.0f + valueFont().getStringWidthFloat (value) + 18.0f;
        const float remaining = right - x;
        // An item may be up to 10 pixels short, since its width includes an 18 pixel gap at the
        // end. A 30 pixel label and a 40 pixel value need 93 pixels but are still shown in 83. The
        // first item that does not fit ends the row, so later ones never take its place.
        if (remaining < needed - 10.0f)
            break;
        const float taken = std::min (remaining, needed);
        items.push_back ({ label, value, { x, 0.0f, taken, 30.0f } });
        x += taken;
    }
    return items;
}

// Builds the closed outline: along the upper half to the tail's end, then back along the mirrored
// lower half. It needs a response; an empty envelope leaves a flat line.
juce::Path TailCanvas::tailShape() const
{
    const auto f = frame();
    const auto& env = ir->envelopeDb;
    const size_t count = env.size();
    const double d = preDelaySeconds();
    const float end = tailEnd (*ir);
    // The number of entries up to the tail's end, rounded up. The small subtraction stops rounding
    // noise from turning an exact 100 into 101.
    const auto points = (size_t) std::min ((double) count, std::ceil (count * end / std::max (ir->duration, 0.000001f) - 0.000001));
    // Each entry is drawn at the middle of its stretch of time, but not beyond the tail's end.
    const auto timeOf = [&] (size_t j) { return d + std::min ((j + 0.5) * ir->duration / count, (double) end); };

    juce::Path shape;
    shape.startNewSubPath (xForTime (d), f.middle);
    for (size_t j = 0; j < points; ++j)
        shape.lineTo (xForTime (timeOf (j)), f.middle - levelFraction (env[j]) * f.half);
    shape.lineTo (xForTime (d + end), f.middle);
    for (size_t j = points; j > 0; --j)
        shape.lineTo (xForTime (timeOf (j - 1)), f.middle + levelFraction (env[j - 1]) * f.half);
    shape.closeSubPath();
    return shape;
}

// ---- paint -------------------------------------------------------------------------------------

void TailCanvas::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::well));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    const float original = updateSpan();

    paintGrid (g);
    paintLegend (g);
    // The outline is drawn before the message check, so the original room stays visible while the
    // new one is off or being shaped.
    if (outlineShown())
        paintOutline (g);

    const auto message = messageText();
    if (message.isNotEmpty())
    {
        const auto f = frame();
        const float width = std::max (f.plotWidth - 40.0f, 0.0f);
        g.setColour (juce::Colour (Palette::textMuted));
        g.setFont (LookAndFeel::fontFor (FontStyle::regular, 14.0f));
        g.drawText (message, juce::Rectangle<float> (kLeft + f.plotWidth / 2.0f - width / 2.0f, f.middle - 10.0f, width, 20.0f),
                    juce::Justification::centred, true);
        return;
    }

    paintTail (g);
    paintMarkers (g);
    if (roomIsOn())
        paintHandles (g);
    paintInfo (g, original);
    paintHoverLabel (g);
}

void TailCanvas::paintGrid (juce::Graphics& g) const
{
    const auto f = frame();
    const double step = gridStepFor (span, f.plotWidth);
    g.setFont (smallFont());
    int index = 0;
    // Each time is the index multiplied by the step, because repeated addition would drift. The
    // small allowance keeps the line at the span itself: 3 s in steps of 0.5 gives seven lines.
    for (double t = 0.0; t <= span + 0.000001; t = ++index * step)
    {
        const float x = xForTime (t);
        g.setColour (light (0x0f));
        g.fillRect (juce::Rectangle<float> (x, kTop, 1.0f, f.plotHeight));
        g.setColour (juce::Colour (Palette::textDim));
        // Centred under its line, but kept inside the view: the last label sits at the right edge.
        const auto label = index == 0 ? juce::String ("0") : formatSeconds (t);
        const float width = std::ceil (smallFont().getStringWidthFloat (label)) + 2.0f;
        const float left = juce::jlimit (0.0f, std::max (0.0f, (float) getWidth() - width), x - width / 2.0f);
        g.drawText (label, juce::Rectangle<float> (left, f.bottom + 5.0f, width, 14.0f), juce::Justification::centred, false);
    }

    g.setColour (light (0x0f));
    // Thirds of the half height are 20 dB apart on levelFraction's scale, so these lines mark -20
    // and -40 dB on both sides of the middle.
    for (float offset : { 2.0f * f.half / 3.0f, f.half / 3.0f })
        for (float y : { f.middle - offset, f.middle + offset })
            g.fillRect (juce::Rectangle<float> (kLeft, y, f.plotWidth, 1.0f));
    g.setColour (light (0x18));
    g.fillRect (juce::Rectangle<float> (kLeft, f.middle - 0.5f, f.plotWidth, 1.0f));
}

void TailCanvas::paintLegend (juce::Graphics& g) const
{
    const auto f = frame();
    const juce::Rectangle<float> row (kLeft, (float) getHeight() - 22.0f, f.plotWidth, 16.0f);
    const auto font = smallFont();
    g.setFont (font);
    float x = row.getX();
    for (const auto& label : legendLabels())
    {
        // The swatch style is chosen by the label's text, so this string must match the one in
        // legendLabels.
        const bool dashed = label != "New room";
        const float swatch = std::min (18.0f, row.getRight() - x);
        if (dashed)
        {
            g.setColour (Palette::withAlpha (Palette::steel, 0xcc));
            const float dashes[] { 4.0f, 3.0f };
            g.drawDashedLine ({ x, row.getCentreY(), x + swatch, row.getCentreY() }, dashes, 2, 1.2f);
        }
        else
        {
            g.setColour (juce::Colour (Palette::accent));
            g.fillRect (juce::Rectangle<float> (x, row.getCentreY() - 1.0f, swatch, 2.0f));
        }
        const float textWidth = font.getStringWidthFloat (label);
        const float labelX = std::min (x + 24.0f, row.getRight());
        g.setColour (juce::Colour (Palette::textMuted));
        g.drawText (label, juce::Rectangle<float> (labelX, row.getY(), std::min (textWidth + 4.0f, row.getRight() - labelX), row.getHeight()),
                    juce::Justification::centredLeft, false);
        x = std::min (labelX + textWidth + 22.0f, row.getRight());
    }
}

void TailCanvas::paintOutline (juce::Graphics& g) const
{
    const auto f = frame();
    const double s0 = originalDecay;
    const double shown = std::min (1.15 * s0, span);
    const auto at = [&] (int k) { return shown * k / 96.0; };
    // A straight fall from full height at zero to nothing at the decay time, so a decay of 2 s is
    // at half height after 1 s. The divisor is above 0.02 because paint calls this only when
    // outlineShown is true.
    const auto level = [&] (double t) { return (float) juce::jlimit (0.0, 1.0, 1.0 - t / s0); };

    juce::Path shape;
    shape.startNewSubPath (kLeft, f.middle);
    for (int k = 0; k <= 96; ++k)
        shape.lineTo (xForTime (at (k)), f.middle - level (at (k)) * f.half);
    for (int k = 96; k >= 0; --k)
        shape.lineTo (xForTime (at (k)), f.middle + level (at (k)) * f.half);
    shape.closeSubPath();

    g.setColour (Palette::withAlpha (Palette::steel, 0x14));
    g.fillPath (shape);
    juce::Path dashed;
    const float dashes[] { 4.0f, 4.0f };
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, shape, dashes, 2);
    g.setColour (Palette::withAlpha (Palette::steel, 0x8c));
    g.fillPath (dashed);
}

void TailCanvas::paintTail (juce::Graphics& g) const
{
    const auto f = frame();
    const auto shape = tailShape();
    // The clip lets the glow spread 4 pixels above and below the plot but not sideways. The saved
    // state lifts it again before the markers and handles are drawn.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion ((int) kLeft, 26, (int) f.plotWidth, (int) f.plotHeight + 8);
    if (roomIsOn())
    {
        // The glow follows the Mix parameter: values of 50 and above give full strength, 1.35, and
        // those of 12.5 and below share the minimum of about 0.49, so the tail stays visible at
        // low settings.
        const float mix = juce::jlimit (0.25f, 1.0f, rowValue (PartRow::mix) / 50.0f);
        drawGlow (g, shape, juce::Colour (Palette::accent), 0.2f + 1.15f * mix, 1.0f);
        g.setColour (accent (0xd9));
        g.strokePath (shape, juce::PathStrokeType (1.1f));
    }
    else
    {
        g.setColour (light (0x0d));
        g.fillPath (shape);
        g.setColour (light (0x38));
        g.strokePath (shape, juce::PathStrokeType (1.0f));
    }
}

void TailCanvas::paintMarkers (juce::Graphics& g) const
{
    const auto f = frame();
    const double d = preDelaySeconds();
    if (! roomIsOn())
    {
        g.setColour (juce::Colour (Palette::textMuted));
        g.setFont (smallFont());
        g.drawText ("The new room is off", juce::Rectangle<float> (kLeft, 38.0f, f.plotWidth, 16.0f), juce::Justification::centred, false);
    }

    const float split = xForTime (d + ir->earlyEnd);
    const float dashes[] { 2.0f, 4.0f };
    g.setColour (light (0x38));
    g.drawDashedLine ({ split, 34.0f, split, f.bottom - 4.0f }, dashes, 2, 1.0f);

    const float start = xForTime (d);
    g.setColour (accent (isActive (Handle::preDelay) ? 0xe6 : 0x73));
    g.fillRect (juce::Rectangle<float> (start - 0.5f, kTop, 1.0f, f.plotHeight));
    // Pre-delays of up to 2 ms get no shading.
    if (d > 0.002)
    {
        g.setColour (accent (0x0d));
        g.fillRect (juce::Rectangle<float> (kLeft, kTop, start - kLeft, f.plotHeight));
    }

    const float end = xForTime (d + tailEnd (*ir));
    g.setColour (light (isActive (Handle::length) ? 0xb2 : 0x40));
    g.fillRect (juce::Rectangle<float> (end - 0.5f, kTop, 1.0f, f.plotHeight));
}

void TailCanvas::paintHandles (juce::Graphics& g) const
{
    const auto muted = juce::Colour (Palette::textMuted);
    paintBarHandle (g, handlePosition (Handle::preDelay), isActive (Handle::preDelay) ? juce::Colour (Palette::accent) : muted);
    paintBarHandle (g, handlePosition (Handle::length), isActive (Handle::length) ? juce::Colour (Palette::text) : muted);
    paintRoundHandle (g, handlePosition (Handle::attack), isActive (Handle::attack));
    paintDiamondHandle (g, handlePosition (Handle::earlyLate), isActive (Handle::earlyLate));
    // Drawn last, so the decay handle lies on top, in line with handleAt testing it first.
    paintRoundHandle (g, handlePosition (Handle::decay), isActive (Handle::decay));
}

void TailCanvas::paintInfo (juce::Graphics& g, float original) const
{
    const auto labelFont = smallFont();
    for (const auto& item : infoItems (original))
    {
        const float labelWidth = labelFont.getStringWidthFloat (item.label);
        g.setFont (labelFont);
        g.setColour (juce::Colour (Palette::textMuted));
        g.drawText (item.label, item.area.withWidth (labelWidth + 1.0f), juce::Justification::centredLeft, false);
        g.setFont (valueFont());
        g.setColour (juce::Colour (Palette::text));
        // The value starts 5 pixels after its label, the same gap infoItems counted when it
        // measured the item.
        g.drawText (item.value, item.area.withTrimmedLeft (labelWidth + 5.0f), juce::Justification::centredLeft, false);
    }
}

void TailCanvas::paintHoverLabel (juce::Graphics& g) const
{
    const auto label = hoverLabel();
    if (label.text.isEmpty())
        return;
    g.setColour (juce::Colour (Palette::overlay));
    g.fillRoundedRectangle (label.box, 3.0f);
    g.setColour (juce::Colour (Palette::text));
    g.setFont (smallFont());
    g.drawText (label.text, label.box, juce::Justification::centred, false);
}

} // namespace rev::ui
