#pragma once

#include "ui/views/controls/ToneDial.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace rev::ui
{

class EqView;

/** The panel under an EQ graph in simple mode: the four tone dials (low cut, low shelf, high shelf,
    high cut) in a row and, when the EQ also has bands that hold no tone role, a link
    "N more bands ›" that asks the owner to switch the EQ to advanced mode. The owner calls refresh()
    after every change of the EQ. Message thread only. */
class EqTone : public juce::Component
{
public:
    explicit EqTone (EqView& view);

    /** Called when the link is clicked. */
    std::function<void()> onMoreBands;

    /** Reads every dial's value back from the graph's bands and repaints. */
    void refresh();

    ToneDial& getDial (int index) noexcept { return *dials[(size_t) index]; }
    juce::Rectangle<int> getLinkArea() const noexcept { return linkArea; }
    /** The number of used bands that hold no tone role. */
    int extraBandCount() const;
    /** "N more bands ›" ("1 more band ›"), or empty when every used band holds a tone role. */
    juce::String linkText() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void updateLink();

    EqView& view;
    std::array<std::unique_ptr<ToneDial>, 4> dials;
    juce::Rectangle<int> linkArea;
    bool linkHover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqTone)
};

} // namespace rev::ui
