#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace rev::ui
{

/** A row of mutually exclusive segments (mode, strength, format switches). A segment may carry a
    coloured dot, a coloured bar or a second line of text, and may be disabled with a tooltip of
    its own. Painted by itself, repainted on state changes only; no keyboard handling.

    The owner fills the optional lists, the font and the flag directly; a list shorter than the
    segments leaves the rest without dot, bar, subtitle or disabled flag. Setting `selected`
    directly (when the model moves) calls nothing; the owner repaints. Message thread. */
class Segmented : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Segmented (juce::StringArray labels);

    /** Enables or disables segment `index` and keeps `tip` as the tooltip shown while the pointer is
        over it when disabled. Brings the disabled flags and tips to one entry per segment first;
        an index outside the segments changes nothing else; repaints only when something changed. */
    void setSegmentEnabled (int index, bool enabled, const juce::String& tip);

    /** The segment under x (control coordinates): (n × x) / max(width, 1) in integers, limited to
        the segments; −1 when there are none. */
    int segmentAt (int x) const;

    /** Segment `index`'s thumb rectangle: pitch width / n, inset by 3. */
    juce::Rectangle<float> segmentBounds (int index) const;

    bool isSegmentDisabled (int index) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The disabled tip of the hovered segment when it is disabled and has one, else the general
        tooltip. */
    juce::String getTooltip() override;
    void setTooltip (const juce::String& newTooltip) override;

    juce::StringArray items;
    juce::StringArray subtitles;
    std::vector<juce::Colour> swatches;
    std::vector<juce::Colour> dots;  // alpha 0: no dot
    std::vector<bool> disabled;
    juce::StringArray disabledTips;
    juce::Font font { 14.0f };
    bool useFont = false;  // plain and swatch labels in `font` instead of the standard label font
    int selected = 0;
    int hovered = -1;

    std::function<void (int)> onChange;  // the user chose another segment
    std::function<void (int)> onHover;   // the hovered segment changed; −1 when the pointer left

private:
    void setHovered (int index);
    void paintSegment (juce::Graphics&, int index);
    void paintThumb (juce::Graphics&, int index, juce::Rectangle<float> segment) const;
    /** Draws the segment's dot when it has one; returns the area left for its label. */
    juce::Rectangle<float> paintDot (juce::Graphics&, int index, juce::Rectangle<float> segment) const;
    void paintTwoLines (juce::Graphics&, int index, juce::Rectangle<float> labelArea) const;
    void paintSwatch (juce::Graphics&, int index, juce::Rectangle<float> segment, juce::Rectangle<float> labelArea) const;
    juce::Colour labelColour (int index) const;

    juce::String tooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};

} // namespace rev::ui
