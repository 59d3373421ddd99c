/*
 * Draws how an attack and a sustain setting reshape one fixed synthetic hit, and lets both be
 * edited on the drawing. The timer, drags, double-clicks, a part change and Reset all end in
 * refresh(), which reads the two values from the model's scene and, on a change, sends the hit
 * through shapeTestHit() and levelCurve() into shapedCurve. Painting and hit testing share that
 * curve through pointFor(), so a handle sits on the line as drawn. Edits go to the model first and
 * come back through refresh(). A drag opens an undo step and a parameter gesture in mouseDown()
 * that mouseUp() has to close.
 */
#include "ui/views/rooms/TransientView.h"

#include "processor/ParamText.h"
#include "processor/UndoHistory.h"
#include "roomengine/TransientShaper.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "ui/EditWithUndo.h"
#include "ui/Model.h"
#include "ui/look/FontStyle.h"
#include "ui/look/Glow.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rev::ui
{
namespace
{
constexpr int kLeadIn = 960;        // 20 ms of silence before the hit
constexpr int kCurveHop = 24;       // 0.5 ms between level values
// Must not exceed kLeadIn: the first window starts at sample 960 - 216 = 744, and a larger half
// window would make levelCurve() read before the buffer.
constexpr int kHalfWindow = 216;    // 4.5 ms either side
constexpr int kBlock = 512;
// Tied to the hit's length: (15360 - 960) / 48000 is 0.3 s, which gives 600 curve values.
// paintGrid() writes the same span as 300 ms.
constexpr float kShownSeconds = 0.3f;
constexpr float kHandleReach = 13.0f;

juce::Font smallFont() { return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f); }
juce::Font valueFont() { return LookAndFeel::fontFor (FontStyle::semiBold, 12.0f); }

// The random numbers come from a fixed seed, so the hit and its untouched curve are the same on
// every run. The loop writes from kLeadIn on and leaves the samples before it at zero.
std::vector<float> generateTestHit()
{
    std::vector<float> hit ((size_t) TransientView::kHitLength, 0.0f);
    std::uint64_t state = 20261110u;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < TransientView::kHitLength - kLeadIn; ++i)
    {
        const double t = i / TransientView::kHitRate;
        state = state * 25214903917u + 11u;
        // Takes bits 16 to 47 of the state as a fraction of 1. Rounding to float can turn the
        // largest values into exactly 1, hence the limit just below it.
        const float u = std::min ((float) (std::uint32_t) (state >> 16) * 0x1p-32f, 0.9999999f);
        // A 1 ms ramp from zero, so the burst does not start with a jump. The noise then decays
        // with a 14 ms time constant and the tone with 120 ms, which leaves mainly tone in the
        // later part of the curve.
        const double fade = std::min (t / 0.001, 1.0);
        const double noise = (2.0 * u - 1.0) * std::exp (-t / 0.014) * fade;
        const double tone = std::exp (-t / 0.12) * fade * (0.8 * std::sin (twoPi * 220.0 * t) + 0.3 * std::sin (twoPi * 440.0 * t));
        hit[(size_t) (kLeadIn + i)] = (float) (0.85 * noise + 0.3 * tone);
    }
    return hit;
}

// Maps -100..100 onto the shaper's 0..1, with 0 at the middle: -100 gives 0, 0 gives 0.5, 50 gives
// 0.75. Values outside are held at the ends.
float shaperAmount (float value) { return juce::jlimit (0.0f, 1.0f, value / 200.0f + 0.5f); }
} // namespace

TransientView::TransientView (Model& m) : model (m)
{
    // The untouched curve depends on nothing but the fixed hit, so it is measured once here. The
    // shaped one waits for the first refresh().
    const auto& hit = makeTestHit();
    untouchedCurve = levelCurve (hit.data(), (int) hit.size());
    resetPill.style = Pill::outlined;
    resetPill.setTooltip ("Puts Attack and Sustain back to 0");
    resetPill.onClick = [this] { reset(); };
    addAndMakeVisible (resetPill);
}

TransientView::~TransientView() { stopTimer(); }

const std::vector<float>& TransientView::makeTestHit()
{
    static const std::vector<float> hit = generateTestHit();
    return hit;
}

std::vector<float> TransientView::levelCurve (const float* samples, int count)
{
    std::vector<float> curve;
    for (int centre = kLeadIn; centre < count; centre += kCurveHop)
    {
        // Near the end the window is cut at `count` and the sum divided by the samples really in
        // it: the last centre, 15336, averages 240 samples instead of 432. The 1e-12 keeps the
        // logarithm finite, so silence reads -117 dB.
        const int from = centre - kHalfWindow;
        const int to = std::min (centre + kHalfWindow, count);
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) samples[i] * samples[i];
        const int inWindow = to - from < 2 ? 1 : to - from;
        curve.push_back ((float) (10.0 * std::log10 (sum / inWindow + 1e-12) + 3.0));
    }
    return curve;
}

void TransientView::setPart (int newPart)
{
    part = juce::jlimit (0, kStemCount - 1, newPart);
    // Values far outside the -100..100 range force refresh() past its early return, so the curve
    // is rebuilt even when the new part has the same settings as the old one.
    shownAttack = shownSustain = -1000.0f;
    refresh();
}

// Any handle but sustain gives the attack row, noHandle included, so callers rule out noHandle
// first.
int TransientView::rowOf (int handle) { return handle == sustainHandle ? PartRow::tSustain : PartRow::tAttack; }

float TransientView::value (int row) const
{
    const auto* scene = model.getScene();
    return scene != nullptr ? scene->values[(size_t) part][(size_t) row].load() : 0.0f;
}

juce::String TransientView::valueText (int row) const { return formatParamValue (row, value (row)); }

void TransientView::refresh()
{
    const float attack = value (PartRow::tAttack);
    const float sustain = value (PartRow::tSustain);
    // Values within 0.02 of zero count as zero for the pill, though they still get a curve of
    // their own below.
    resetPill.setEnabled (std::abs (attack) > 0.02f || std::abs (sustain) > 0.02f);
    // An exact comparison is enough, as the shown values are plain copies of earlier readings. It
    // keeps the timer from running the shaper again on every tick.
    if (attack == shownAttack && sustain == shownSustain)
        return;
    shownAttack = attack;
    shownSustain = sustain;
    shapeTestHit (attack, sustain);
    repaint();
}

// Runs a new shaper over two copies of the hit in place, so no state from an earlier setting leaks
// into the curve. Both channels start out equal, and the left one is measured.
void TransientView::shapeTestHit (float attack, float sustain)
{
    const auto& hit = makeTestHit();
    std::vector<float> left (hit), right (hit);
    TransientShaper shaper;
    shaper.prepare (kBlock, kHitRate);
    const float a = shaperAmount (attack);
    const float s = shaperAmount (sustain);
    const int pieceLimit = shaper.bufferLength();
    // A block is cut further when the shaper's buffers are shorter than it: a limit of 200 splits
    // 512 samples into 200, 200 and 112. A limit of 0 skips the loop, since the inner one would
    // not advance, and the curve then equals the untouched one.
    for (int block = 0; block < kHitLength && pieceLimit > 0; block += kBlock)
    {
        const int blockEnd = std::min (block + kBlock, kHitLength);
        for (int start = block; start < blockEnd; start += pieceLimit)
        {
            const int n = std::min (pieceLimit, blockEnd - start);
            float* l = left.data() + start;
            float* r = right.data() + start;
            shaper.setParameters (a, s);
            shaper.process (l, r, l, shaper.outputLeft(), shaper.outputRight(), n);
            // The output goes back into the channel buffers first, because applyGain() works on
            // those.
            std::copy_n (shaper.outputLeft(), n, l);
            std::copy_n (shaper.outputRight(), n, r);
            // The presence stage follows the sustain amount, as on the audio path.
            shaper.applyGain (l, r, n, s);
        }
    }
    shapedCurve = levelCurve (left.data(), (int) left.size());
}

// ---- geometry ----------------------------------------------------------------------------------

juce::Rectangle<float> TransientView::plotArea() const
{
    // Leaves 34 px above for the header row and 40 px below for the time labels and the legend. A
    // component of 400 by 200 gets a plot of 368 by 126; one too small gets an empty plot, not a
    // negative size.
    return { 16.0f, 34.0f, (float) std::max (getWidth() - 32, 0), (float) std::max (getHeight() - 74, 0) };
}

juce::Point<float> TransientView::pointFor (int index, float db) const
{
    // Index 300 is 7200 samples or 150 ms, half the plot's width. A level of 0 dB lies 48/54 of
    // the way up, and levels beyond the scale are held at its edge, which paintCurves() uses to
    // reach the bottom.
    const auto plot = plotArea();
    const float seconds = (float) (index * kCurveHop) / (float) kHitRate;
    return { plot.getX() + plot.getWidth() * seconds / kShownSeconds,
             plot.getY() + plot.getHeight() * (1.0f - juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 54.0f)) };
}

juce::Point<float> TransientView::handlePosition (int handle) const
{
    if (shapedCurve.empty())
        return {};
    const int count = (int) shapedCurve.size();
    // Sustain sits at 150 ms, in the hit's tail, or on the last value of a shorter curve.
    int index = std::min (count - 1, 300);
    if (handle == attackHandle)
    {
        const auto first = shapedCurve.begin();
        // Attack sits on the loudest of the first 80 values, the first 40 ms, so its handle can
        // move sideways too when shaping shifts the peak.
        index = (int) std::distance (first, std::max_element (first, first + std::min (count, 80)));
    }
    return pointFor (index, shapedCurve[(size_t) index]);
}

int TransientView::handleAt (juce::Point<float> point) const
{
    const float toAttack = point.getDistanceFrom (handlePosition (attackHandle));
    const float toSustain = point.getDistanceFrom (handlePosition (sustainHandle));
    // With sustain 12 px and attack 20 px away this picks sustain; at equal distances the press
    // falls through to attack. A distance of exactly 13 px reaches neither.
    if (toSustain < std::min (toAttack, kHandleReach))
        return sustainHandle;
    return toAttack < kHandleReach ? attackHandle : noHandle;
}

// ---- mouse, timer and reset --------------------------------------------------------------------

void TransientView::mouseMove (const juce::MouseEvent& e)
{
    const int hit = handleAt (e.position);
    if (hit != hoverHandle)
    {
        hoverHandle = hit;
        repaint();
    }
    setMouseCursor (hit != noHandle ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void TransientView::mouseExit (const juce::MouseEvent&)
{
    if (hoverHandle == noHandle)
        return;
    hoverHandle = noHandle;
    repaint();
}

void TransientView::mouseDown (const juce::MouseEvent& e)
{
    dragHandle = handleAt (e.position);
    auto* scene = model.getScene();
    if (dragHandle == noHandle || scene == nullptr)
    {
        // Without a scene there is nothing to edit; clearing the handle makes mouseDrag() and
        // mouseUp() ignore the rest of this press, so no unopened gesture gets closed.
        dragHandle = noHandle;
        return;
    }
    const int row = rowOf (dragHandle);
    dragStart = value (row);
    // The history is begun before the gesture and before any value moves, so the step starts from
    // the state ahead of the drag.
    if (auto* history = model.getUndoHistory())
        history->begin (*scene, {}, false);
    model.beginPartParamGesture (part, row);
    repaint();
}

void TransientView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragHandle == noHandle)
        return;
    const float step = e.mods.isShiftDown() ? 0.25f : 1.0f;
    // Works from the value at the press and the whole distance since, so rounding does not add up
    // over many drag events. Up is a smaller y and raises the value: from 10, moving 30 px up
    // gives 40, or 17.5 with Shift.
    const float moved = std::round (e.position.y - e.mouseDownPosition.y);
    model.setPartParam (part, rowOf (dragHandle), juce::jlimit (-100.0f, 100.0f, dragStart - moved * step));
    refresh();
}

void TransientView::mouseUp (const juce::MouseEvent&)
{
    if (dragHandle == noHandle)
        return;
    // dragHandle still names the row here, so it is cleared last. The history records after the
    // final value has been set.
    model.endPartParamGesture (part, rowOf (dragHandle));
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    if (scene != nullptr && history != nullptr)
        history->record (*scene);
    dragHandle = noHandle;
    repaint();
}

void TransientView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int hit = handleAt (e.position);
    if (hit == noHandle || model.getScene() == nullptr)
        return;
    // JUCE sends a double-click after the second click's mouse-up, so the undo step and gesture
    // opened by that press are already closed.
    setPartParamWithUndo (model, part, rowOf (hit), 0.0f);
    refresh();
}

void TransientView::reset()
{
    auto* scene = model.getScene();
    if (scene == nullptr)
        return;
    auto* history = model.getUndoHistory();
    // Begun before the first write and recorded after the second, so the step spans both values.
    if (history != nullptr)
        history->begin (*scene, "Reset transients", false);
    setPartParamWithUndo (model, part, PartRow::tAttack, 0.0f);
    setPartParamWithUndo (model, part, PartRow::tSustain, 0.0f);
    if (history != nullptr)
        history->record (*scene);
    refresh();
}

void TransientView::visibilityChanged()
{
    if (! isVisible())
    {
        stopTimer();
        return;
    }
    // The values may have changed while the timer was stopped, so they are read at once and not a
    // tick later.
    refresh();
    startTimer (kTimerMs);
}

void TransientView::timerCallback() { refresh(); }

void TransientView::resized()
{
    const int width = resetPill.preferredWidth();
    resetPill.setBounds (getWidth() - width - 14, 4, width, 22);
}

// ---- paint -------------------------------------------------------------------------------------

void TransientView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::well));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    // Later calls paint over earlier ones: the handles cover the curves, and the bubble covers the
    // handles.
    paintHeader (g);
    paintGrid (g);
    paintCurves (g);
    paintHandles (g);
    paintBubble (g);
    paintLegend (g);
}

void TransientView::paintHeader (juce::Graphics& g) const
{
    const auto labelFont = smallFont();
    const auto numberFont = valueFont();
    float x = 16.0f;
    // Each call moves x past the text it drew, so the row closes up or spreads as the value texts
    // change length.
    const auto draw = [&] (const juce::String& text, const juce::Font& font, juce::uint32 colour, float gapAfter) {
        const float width = font.getStringWidthFloat (text) + 2.0f;
        g.setFont (font);
        g.setColour (juce::Colour (colour));
        g.drawText (text, juce::Rectangle<float> (x, 4.0f, width, 22.0f), juce::Justification::centredLeft, false);
        x += width + gapAfter;
    };
    draw ("Attack", labelFont, Palette::textMuted, 6.0f);
    draw (valueText (PartRow::tAttack), numberFont, Palette::text, 18.0f);
    draw ("Sustain", labelFont, Palette::textMuted, 6.0f);
    draw (valueText (PartRow::tSustain), numberFont, Palette::text, 0.0f);
}

void TransientView::paintGrid (juce::Graphics& g) const
{
    const auto plot = plotArea();
    g.setFont (smallFont());
    for (int ms = 0; ms <= 300; ms += 50)
    {
        const float x = plot.getX() + plot.getWidth() * (float) ms / 300.0f;
        g.setColour (Palette::withAlpha (Palette::text, 0x0f));
        g.fillRect (juce::Rectangle<float> (x, plot.getY(), 1.0f, plot.getHeight()));
        g.setColour (juce::Colour (Palette::textDim));
        const float top = plot.getBottom() + 5.0f;
        // The first and last labels are aligned inwards to stay within the plot; the ones between
        // are centred on their lines.
        if (ms == 0)
            g.drawText ("0", juce::Rectangle<float> (x, top, 60.0f, 14.0f), juce::Justification::centredLeft, false);
        else if (ms == 300)
            g.drawText ("300 ms", juce::Rectangle<float> (x - 60.0f, top, 60.0f, 14.0f), juce::Justification::centredRight, false);
        else
            g.drawText (juce::String (ms) + " ms", juce::Rectangle<float> (x - 30.0f, top, 60.0f, 14.0f), juce::Justification::centred, false);
    }
    g.setColour (Palette::withAlpha (Palette::text, 0x0f));
    for (float db : { 0.0f, -24.0f })
        g.fillRect (juce::Rectangle<float> (plot.getX(), pointFor (0, db).y, plot.getWidth(), 1.0f));
}

void TransientView::paintCurves (juce::Graphics& g) const
{
    const auto plot = plotArea();
    const auto lineOf = [this] (const std::vector<float>& curve) {
        juce::Path line;
        for (size_t k = 0; k < curve.size(); ++k)
        {
            const auto p = pointFor ((int) k, curve[k]);
            if (k == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
        }
        return line;
    };

    // The clip is undone on return, so handles at the plot's edge are drawn whole. The 2 px added
    // above and below keep the stroke from being cut where the level is held at the top or bottom.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (plot.expanded (0.0f, 2.0f).toNearestInt());
    if (! shapedCurve.empty())
    {
        const auto shaped = lineOf (shapedCurve);
        auto area = shaped;
        // Runs from the line's end down to the plot's bottom and back to the left, since -1000 dB
        // is held at the lower edge. This closes the area under the curve for the glow.
        area.lineTo (pointFor ((int) shapedCurve.size() - 1, -1000.0f));
        area.lineTo (pointFor (0, -1000.0f));
        area.closeSubPath();
        drawGlow (g, area, juce::Colour (Palette::cream), 0.55f, 1.0f);
        g.setColour (Palette::withAlpha (Palette::cream, 0xd9));
        g.strokePath (shaped, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    juce::Path dashed;
    const float dashes[] { 4.0f, 3.0f };
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, lineOf (untouchedCurve), dashes, 2);
    g.setColour (juce::Colour (Palette::textMuted));
    g.fillPath (dashed);
}

void TransientView::paintHandles (juce::Graphics& g) const
{
    for (int handle : { attackHandle, sustainHandle })
    {
        const auto at = handlePosition (handle);
        const bool active = handle == hoverHandle || handle == dragHandle;
        if (active)
        {
            g.setColour (Palette::withAlpha (Palette::cream, 0x29));
            g.fillEllipse (juce::Rectangle<float> (21.0f, 21.0f).withCentre (at));
        }
        const float size = active ? 13.0f : 11.0f;
        const auto disc = juce::Rectangle<float> (size, size).withCentre (at);
        // The disc is filled before its ring is drawn, so the curve does not show through the
        // handle.
        g.setColour (juce::Colour (Palette::window));
        g.fillEllipse (disc);
        g.setColour (juce::Colour (Palette::cream));
        g.drawEllipse (disc, 1.5f);
    }
}

void TransientView::paintBubble (juce::Graphics& g) const
{
    // The dragged handle comes first, as the pointer can be far from it, or over the other one,
    // during a drag.
    const int handle = dragHandle != noHandle ? dragHandle : hoverHandle;
    if (handle == noHandle)
        return;
    const auto text = juce::String (handle == attackHandle ? "Attack  " : "Sustain  ") + valueText (rowOf (handle));
    const auto font = smallFont();
    const auto plot = plotArea();
    const auto at = handlePosition (handle);
    const float width = font.getStringWidthFloat (text) + 16.0f;
    // Placed 12 px right of and 30 px above the handle, then pushed back into the plot: with the
    // right edge at 384, a width of 90 and a handle at 300, x is 294, not 312. In a plot narrower
    // than the bubble the left edge wins.
    const float x = std::max (plot.getX(), std::min (at.x + 12.0f, plot.getRight() - width));
    const float y = std::max (plot.getY(), std::min (at.y - 30.0f, plot.getBottom() - 20.0f));
    const juce::Rectangle<float> box (x, y, width, 20.0f);
    g.setColour (juce::Colour (Palette::overlay));
    g.fillRoundedRectangle (box, 3.0f);
    g.setFont (font);
    g.setColour (juce::Colour (Palette::text));
    g.drawText (text, box, juce::Justification::centred, false);
}

void TransientView::paintLegend (juce::Graphics& g) const
{
    // Starts 24 px under the plot, below the time labels, which end at 19 px. The samples copy the
    // curves' colours, with the dashes drawn as three short bars.
    const float top = plotArea().getBottom() + 24.0f;
    g.setColour (juce::Colour (Palette::cream));
    g.fillRect (juce::Rectangle<float> (16.0f, top + 6.0f, 14.0f, 1.6f));
    g.setColour (juce::Colour (Palette::textMuted));
    for (float x : { 100.0f, 106.0f, 112.0f })
        g.fillRect (juce::Rectangle<float> (x, top + 6.0f, 4.0f, 1.0f));
    g.setFont (smallFont());
    g.drawText ("Shaped", juce::Rectangle<float> (36.0f, top, 60.0f, 14.0f), juce::Justification::centredLeft, false);
    g.drawText ("Untouched", juce::Rectangle<float> (124.0f, top, 80.0f, 14.0f), juce::Justification::centredLeft, false);
}

} // namespace rev::ui
