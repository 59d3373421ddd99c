#pragma once

#include "scene/EqType.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace rev::ui
{

/** The popup through which a band's type is chosen, shown in a juce::CallOutBox by
    EqView::openPicker. It lists the six band types; for a Low cut or High cut the three slopes; and
    for a band in use a bypass (or turn-on) button and a delete button. A choice is made on release:
    the enclosing call-out box is dismissed first and then the matching callback runs, so the
    callback never runs inside a picker that is being deleted. Message thread only. */
class EqTypePicker : public juce::Component
{
public:
    static constexpr int kWidth = 232;
    static constexpr int kSlopeIdBase = 100;
    static constexpr int kToggleId = 200;
    static constexpr int kDeleteId = 201;

    /** A hit rectangle: ids 0..5 are the type rows (the EqType value), 100 + slope the slope chips,
        kToggleId and kDeleteId the buttons. */
    struct Row
    {
        int id;
        juce::Rectangle<int> bounds;
    };

    /** A picker for a band of `type`, `slope` and `on` (`existing` false: a new band is added),
        laid out for a top-level component `topLevelHeight` pixels high. */
    EqTypePicker (EqType type, int slope, bool on, bool existing, int topLevelHeight);

    /** The type rows' height for a top-level component `topLevelHeight` high: 34 when it is too
        small to tell, else what fits the height up to 34, and 26 when even that is too tight. */
    static int rowHeightFor (int topLevelHeight, bool existing, EqType type);

    std::function<void (EqType)> onType;
    std::function<void (int)> onSlope;
    std::function<void()> onToggle;
    std::function<void()> onDelete;

    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getHoverRow() const noexcept { return hoverRow; }
    juce::Rectangle<int> getSlopeSection() const noexcept { return slopeSection; }
    juce::Rectangle<int> getButtonSection() const noexcept { return buttonSection; }
    /** The id of the first row containing `at`, or -1. */
    int rowAt (juce::Point<int> at) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void paintTypeRow (juce::Graphics&, const Row&) const;
    void paintSlopeChip (juce::Graphics&, const Row&) const;
    void paintButton (juce::Graphics&, const Row&) const;

    const EqType type;
    const int slope;
    const bool on;
    const bool existing;
    std::vector<Row> rows;
    int hoverRow = -1;
    juce::Rectangle<int> slopeSection;
    juce::Rectangle<int> buttonSection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqTypePicker)
};

} // namespace rev::ui
