#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace rev::ui
{

class EqView;

/** One of the four tone controls of an EQ in simple mode: a knob for the low cut, the low shelf,
    the high shelf or the high cut (tone role 1..4). It owns no band: moving it away from its
    neutral value (cut off, shelf at 0 dB) gives the role to the band that holds it or to the first
    free band, and moving it back frees that band again. Every change is committed through the graph
    inside an undo step: a drag is one step, quick wheel turns merge into one, a typed value or a
    reset is one. Message thread only. */
class ToneDial : public juce::Component, public juce::SettableTooltipClient
{
public:
    ToneDial (EqView& view, int role);
    ~ToneDial() override;

    /** The knob position (0..1) of a role's value, and the value at a position. */
    static float positionOf (int role, float value);
    static float valueAt (int role, float position);
    /** The value that frees a role's band: 20 Hz, 20000 Hz or 0 dB. */
    static float neutralOf (int role);
    static bool isNeutral (int role, float value);

    int getRole() const noexcept { return role; }
    float getShownValue() const noexcept { return shownValue; }
    /** True when a band holds the role or at least one band is free. */
    bool canAct() const;
    /** The text the detail line shows. */
    juce::String detailText() const;
    /** Where a double click opens the editor. */
    juce::Rectangle<int> valueArea() const;

    /** Reads the shown value back from the bands and repaints. */
    void refresh();
    /** Opens the inline editor over the value; Return or focus loss applies, Escape does not. */
    void showEditor();
    juce::TextEditor* getEditor() const noexcept { return editor.get(); }
    /** Applies the typed text (when `apply`) and removes the editor a moment later. */
    void finishEdit (bool apply);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    float currentValue() const;
    int roleSlot() const;
    float shelfHz() const;
    float editorDiameter() const;
    void apply (float value);
    void openStep (bool mergeable);
    void closeStep();
    std::optional<float> parsed (juce::String text) const;

    std::unique_ptr<juce::TextEditor> editor;
    EqView& view;
    const int role;
    bool gestureOpen = false;
    bool editDone = false;
    float shownValue = 0.0f;
    float startPosition = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToneDial)
};

} // namespace rev::ui
