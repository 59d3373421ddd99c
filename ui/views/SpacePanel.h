#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

/** The room panel: shows the room, its EQs and its transient shaping of one part. So far an empty
    panel that knows its part. Message thread. */
class SpacePanel : public juce::Component
{
public:
    /** Points the panel and its sub-views at `part` (clamped to 0..5) and repaints them. */
    void setPart (int part);
    int getPart() const noexcept { return part; }

private:
    int part = 0;
};

} // namespace rev::ui
