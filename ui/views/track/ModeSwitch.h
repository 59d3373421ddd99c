#pragma once

#include "ui/widgets/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace rev::ui
{

class Model;

/** The "Live" / "Studio" switch that the editor lays over the header bar in a plug-in (a model
    without its own transport). Hovering a segment fades a caption in under it ("Lower quality",
    "Best quality"); Live can be chosen only where the model offers it, otherwise its segment says
    why. Its timer runs every 200 ms, and every 16 ms while a caption fades. The switch takes no
    clicks itself; its segments do. Message thread. */
class ModeSwitch : public juce::Component, public juce::Timer
{
public:
    explicit ModeSwitch (Model& model);

    /** Selects the model's mode and enables Live only where it is available. */
    void refresh();

    /** The editor's wide layout (a lower, shorter switch); lays out again and repaints on a change. */
    void setWide (bool wide);
    bool isWide() const noexcept { return wide; }

    /** The caption box under segment `index` (0 Live, 1 Studio), in switch coordinates. */
    juce::Rectangle<int> captionBounds (int index) const;
    /** How visible the caption under segment `index` is, 0..1. */
    float captionAlpha (int index) const { return captionAlphas[(size_t) index]; }

    static constexpr int idleTickMs = 200;
    static constexpr int fadeTickMs = 16;
    static constexpr double fadeInMs = 90.0;
    static constexpr double fadeOutMs = 70.0;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    Segmented modeSegments { juce::StringArray { "Live", "Studio" } };

private:
    /** Moves both captions toward what the hovered segment asks for; true while one still moves. */
    bool stepCaptions (double elapsedMs);

    Model& model;
    bool wide = false;
    std::array<float, 2> captionAlphas { 0.0f, 0.0f };
    double lastTick = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitch)
};

} // namespace rev::ui
