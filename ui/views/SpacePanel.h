#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rev::ui
{

/** The room panel: shows the room, its EQs and its transient shaping of one part. So far an empty
    panel that knows its part and its layout, and whose room area (all of it, for now) opens the room
    browser when pressed. Message thread. */
class SpacePanel : public juce::Component
{
public:
    /** Points the panel and its sub-views at `part` (clamped to 0..5) and repaints them. */
    void setPart (int part);
    int getPart() const noexcept { return part; }

    /** The editor's wide layout: the panel lays itself out again and repaints when it changes. */
    void setWide (bool wide);
    bool isWide() const noexcept { return wide; }

    /** Called on a mouse press in the room area; empty until the editor sets it. */
    std::function<void()> onOpenBrowser;

    void mouseDown (const juce::MouseEvent&) override;

private:
    int part = 0;
    bool wide = false;
};

} // namespace rev::ui
