/*
 * Edits one part parameter by handle, body drag, wheel, switch press or typing, and paints it as a
 * label, a value and a track. A press stores where it began; the first real movement calls
 * beginGesture, later ones call setDuringGesture, and the release calls endGesture, while one-shot
 * edits use setAsGesture. A handle drag follows the pointer along the track, whereas a body drag
 * is scaled by fixed pixel distances. Closing the inline editor clears `editing` at once but
 * deletes the editor from a posted callback, so the two can differ for a moment.
 */
#include "ui/views/controls/ValueStrip.h"

#include "processor/ParamText.h"
#include "scene/PartParam.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/controls/ParamPosition.h"

#include <cmath>

namespace rev::ui
{
namespace
{
constexpr float trackInset = 8.0f;
constexpr float handleReach = 12.0f;
// The handle reacts to half a pixel, while the body waits for 3 px so that a slightly unsteady
// click does not change the value.
constexpr float handleStartDistance = 0.5f;
constexpr int bodyStartDistance = 3;
// Pixels of body drag for the whole range, whatever the strip's width.
constexpr float bodyPixelsPerTravel = 300.0f;
constexpr float bodyPixelsPerTravelFine = 1200.0f;
constexpr float handleFineFactor = 0.25f;
constexpr float wheelStep = 0.08f;
constexpr float wheelStepFine = 0.02f;

// For these kinds the bar starts at the position of value 0 instead of the left end, so it shows
// the sign.
bool growsFromMiddle (ParamKind kind)
{
    return kind == ParamKind::EarlyLate || kind == ParamKind::SignedPercent;
}
} // namespace

/** The inline editor. The first click of a double click opens it under the pointer, so the second
    click lands on it: when the very first press the editor gets is already part of a multi-click,
    that double click belongs to the strip and is handed back. */
class ValueStrip::InlineEditor : public juce::TextEditor
{
public:
    std::function<void()> onOpeningDoubleClick;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! pressedBefore && e.getNumberOfClicks() > 1)
            openingDoubleClick = true;
        // Set after the test, so just the first press can mark the opening double click; later
        // double clicks inside the editor reach TextEditor as usual.
        pressedBefore = true;
        // The base class is not given the press that belongs to the strip.
        if (! openingDoubleClick)
            juce::TextEditor::mouseDown (e);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (openingDoubleClick && onOpeningDoubleClick)
            onOpeningDoubleClick();
        else
            juce::TextEditor::mouseDoubleClick (e);
    }

private:
    bool pressedBefore = false;
    bool openingDoubleClick = false;
};

ValueStrip::ValueStrip (Model* m, int r, juce::Colour c) : PartParamControl (m, r, c)
{
    setRepaintsOnMouseActivity (true);
}

ValueStrip::ValueStrip (Model* m, int p, int r, juce::Colour c) : ValueStrip (m, r, c)
{
    setPart (p);
}

// Defined here, where InlineEditor is complete, because the unique_ptr must be able to delete it.
ValueStrip::~ValueStrip() = default;

juce::TextEditor* ValueStrip::getEditor() const noexcept
{
    return editor.get();
}

void ValueStrip::setLabel (const juce::String& text)
{
    label = text;
    repaint();
}

bool ValueStrip::isToggle() const
{
    return param().valueKind == ParamKind::OnOff;
}

float ValueStrip::trackX (float position) const
{
    // A strip 216 px wide has 200 px of track, so position 0.5 lies at 8 + 100 = 108.
    return trackInset + ((float) getWidth() - 2.0f * trackInset) * position;
}

bool ValueStrip::inHandleZone (juce::Point<float> p) const
{
    // A switch has no handle, and none can be grabbed while a value is being typed.
    if (isToggle() || editing)
        return false;
    const float h = (float) getHeight();
    const float x = trackX (paramPosition (row, value));
    // The zone is 24 px wide and reaches from 16 px above the bottom edge to 2 px below it, larger
    // than the handle drawn.
    return std::abs (p.x - x) <= handleReach && p.y >= h - 16.0f && p.y <= h + 2.0f;
}

void ValueStrip::updateHandleHot (juce::Point<float> p)
{
    const bool hot = inHandleZone (p);
    // Mouse moves arrive constantly; the cursor and the painting change just when the zone is
    // entered or left.
    if (hot == handleHot)
        return;
    handleHot = hot;
    setMouseCursor (hot ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void ValueStrip::mouseMove (const juce::MouseEvent& e)
{
    updateHandleHot (e.position);
}

void ValueStrip::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ValueStrip::mouseExit (const juce::MouseEvent&)
{
    handleHot = false;
    repaint();
}

void ValueStrip::mouseDown (const juce::MouseEvent& e)
{
    if (! canEdit())
        return;
    if (isToggle())
    {
        // A switch flips on the press itself, and the release then does nothing for it.
        setAsGesture (isSwitchOn (value) ? 0.0f : 1.0f);
        return;
    }
    dragStartPosition = paramPosition (row, value);
    dragging = false;
    handlePressed = inHandleZone (e.position);
    pressPosition = e.position;
    // The body drag stays measured from dragStartPosition. The handle drag uses this separate
    // reference, which dragHandle moves when Shift changes.
    referencePosition = targetPosition = dragStartPosition;
    referenceX = e.position.x;
    shiftAtReference = e.mods.isShiftDown();
}

void ValueStrip::mouseDrag (const juce::MouseEvent& e)
{
    // Asked again on each event, since editing may become unavailable during a drag.
    if (isToggle() || ! canEdit())
        return;
    if (handlePressed)
        dragHandle (e);
    else
        dragBody (e);
}

void ValueStrip::dragHandle (const juce::MouseEvent& e)
{
    if (! dragging)
    {
        if (std::abs (e.position.x - pressPosition.x) < handleStartDistance)
            return;
        dragging = true;
        beginGesture();
    }
    const bool shift = e.mods.isShiftDown();
    // Starts a new reference when Shift goes down or up, so the handle goes on from where it is.
    // With 200 px of track, 100 px from 0.2 gives 0.7; pressing Shift there makes the next 40 px
    // add 40 / 200 * 0.25 = 0.05.
    if (shift != shiftAtReference)
    {
        referencePosition = targetPosition;
        referenceX = e.position.x;
        shiftAtReference = shift;
    }
    // Keeps the division valid when the strip is narrower than its two insets.
    const float travel = juce::jmax (1.0f, (float) getWidth() - 2.0f * trackInset);
    // Keeps the raw position instead of one read back from the value, so any rounding of the value
    // does not feed into the drag.
    targetPosition = referencePosition + (e.position.x - referenceX) / travel * (shift ? handleFineFactor : 1.0f);
    setDuringGesture (paramValueAt (row, targetPosition));
}

void ValueStrip::dragBody (const juce::MouseEvent& e)
{
    const float dx = std::round (e.position.x - pressPosition.x);
    const float dy = std::round (e.position.y - pressPosition.y);
    if (! dragging)
    {
        // Until the pointer is 3 px away no gesture is begun, and a release leaves the value
        // alone.
        if (std::round (e.position.getDistanceFrom (pressPosition)) < (float) bodyStartDistance)
            return;
        dragging = true;
        beginGesture();
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    }
    const float perTravel = e.mods.isShiftDown() ? bodyPixelsPerTravelFine : bodyPixelsPerTravel;
    // Right and up increase: 75 px adds 75 / 300 = 0.25, or 0.0625 with Shift.
    setDuringGesture (paramValueAt (row, dragStartPosition + (dx - dy) / perTravel));
}

void ValueStrip::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        endGesture();
        dragging = false;
        handlePressed = false;
        // The pointer may have ended on or off the handle, so the hot state and the cursor are
        // worked out again from the final value.
        handleHot = inHandleZone (e.position);
        setMouseCursor (handleHot ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
        repaint();
        return;
    }
    // Copied before it is cleared, because the test below still needs it.
    const bool wasOnHandle = handlePressed;
    handlePressed = false;
    // The editor opens just for a single click on the body's right half with the pointer exactly
    // where it was pressed. The handle is excluded, so touching it never starts typing.
    if (! canEdit() || isToggle() || wasOnHandle || e.getNumberOfClicks() != 1 || e.mouseWasDraggedSinceMouseDown()
        || e.position != pressPosition || e.position.x <= (float) (getWidth() / 2))
        return;
    openEditor();
}

void ValueStrip::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isToggle() || ! canEdit())
        return;
    if (editor != nullptr)
    {
        // No callback of the editor is running here, so it is deleted at once, unlike in
        // closeEditor.
        editor.reset();
        editing = false;
    }
    resetToDefault();
}

void ValueStrip::resetToDefault()
{
    setAsGesture (param().defaultValue);
}

void ValueStrip::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isToggle() || ! canEdit())
        return;
    turnWheel (wheel, e.mods.isShiftDown() ? wheelStepFine : wheelStep);
}

void ValueStrip::openEditor()
{
    const int w = getWidth(), h = getHeight();
    editor = std::make_unique<InlineEditor>();
    // Covers the right half, where the value is drawn: a 200 x 30 strip gives x 102, width 96 and
    // height 24. The jmax calls keep a tiny strip from giving negative sizes.
    editor->setBounds (w - w / 2 + 2, 3, juce::jmax (0, w / 2 - 4), juce::jmax (0, h - 6));
    editor->setFont (LookAndFeel::fontFor (FontStyle::semiBold, 13.0f, 0.0f));
    editor->setJustification (juce::Justification::centredRight);
    editor->setIndents (6, 2);
    editor->setText (formatParamValue (row, value), juce::dontSendNotification);
    editor->onReturnKey = [this] { commitEditor(); };
    editor->onFocusLost = [this] { commitEditor(); };
    editor->onEscapeKey = [this] { closeEditor(); };
    editor->onOpeningDoubleClick = [this] {
        // Inside the editor's own callback: hide it now, delete it in the posted close.
        editor->setVisible (false);
        // Hiding the editor can make it lose focus and commit its text. The reset comes last, so
        // the default is what remains.
        closeEditor();
        resetToDefault();
    };
    addAndMakeVisible (*editor);
    editor->grabKeyboardFocus();
    editor->selectAll();
    // Set last, so a focus callback during the set-up above finds no edit to commit.
    editing = true;
    repaint();
}

void ValueStrip::commitEditor()
{
    // Return commits and the focus loss that follows calls this again; the second call ends here.
    if (! editing || editor == nullptr)
        return;
    // If editing is no longer possible the typed text is dropped, but the editor still closes.
    if (canEdit())
        setAsGesture (parseParamValue (row, editor->getText()));
    closeEditor();
}

void ValueStrip::closeEditor()
{
    if (! editing)
        return;
    // Cleared before the posted deletion so that paint shows the value again and late callbacks
    // return early.
    editing = false;
    // The editor is deleted later: this runs inside its own key or focus callback.
    juce::WeakReference<ValueStrip> strip (this);
    juce::MessageManager::callAsync ([strip] {
        // Null when the strip was deleted before the message ran.
        if (auto* s = strip.get())
        {
            s->editor.reset();
            s->refresh();
            s->repaint();
        }
    });
}

void ValueStrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool over = isMouseOverOrDragging();
    if (over || dragging)
    {
        g.setColour (Palette::withAlpha (Palette::text, 0x09));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    }

    // The label and the value share this area, one at each end; the bottom 5 px are left to the
    // track.
    const juce::Rectangle<float> labelArea (trackInset, 0.0f, juce::jmax (0.0f, w - 16.0f), juce::jmax (0.0f, h - 5.0f));
    g.setFont (LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f));
    g.setColour (juce::Colour (over ? Palette::text : Palette::textSoft));
    g.drawText (label.isEmpty() ? juce::String (param().displayName) : label, labelArea,
                juce::Justification::centredLeft, true);

    if (isToggle())
    {
        paintToggle (g, labelArea);
        return;
    }
    if (! editing)
    {
        g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 13.0f, 0.0f));
        g.setColour (dragging ? colour : juce::Colour (Palette::text));
        g.drawText (formatParamValue (row, value), labelArea, juce::Justification::centredRight, true);
    }
    paintTrack (g);
}

void ValueStrip::paintToggle (juce::Graphics& g, juce::Rectangle<float> labelArea)
{
    // The switch ends 8 px from the right edge, in line with trackInset: w - 34 + 26 = w - 8.
    const juce::Rectangle<float> s ((float) getWidth() - 34.0f, labelArea.getHeight() / 2.0f - 7.0f, 26.0f, 14.0f);
    const bool on = isSwitchOn (value);
    g.setColour (on ? colour.withAlpha ((juce::uint8) 0xe6) : juce::Colour (Palette::well));
    g.fillRoundedRectangle (s, 7.0f);
    g.setColour (on ? colour : Palette::withAlpha (Palette::text, 0x2b));
    g.drawRoundedRectangle (s.getX() + 0.5f, s.getY() + 0.5f, 25.0f, 13.0f, 7.0f, 1.0f);
    g.setColour (juce::Colour (on ? Palette::window : Palette::textMuted));
    // The knob's centre is 7 px from either end, since 26 - 7 = 19, which leaves 2 px around its
    // radius of 5.
    const float knobX = s.getX() + (on ? 19.0f : 7.0f);
    g.fillEllipse (knobX - 5.0f, s.getY() + 7.0f - 5.0f, 10.0f, 10.0f);
}

void ValueStrip::paintTrack (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Palette::withAlpha (Palette::text, 0x2b));
    g.fillRect (trackInset, h - 3.0f, w - 2.0f * trackInset, 1.0f);

    const float anchor = growsFromMiddle (param().valueKind) ? trackX (paramPosition (row, 0.0f)) : trackX (0.0f);
    const float x = trackX (paramPosition (row, value));
    const bool handleDrag = dragging && handlePressed;
    // The bar stays muted at the default value and takes the strip's colour once the value differs
    // or the handle is in use.
    const bool lit = handleHot || handleDrag || std::abs (value - param().defaultValue) >= 0.0001f;
    const juce::Colour barColour = lit ? colour : juce::Colour (Palette::textMuted);
    g.setColour (barColour);
    // The value can lie on either side of the anchor, so the left edge is the smaller x and the
    // width is the distance.
    g.fillRect (juce::jmin (anchor, x), h - 3.5f, std::abs (x - anchor), 2.0f);

    if (handleHot || handleDrag)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (x - 7.0f, h - 12.0f, 14.0f, 12.0f, 5.0f);
        g.setColour (colour);
        g.fillRoundedRectangle (x - 1.5f, h - 10.0f, 3.0f, 10.0f, 1.0f);
    }
    else
    {
        g.setColour (barColour);
        g.fillRect (x - 1.0f, h - 6.0f, 2.0f, 7.0f);
    }
}

} // namespace rev::ui
