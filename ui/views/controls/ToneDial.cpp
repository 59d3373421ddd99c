/*
 * Turns drags, wheel turns and typed text into the value of one EQ role and draws that value as a
 * rotary knob. The view's bands hold the real state: an edit copies them, lets assignToneBand
 * change the copy, commits it and reads the value back, so shownValue is a cache for painting.
 * Gestures work on a knob position from 0 to 1, which positionOf and valueAt translate from and to
 * Hz or dB. Edits run between openStep and closeStep, which hand the scene to the undo history
 * before and after the change.
 */
#include "ui/views/controls/ToneDial.h"

#include "processor/UndoHistory.h"
#include "rooms/EqToneControls.h"
#include "ui/Model.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/eq/EqValueText.h"
#include "ui/views/eq/EqView.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
constexpr juce::uint32 kText = 0xfff2ede5;
constexpr juce::uint32 kSoftText = 0xffc4bdb2;
constexpr juce::uint32 kDimText = 0xff9d968b;
constexpr juce::uint32 kMutedText = Palette::textDim;
constexpr juce::uint32 kTrack = 0xff0f0e0c;
constexpr float kSweep = juce::MathConstants<float>::pi * 0.75f; // 135 degrees either side of 12 o'clock

// Tells the two kinds of value apart: a cut role's value is a frequency in Hz, a shelf role's is a
// gain in dB.
bool isCutRole (int role)
{
    return role == EqRole::lowCut || role == EqRole::highCut;
}

const ToneShelfDefaults& shelvesOf (int which)
{
    return which == 0 ? kRoomEqShelves : kPartEqShelves;
}

const char* nameOf (int role)
{
    switch (role)
    {
        case EqRole::lowCut: return "Low cut";
        case EqRole::lowShelf: return "Low";
        case EqRole::highShelf: return "High";
        default: return "High cut";
    }
}

float angleOf (float position)
{
    // Position 0.5 gives angle 0, which is 12 o'clock; 0 gives -135 degrees and 1 gives +135
    // degrees.
    return -kSweep + 2.0f * kSweep * position;
}

juce::Path arc (juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path p;
    // The ends are sorted because the value arc can run either way: a high cut's starts at
    // position 1 and goes back to the value.
    p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, std::min (from, to), std::max (from, to), true);
    return p;
}
} // namespace

ToneDial::ToneDial (EqView& graph, int toneRole) : view (graph), role (toneRole)
{
    shownValue = currentValue();
    if (role == EqRole::lowCut)
        setTooltip ("Takes the lows out of the sound under this frequency (12 dB per octave).");
    else if (role == EqRole::highCut)
        setTooltip ("Takes the highs out of the sound over this frequency (12 dB per octave).");
    else
        setTooltip (juce::String (role == EqRole::lowShelf ? "Turns the lows" : "Turns the highs")
                    + " up or down: a gentle shelf around " + frequencyText (shelfHz()) + ".");
}

// A dial can be deleted in the middle of a drag, and the begun undo step is then recorded here.
// This goes through the view, so the view must outlive the dial.
ToneDial::~ToneDial()
{
    if (gestureOpen)
        closeStep();
}

// ---- values -----------------------------------------------------------------------------------

float ToneDial::positionOf (int role, float value)
{
    // Logarithmic, so equal travel is an equal frequency ratio. The range 20 to 1000 Hz is a
    // factor of 50, and 141.4 Hz gives log (7.07) / log (50) = 0.5.
    if (role == EqRole::lowCut)
        return std::log (juce::jlimit (20.0f, 1000.0f, value) / 20.0f) / std::log (50.0f);
    // The same scale over a factor of 20: about 4472 Hz sits in the middle.
    if (role == EqRole::highCut)
        return std::log (juce::jlimit (1000.0f, 20000.0f, value) / 1000.0f) / std::log (20.0f);
    // Linear in dB, with gains outside -12 to 12 pinned to the ends: 6 dB gives 18 / 24 = 0.75.
    return value < -12.0f ? 0.0f : (std::min (value, 12.0f) + 12.0f) / 24.0f;
}

// The inverse of positionOf apart from the snap at 0 dB. The position is not limited here, so
// callers clamp it to 0..1 first.
float ToneDial::valueAt (int role, float position)
{
    if (role == EqRole::lowCut)
        return 20.0f * std::pow (50.0f, position);
    if (role == EqRole::highCut)
        return 1000.0f * std::pow (20.0f, position);
    const float gain = 24.0f * position - 12.0f;
    // Makes 0 dB easy to hit: position 0.505 would be 0.12 dB and becomes exactly 0. The snap
    // covers about 2 px on either side in a normal drag.
    return std::abs (gain) < 0.25f ? 0.0f : gain;
}

float ToneDial::neutralOf (int role)
{
    return role == EqRole::lowCut ? 20.0f : role == EqRole::highCut ? 20000.0f : 0.0f;
}

bool ToneDial::isNeutral (int role, float value)
{
    // The cuts have a tolerance of one percent at the neutral end, so a frequency that went
    // through log and pow still counts as off.
    if (role == EqRole::lowCut)
        return value <= 20.2f;
    if (role == EqRole::highCut)
        return value >= 19800.0f;
    return std::abs (value) < 0.05f;
}

// Gives the index of the first used band with this role, or -1. An unused band is skipped even if
// its role field still matches.
int ToneDial::roleSlot() const
{
    const auto& bands = view.getBands();
    const auto held = std::find_if (bands.begin(), bands.end(), [this] (const EqBand& b) { return b.used && b.role == role; });
    return held == bands.end() ? -1 : (int) std::distance (bands.begin(), held);
}

float ToneDial::currentValue() const
{
    const int slot = roleSlot();
    // No band holds the role, so the knob rests at neutral.
    if (slot < 0)
        return neutralOf (role);
    const auto& band = view.getBands()[(size_t) slot];
    return isCutRole (role) ? band.freq : band.gain;
}

float ToneDial::shelfHz() const
{
    const auto& shelves = shelvesOf (view.getWhich());
    return role == EqRole::lowShelf ? shelves.lowShelfHz : shelves.highShelfHz;
}

bool ToneDial::canAct() const
{
    const auto& bands = view.getBands();
    return roleSlot() >= 0 || std::any_of (bands.begin(), bands.end(), [] (const EqBand& b) { return ! b.used; });
}

juce::String ToneDial::detailText() const
{
    if (! canAct())
        return "All 8 bands in use";
    const int slot = roleSlot();
    // Without a band there is no slope to read, so the line shows 12, the figure the tooltip
    // names.
    if (isCutRole (role))
        return juce::String (slot >= 0 ? view.getBands()[(size_t) slot].slope : 12) + " dB/oct";
    return frequencyText (slot >= 0 ? view.getBands()[(size_t) slot].freq : shelfHz());
}

void ToneDial::refresh()
{
    shownValue = currentValue();
    repaint();
}

// Commits just when assignToneBand reports a change. The shown value is then read back from the
// bands instead of being taken from the argument, so the dial shows what the bands really hold,
// even if the request was adjusted or found no band.
void ToneDial::apply (float value)
{
    auto next = view.getBands();
    if (assignToneBand (next, role, shelvesOf (view.getWhich()), value))
        view.commit (next);
    const float now = currentValue();
    if (now != shownValue)
    {
        shownValue = now;
        repaint();
    }
}

void ToneDial::openStep (bool mergeable)
{
    // The scene and the history can each be null; the edit then goes ahead without an undo record.
    auto& model = view.getModel();
    if (auto* scene = model.getScene(); scene != nullptr)
        if (auto* history = model.getUndoHistory(); history != nullptr)
            history->begin (*scene, {}, mergeable);
}

// Pairs with openStep and must run after the commit, since record gets the scene as it is at this
// moment.
void ToneDial::closeStep()
{
    auto& model = view.getModel();
    if (auto* scene = model.getScene(); scene != nullptr)
        if (auto* history = model.getUndoHistory(); history != nullptr)
            history->record (*scene);
}

// ---- gestures ---------------------------------------------------------------------------------

void ToneDial::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ToneDial::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void ToneDial::mouseDown (const juce::MouseEvent&)
{
    // Drags are measured from this position and not from the previous event, so the snap at 0 dB
    // cannot hold the knob back during slow movement.
    startPosition = positionOf (role, currentValue());
    // The step is opened by the first drag event that can act, so a press without movement leaves
    // nothing in the undo history.
    gestureOpen = false;
}

void ToneDial::mouseDrag (const juce::MouseEvent& e)
{
    if (! canAct())
        return;
    if (! gestureOpen)
    {
        openStep (false);
        gestureOpen = true;
    }
    // Pixels for the full travel: 110 px from the middle adds 110 / 220 = 0.5 and reaches the end,
    // while with Shift it adds about 0.12.
    const float k = e.mods.isShiftDown() ? 900.0f : 220.0f;
    // Right and up both increase; y grows downwards on screen, hence the minus.
    const int moved = e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY();
    apply (valueAt (role, juce::jlimit (0.0f, 1.0f, startPosition + (float) moved / k)));
}

void ToneDial::mouseUp (const juce::MouseEvent&)
{
    if (gestureOpen)
    {
        closeStep();
        gestureOpen = false;
    }
    // The value text has the accent colour while gestureOpen is set, so it must be redrawn even if
    // the value stayed the same.
    repaint();
}

void ToneDial::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! canAct())
        return;
    // Both axes count because some systems turn a vertical wheel into a horizontal one while Shift
    // is held.
    const float step = (wheel.deltaX + wheel.deltaY) * (e.mods.isShiftDown() ? 0.02f : 0.08f);
    // Leaves before openStep, so a negligible turn creates no undo step.
    if (std::abs (step) < 0.0001f)
        return;
    openStep (true);
    apply (valueAt (role, juce::jlimit (0.0f, 1.0f, positionOf (role, currentValue()) + step)));
    closeStep();
}

// The lower 34 px belong to the two text lines and the knob gets the rest, capped at 70. For 80 x
// 100 that is min (66, 80) - 6 = 60. A very small dial gives a negative result.
float ToneDial::editorDiameter() const
{
    const int h = getHeight(), w = getWidth();
    return (float) std::min (std::min (h - std::min (h, 34), w) - 6, 70);
}

// Centred on the same point as the knob in paint, so the two must change together. For 80 x 100
// this is x 10, y 21, width 60, height 24.
juce::Rectangle<int> ToneDial::valueArea() const
{
    const float d = editorDiameter();
    const int knobHeight = getHeight() - std::min (getHeight(), 34);
    return { juce::roundToInt ((float) getWidth() / 2.0f - d / 2.0f), juce::roundToInt ((float) knobHeight / 2.0f - 12.0f),
             juce::roundToInt (d), 24 };
}

// On the value this opens the editor, elsewhere it resets to neutral. When no band can take the
// role, a double click on the value resets as well.
void ToneDial::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (valueArea().contains (e.getPosition()) && canAct())
    {
        showEditor();
        return;
    }
    openStep (false);
    apply (neutralOf (role));
    closeStep();
}

// ---- the inline editor ------------------------------------------------------------------------

void ToneDial::showEditor()
{
    const float d = editorDiameter();
    const auto area = valueArea();
    editor = std::make_unique<juce::TextEditor>();
    // finishEdit acts once per editor, and this arms it again for the new one.
    editDone = false;
    editor->setBounds (area.getX() - 4, area.getY() - 1, juce::roundToInt (d) + 8, 26);
    editor->setFont (LookAndFeel::fontFor (FontStyle::semiBold, 13.5f));
    editor->setJustification (juce::Justification::centred);

    const float value = currentValue();
    juce::String text;
    // A cut that is off opens with an empty field, as it has no frequency to edit.
    if (! (isCutRole (role) && isNeutral (role, value)))
    {
        text = toneValueText (role, value).upToFirstOccurrenceOf (" ", false, false);
        // Cutting at the first space also drops the unit, so the k is put back for parsed to
        // multiply by 1000 again.
        if (isCutRole (role) && value >= 1000.0f)
            text << "k";
    }
    editor->setText (text, false);
    editor->onReturnKey = [this] { finishEdit (true); };
    editor->onFocusLost = [this] { finishEdit (true); };
    editor->onEscapeKey = [this] { finishEdit (false); };
    // The editor must be showing before it can take the keyboard focus.
    addAndMakeVisible (*editor);
    editor->selectAll();
    editor->grabKeyboardFocus();
    repaint();
}

// Returns nothing for text that cannot be read, and otherwise a value already limited to the
// role's range.
std::optional<float> ToneDial::parsed (juce::String text) const
{
    text = text.trim().toLowerCase().replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-");
    if (text.isEmpty())
        return std::nullopt;
    // Tested first because "off" has no digits and "0" is not a positive frequency, so the checks
    // below would refuse both.
    if (isCutRole (role) && (text == "off" || text == "0"))
        return neutralOf (role);
    // getFloatValue reads text without a number as 0, which would silently flatten a shelf.
    if (! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    float number = text.getFloatValue();
    if (! isCutRole (role))
        return juce::jlimit (-12.0f, 12.0f, number);
    // Any k counts, so "2.5k" and "2.5 kHz" both give 2500.
    if (text.containsChar ('k'))
        number *= 1000.0f;
    // Written as a negation so that NaN is refused along with zero and negative numbers.
    if (! (number > 0.0f))
        return std::nullopt;
    return role == EqRole::lowCut ? juce::jlimit (20.0f, 1000.0f, number) : juce::jlimit (1000.0f, 20000.0f, number);
}

void ToneDial::finishEdit (bool shouldApply)
{
    // Return or Escape can be followed by a focus loss from the same editor, which lives on until
    // the posted removal. The first call decides and later ones are ignored.
    if (editor == nullptr || editDone)
        return;
    editDone = true;
    if (shouldApply)
    {
        if (const auto value = parsed (editor->getText()))
        {
            openStep (false);
            apply (*value);
            closeStep();
        }
    }
    // Not from inside the editor's own callback: the removal waits for the message loop.
    juce::MessageManager::callAsync ([dial = juce::Component::SafePointer<ToneDial> (this)] {
        // The dial itself may be gone by the time the message loop gets here.
        if (dial == nullptr)
            return;
        dial->editor.reset();
        dial->shownValue = dial->currentValue();
        dial->repaint();
    });
}

// ---- paint ------------------------------------------------------------------------------------

void ToneDial::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float labelHeight = std::min (h, 34.0f);
    const float knobHeight = h - labelHeight;
    const juce::Point<float> c (w / 2.0f, knobHeight / 2.0f);
    // The 6 px margin leaves room for the glow: its 12 px stroke reaches r + 6 = d / 2 + 3, half
    // the space available.
    const float d = std::min (knobHeight, w) - 6.0f;
    const float r = d / 2.0f - 3.0f;
    const juce::uint32 accent = view.getWhich() == 0 ? 0xfff0a65e : 0xffe9e3d8;
    const bool active = canAct();
    const bool neutral = isNeutral (role, shownValue);
    const float position = positionOf (role, shownValue);
    const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
    const auto stroke = [&] (const juce::Path& p, float width, juce::Colour colour) {
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (width, curved, juce::PathStrokeType::rounded));
    };

    // A dial too small for a ring draws no arcs.
    if (r > 0.0f)
    {
        const auto track = arc (c, r, -kSweep, kSweep);
        stroke (track, 6.0f, juce::Colour (kTrack));
        stroke (track, 1.0f, Palette::withAlpha (kText, 0x18));
        // Marks 0 dB at 12 o'clock. The cuts have their neutral point at one end and need no mark.
        if (! isCutRole (role))
        {
            g.setColour (juce::Colour (kMutedText));
            g.fillRect (c.x - 0.5f, c.y - r - 2.0f, 1.0f, 4.0f);
        }
        if (active && ! neutral)
        {
            // The lit arc grows from the neutral position: the left end for a low cut, the right
            // end for a high cut, the middle for a shelf.
            const float from = role == EqRole::lowCut ? 0.0f : role == EqRole::highCut ? 1.0f : 0.5f;
            const auto value = arc (c, r, angleOf (from), angleOf (position));
            stroke (value, 12.0f, Palette::withAlpha (accent, 0x1f));
            stroke (value, 3.0f, juce::Colour (accent));
        }
    }
    const juce::uint32 dotColour = ! active ? kMutedText : neutral ? kDimText : kText;
    const float angle = angleOf (position);
    g.setColour (juce::Colour (dotColour));
    // The angle runs clockwise from 12 o'clock, so x takes the sine and y subtracts the cosine: at
    // angle 0 the dot is at the top.
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre ({ c.x + r * std::sin (angle), c.y - r * std::cos (angle) }));

    // The inline editor lies over this text, so it is left out while the editor exists.
    if (editor == nullptr)
    {
        g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 13.5f));
        g.setColour (juce::Colour (gestureOpen ? accent : dotColour));
        g.drawText (toneValueText (role, shownValue), juce::Rectangle<float> (c.x - (d + 8.0f) / 2.0f, c.y - 10.0f, d + 8.0f, 20.0f),
                    juce::Justification::centred, false);
    }

    // The name takes up to 17 px of the label space and the detail line up to 14 px of what
    // remains. In a low dial the detail line shrinks away first.
    const float nameHeight = std::min (labelHeight, 17.0f);
    g.setFont (LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f));
    g.setColour (juce::Colour (! active ? kMutedText : isMouseOver (true) ? kText : kSoftText));
    g.drawText (nameOf (role), juce::Rectangle<float> (0.0f, knobHeight, w, nameHeight), juce::Justification::centred, false);

    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f));
    g.setColour (juce::Colour (kMutedText));
    g.drawText (detailText(), juce::Rectangle<float> (0.0f, knobHeight + nameHeight, w, std::min (labelHeight - nameHeight, 14.0f)),
                juce::Justification::centred, false);
}

} // namespace rev::ui
