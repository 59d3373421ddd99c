#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

class Model;

/** The output limiter's switch and gain-reduction light in the header bar: a click turns the
    limiter on or off; the word "LIMIT" and a short bar growing down show how far the limiter pulls
    the level down. A reduction is held for 250 ms after its last measurement and then released
    smoothly, so that short reductions stay visible. Owned by the header bar, which refreshes it
    every 50 ms. Message thread. */
class LimiterLight : public juce::Button
{
public:
    explicit LimiterLight (Model& model);

    /** Takes the limiter's state and the lowest gain measured since the last refresh, moves the
        held reduction (hold, then release) and updates the tooltip; repaints when the level moved. */
    void refresh();

    /** The shown reduction in tenths of a dB, 0..120, or −2 while the limiter is off (−1 before the
        first refresh). */
    int getLevel() const noexcept { return level; }
    /** The shown reduction in dB: 0 or at least 0.05. */
    float getReductionDb() const noexcept { return reductionDb; }

    static constexpr double holdMs = 250.0;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void clicked() override;

private:
    void holdOrRelease (float gain, double nowMs);

    Model& model;
    bool limiterOn = true;
    float heldGain = 1.0f;
    double holdStart = 0.0;
    double lastRefresh = 0.0;
    float reductionDb = 0.0f;
    int level = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterLight)
};

} // namespace rev::ui
