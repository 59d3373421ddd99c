#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev
{
struct PartParam;
}

namespace rev::ui
{

class Model;

/** What the value strip and the dial share: the part and row they edit, the value they show, their
    accent colour, and the edit gesture every one of their edits goes through (an undo step opened
    with an empty name and not mergeable, the host gesture begun, values set, the gesture ended, the
    step recorded, the value read again). Message thread only. */
class PartParamControl : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    /** Points the control at a part (0..5) and re-reads the value; the owner calls it. */
    void setPart (int newPart);
    int getPart() const noexcept { return part; }
    int getRow() const noexcept { return row; }
    float getValue() const noexcept { return value; }
    bool isDragging() const noexcept { return dragging; }

    /** Re-reads the value from the scene (the row's default without one); repaints when it changed.
        The owner calls it when the model changed. */
    void refresh();

protected:
    PartParamControl (Model* model, int row, juce::Colour colour);

    /** The row's table entry (row clamped to 0..18). */
    const PartParam& param() const;
    /** The scene's value of (part, row), or the row's default without a scene. */
    float readValue() const;
    /** A model with a scene: edits are possible. */
    bool canEdit() const;

    void beginGesture();
    void setDuringGesture (float newValue);
    void endGesture();
    /** One whole gesture setting `newValue`. */
    void setAsGesture (float newValue);
    /** A wheel turn: the position moves by the summed deltas times `step`, set as one mergeable step
        through setParameter. */
    void turnWheel (const juce::MouseWheelDetails& wheel, float step);

    Model* model;
    int part = 0;
    int row;
    float value = 0.0f;
    juce::Colour colour;
    bool dragging = false;
    float dragStartPosition = 0.0f;
};

} // namespace rev::ui
