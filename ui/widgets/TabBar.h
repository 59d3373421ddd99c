#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace rev::ui
{

/** A row of text tabs with an accent underline under the selected one (the room panel's sections).
    Tabs sit at their text's width, 26 px apart; a tab takes presses up to 8 px beside it. The owner
    fills the tips, badges and separator flag directly and sets `selected` when the model moves (that
    calls nothing). Painted by itself; no keyboard handling. Message thread. */
class TabBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit TabBar (juce::StringArray labels);

    /** Tab rectangles for tab texts of the given widths in a bar `height` high: tab i starts at the
        sum of (ceil (width) + 30) over the tabs before it and is ceil (its width) + 4 wide. */
    static std::vector<juce::Rectangle<int>> layOut (const std::vector<float>& textWidths, int height);

    /** The first of `tabs` whose hit zone, its rectangle widened by 8 px on each side and limited to
        0 ≤ y < height, holds `position` and whose index is not `skip`; −1 when none. */
    static int tabAt (const std::vector<juce::Rectangle<int>>& tabs, juce::Point<int> position, int height,
                      int skip = -1);

    /** The tabs of this bar, measured in its label font. */
    std::vector<juce::Rectangle<int>> tabBounds() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The hovered tab's tip, or nothing. */
    juce::String getTooltip() override;

    juce::StringArray labels;
    juce::StringArray tips;    // per tab
    std::vector<bool> badges;  // per tab: a small dot after the label
    bool separators = false;   // a small chevron between consecutive tabs
    int selected = 0;
    int hovered = -1;

    std::function<void (int)> onChange;  // the user chose another tab

private:
    void paintTab (juce::Graphics&, int index, juce::Rectangle<int> tab);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabBar)
};

} // namespace rev::ui
