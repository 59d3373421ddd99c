#pragma once

#include "ui/widgets/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace rev::ui
{

class Model;

/** The "Transients" picture of the room panel: what the part's transient shaper does to a fixed
    test hit. The untouched hit's level over its first 300 ms is a dashed line, the same hit after
    a shaper set to the part's Attack and Sustain a glowing solid line; two handles on the solid
    line drag Attack and Sustain up and down, and a "Reset" pill puts both back to 0.

    The view runs a shaper of its own, offline on the message thread, so the audio path's shapers
    are never touched. While visible it polls the two values every 50 ms and recomputes the shaped
    curve only when one of them changed. Every drag, double-click and reset is one undo step.
    Message thread only. */
class TransientView : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTimerMs = 50;
    static constexpr double kHitRate = 48000.0;
    static constexpr int kHitLength = 15360;
    /** The handles, as `hoverHandle` and `dragHandle` hold them. */
    static constexpr int noHandle = 0;
    static constexpr int attackHandle = 1;
    static constexpr int sustainHandle = 2;

    explicit TransientView (Model& model);
    ~TransientView() override;

    /** The test hit: 15360 samples at 48 kHz, 20 ms of silence, then a noise burst over a decaying
        220 Hz tone. Made on first use and shared by the whole process. Any thread. */
    static const std::vector<float>& makeTestHit();

    /** Levels (dB) of `count` samples, one per 0.5 ms from 20 ms on, each over a 9 ms window,
        raised by 3 dB so a full-scale sine reads about 0 dB. */
    static std::vector<float> levelCurve (const float* samples, int count);

    /** Shows part 0..5 and recomputes the shaped curve. */
    void setPart (int part);
    int getPart() const noexcept { return part; }

    /** Reads Attack and Sustain (0 and 0 without a scene), sets the Reset pill's state and, when
        either value changed since the last curve, runs a new shaper over the test hit. */
    void refresh();

    /** The plot: 0..300 ms across, −48..+6 dB up. */
    juce::Rectangle<float> plotArea() const;
    /** Where value `index` of a curve at `db` lies. */
    juce::Point<float> pointFor (int index, float db) const;
    /** The handle's place on the shaped curve; (0, 0) while it is empty. */
    juce::Point<float> handlePosition (int handle) const;
    /** The handle a press at `point` reaches; the sustain handle only when strictly nearer. */
    int handleAt (juce::Point<float> point) const;

    const std::vector<float>& getUntouchedCurve() const noexcept { return untouchedCurve; }
    const std::vector<float>& getShapedCurve() const noexcept { return shapedCurve; }
    float getShownAttack() const noexcept { return shownAttack; }
    float getShownSustain() const noexcept { return shownSustain; }
    int getHoverHandle() const noexcept { return hoverHandle; }
    int getDragHandle() const noexcept { return dragHandle; }
    Pill& getResetPill() noexcept { return resetPill; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    static int rowOf (int handle);
    float value (int row) const;
    juce::String valueText (int row) const;
    void shapeTestHit (float attack, float sustain);
    void reset();

    void paintHeader (juce::Graphics&) const;
    void paintGrid (juce::Graphics&) const;
    void paintCurves (juce::Graphics&) const;
    void paintHandles (juce::Graphics&) const;
    void paintBubble (juce::Graphics&) const;
    void paintLegend (juce::Graphics&) const;

    Model& model;
    int part = 0;
    int hoverHandle = noHandle;
    int dragHandle = noHandle;
    float dragStart = 0.0f;
    std::vector<float> untouchedCurve;
    std::vector<float> shapedCurve;
    float shownAttack = -1000.0f;
    float shownSustain = -1000.0f;
    Pill resetPill { "Reset" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransientView)
};

} // namespace rev::ui
