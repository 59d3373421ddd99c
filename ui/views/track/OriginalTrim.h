#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

class Model;

/** The small drag control beside the compare switch that sets the level of the original while the
    user compares, so that the two can be matched by ear. The header bar shows it (with a fade) only
    while compare is on and refreshes it from its timer. Drag up or right to raise (Shift for the
    fine step), double-click for 0 dB. Narrower than its full form it shows only the value.
    Message thread. */
class OriginalTrim : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit OriginalTrim (Model& model);

    /** Shows the model's trim: a new value rebuilds the tooltip and repaints; the same value does
        nothing. */
    void refresh();

    /** The width the full form ("Trim" and the value, padded) needs at the current width; narrower
        than that the control shows only the value, centred. */
    float fullFormWidth() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::String valueText() const;

    Model& model;
    float dragStartTrim = 0.0f;
    float shownTrim = 1.0e9f;  // no value yet: the first refresh always runs
    bool trimDragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OriginalTrim)
};

} // namespace rev::ui
