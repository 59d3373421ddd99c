#pragma once

#include "ui/widgets/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace rev
{
struct ShapedIr;
} // namespace rev

namespace rev::ui
{

class Model;

/** The "Reverb" picture of the room panel: the part's new room drawn as the level envelope of its
    shaped impulse response, mirrored about a centre line, with the original room's decay at the
    playhead as a dashed outline (Studio only). Five handles on the drawing edit Pre-delay, Attack,
    Early / late, Decay and Length; a "Reset" pill puts the reverb settings back to their defaults.

    Built and owned by the room panel, which sets the part (setPart) and the right limit of the
    information row (setInfoRight). It keeps its own reference to the shaped response it shows, so
    the render thread may replace the model's at any time. Every drag, double-click, wheel turn and
    reset is one undo step and one host gesture.

    Message thread only. The 33 ms timer runs from construction on, also while hidden, and repaints
    only when the response, the change stamp or the smoothed original decay moved. */
class TailCanvas : public juce::Component, public juce::Timer
{
public:
    /** The draggable handles, each editing one row of the part parameter table. */
    enum class Handle { none = 0, preDelay = 1, attack = 2, earlyLate = 3, decay = 4, length = 5 };

    static constexpr int kTimerMs = 33;

    explicit TailCanvas (Model& model);
    ~TailCanvas() override;

    /** Shows part 0..5; the next paint chooses the span afresh. */
    void setPart (int part);
    int getPart() const noexcept { return part; }

    /** The right limit of the information row; 0 or less for none. */
    void setInfoRight (float x);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** The handle a press at `point` reaches: decay, length, attack, early/late, pre-delay in that
        order; none without a cached response. */
    Handle handleAt (juce::Point<float> point) const;

    /** Where a handle sits; (−100, −100) without a scene or a cached response, or for none. */
    juce::Point<float> handlePosition (Handle handle) const;

    /** The original room's decay time (s) at the playhead: 0 in Live, without a processed part or
        outside every stretch of a combined source; the part's decay track where it has values, else
        the part's measured T60. */
    float originalDecayAtPlayhead() const;

    /** The span choice every paint makes first: keeps the current span while the needed time lies
        between half of it and 97 % of it, else picks afresh. Returns the original decay at the
        playhead it took into account. */
    float updateSpan();

    /** The seconds shown across the plot: the first of the list that is at least 1.08 × `needed`
        (48 past the list's end), or `current` when `needed` lies inside its band. A `current` of 0
        or less always picks afresh. */
    static double spanFor (double current, double needed);

    /** The grid step (s): the first of 0.05 .. 8 s at least 64 px apart on a plot `plotWidth` wide
        showing `span` seconds; 0.1 when none is. */
    static double gridStepFor (double span, float plotWidth);

    /** The end of the audible tail (s): where the last envelope point above −59.5 dB ends, at most
        the duration; the whole duration when no point is above. */
    static float tailEnd (const ShapedIr& ir);

    /** A text with the box it is drawn in. */
    struct Label
    {
        juce::String text;
        juce::Rectangle<float> box;
    };

    /** The hover label of the dragged handle, else the hovered one; empty text when there is none. */
    Label hoverLabel() const;

    /** One item of the information row: a label and its value, with the area it takes. */
    struct InfoItem
    {
        juce::String label, value;
        juce::Rectangle<float> area;
    };

    /** The items of the information row that fit, for an original decay of `original` seconds. */
    std::vector<InfoItem> infoItems (float original) const;

    /** The labels of the legend: "New room", and "Original room" in Studio mode. */
    juce::StringArray legendLabels() const;

    /** The message drawn instead of the tail, empty while the tail is drawn. */
    juce::String messageText() const;

    /** Whether the dashed outline of the original room is drawn. */
    bool outlineShown() const noexcept;

    double getSpan() const noexcept { return span; }
    float getOriginalDecay() const noexcept { return originalDecay; }
    Handle getHover() const noexcept { return hover; }
    Handle getDrag() const noexcept { return drag; }
    Pill& getResetPill() noexcept { return resetPill; }

private:
    struct Frame;
    Frame frame() const;
    float xForTime (double seconds) const;
    float preDelaySeconds() const;
    float rowValue (int row) const;
    juce::String roomId() const;
    bool roomIsOn() const;
    double neededSeconds (float original) const;
    juce::Path tailShape() const;

    void paintGrid (juce::Graphics&) const;
    void paintLegend (juce::Graphics&) const;
    void paintOutline (juce::Graphics&) const;
    void paintTail (juce::Graphics&) const;
    void paintMarkers (juce::Graphics&) const;
    void paintHandles (juce::Graphics&) const;
    void paintInfo (juce::Graphics&, float original) const;
    void paintHoverLabel (juce::Graphics&) const;

    bool isActive (Handle handle) const noexcept { return hover == handle || drag == handle; }
    void updateResetPill();
    void reset();

    Model& model;
    int part = 0;
    std::shared_ptr<const ShapedIr> ir;
    double span = 0.0;
    float originalDecay = 0.0f;
    float originalShown = 0.0f;
    float infoLeft = 16.0f;
    float infoRight = 0.0f;
    Handle hover = Handle::none;
    Handle drag = Handle::none;
    float dragStartValue = 0.0f;
    float dragStartTime = 0.0f;
    float fullLength = 0.0f;
    juce::Point<float> downPos;
    int lastStamp = 0;
    Pill resetPill { "Reset" };
    bool resetEnabled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TailCanvas)
};

} // namespace rev::ui
