#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

/** The round record button at the timeline's left edge: a disc, a ring and a dot, drawn in the
    record colour while `lit` (recording, or the lit half of the armed blink). The timeline sets
    `lit`, its visibility, enabled state, tooltip and click handler every tick. Message thread. */
class RecordButton : public juce::Button
{
public:
    RecordButton();

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    bool lit = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordButton)
};

} // namespace rev::ui
