#pragma once

#include "ui/views/controls/PartParamControl.h"

namespace rev::ui
{

/** A rotary knob editing one part parameter: an arc from −135° to +135°, the value in its middle
    and a label under it. Drag up or right to increase (fine with Shift), turn the wheel,
    double-click to reset; the "Mix" knob resets to the level that matches the part's recorded
    room when the part was processed and measured. Message thread only. */
class Dial : public PartParamControl
{
public:
    Dial (Model* model, int row, const juce::String& label, juce::Colour colour);
    /** The same, already pointed at `part`. */
    Dial (Model* model, int part, int row, const juce::String& label, juce::Colour colour);

    /** False greys the knob out. */
    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }
    void setTrackColour (juce::Colour c);

    /** What a double click sets. */
    float resetValue() const;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    juce::String label;
    juce::Colour trackColour;
    bool active = true;
};

} // namespace rev::ui
