#pragma once

#include "ui/views/controls/PartParamControl.h"

#include <functional>
#include <memory>

namespace rev::ui
{

/** A horizontal strip editing one part parameter: its label, its value as text and a thin track
    with a handle along the bottom. Drag the handle (fine with Shift) or the body (right and up
    increase), turn the wheel, double-click for the row's default, click the right half to type a
    value. A switch row shows a switch that flips on each press. Message thread only. */
class ValueStrip : public PartParamControl
{
public:
    ValueStrip (Model* model, int row, juce::Colour colour);
    /** The same, already pointed at `part`. */
    ValueStrip (Model* model, int part, int row, juce::Colour colour);
    ~ValueStrip() override;

    /** Empty shows the row's display name. */
    void setLabel (const juce::String& text);
    bool isEditing() const noexcept { return editing; }
    /** The inline editor while it exists (it outlives `editing` until the posted close runs). */
    juce::TextEditor* getEditor() const noexcept;
    bool isHandleHot() const noexcept { return handleHot; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    bool isToggle() const;
    float trackX (float position) const;
    bool inHandleZone (juce::Point<float> p) const;
    void updateHandleHot (juce::Point<float> p);
    void dragHandle (const juce::MouseEvent&);
    void dragBody (const juce::MouseEvent&);
    class InlineEditor;

    void resetToDefault();
    void openEditor();
    void commitEditor();
    void closeEditor();
    void paintToggle (juce::Graphics&, juce::Rectangle<float> labelArea);
    void paintTrack (juce::Graphics&);

    juce::String label;
    bool handlePressed = false;
    bool handleHot = false;
    bool editing = false;
    juce::Point<float> pressPosition;
    float referenceX = 0.0f;
    float referencePosition = 0.0f;
    float targetPosition = 0.0f;
    bool shiftAtReference = false;
    std::unique_ptr<InlineEditor> editor;
    JUCE_DECLARE_WEAK_REFERENCEABLE (ValueStrip)
};

} // namespace rev::ui
