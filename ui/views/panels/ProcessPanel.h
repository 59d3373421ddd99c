#pragma once

#include "analysis/ProcessOptions.h"
#include "ui/widgets/Pill.h"
#include "ui/widgets/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace rev::ui
{

class Model;

/** The card in which the user says what an analysis is to do before it starts: "Full Mix" (the
    track is separated and the user ticks which of the six parts to process) or "Single Track" (the
    whole track is one part), and how much of the recorded room to remove. It shows the audio's
    length and an estimate of the processing time, and starts the analysis through the model when
    the user presses "Process".

    It covers the whole editor content (the owner gives it its full bounds) and is hidden until
    open(). While visible it paints a veil over everything and a centred card; the two selectors and
    the two pills are children, the rest is painted. Its 250 ms timer repaints only the estimate,
    which follows the engine speed measurement, and stops itself once the panel is hidden.

    Message thread only; the owner keeps the model alive. */
class ProcessPanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int cardWidth = 560;
    static constexpr int fullMixHeight = 468;
    static constexpr int singleTrackHeight = 362;
    static constexpr int tickMs = 250;

    /** Why the panel was opened: the user asked to process the current source again, or a new
        source waits for its first analysis (a cancel then drops it). */
    static constexpr int reasonProcessAgain = 0;
    static constexpr int reasonNewSource = 1;

    explicit ProcessPanel (Model& model);
    ~ProcessPanel() override;

    /** Loads the working options from the model (a processed result gives its mode, its highest
        processed part and its strength; the mask is always all six parts), asks the engine speed
        model to measure if needed, then shows the panel in front, lays it out, refreshes it and
        (re)starts the timer. */
    void open (int reason);

    /** Brings the selectors and the Process pill in line with the working options and repaints. */
    void refresh();

    /** Parts the working options would process: in Single Track 1 for a part 0..5 (else 0), in Full
        Mix the set bits among the mask's six low bits. */
    static int chosenPartCount (const ProcessOptions& options);

    /** The source line: the name ("The audio" when empty) and, for a positive duration, ", m:ss"
        with the seconds truncated. */
    static juce::String sourceLine (const juce::String& name, double durationSeconds);

    /** The line under the strength selector; a strength outside 0..3 reads as "High". */
    static juce::String strengthDescription (int strength);

    /** The estimate's label and value as painted now; both empty when nothing is drawn. */
    struct Estimate
    {
        juce::String label, value;
    };
    Estimate estimate();

    int getOpenReason() const noexcept { return openReason; }
    const ProcessOptions& getOptions() const noexcept { return options; }
    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    juce::Rectangle<int> getChipBounds (int index) const { return chips[(size_t) index]; }
    juce::Rectangle<int> getEstimateBounds() const noexcept { return estimateArea; }
    int getHoverChip() const noexcept { return hoverChip; }
    Segmented& getModeSelector() noexcept { return modeSelector; }
    Segmented& getStrengthSelector() noexcept { return strengthSelector; }
    Pill& getProcessButton() noexcept { return processButton; }
    Pill& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

private:
    void processPressed();
    void cancelPressed();
    void setHoverChip (int index);
    int chipAt (juce::Point<int> position) const;
    void paintChip (juce::Graphics&, int index) const;
    void paintEstimate (juce::Graphics&);

    Model& model;
    int openReason = reasonProcessAgain;
    ProcessOptions options { false, 0, 63, 2 };
    Segmented modeSelector { juce::StringArray { "Full Mix", "Single Track" } };
    Segmented strengthSelector { juce::StringArray { "Low", "Medium", "High", "X-High" } };
    Pill processButton { "Process" };
    Pill cancelButton { "Cancel" };

    juce::Rectangle<int> card;
    std::array<juce::Rectangle<int>, ProcessOptions::partCountMax> chips;
    juce::Rectangle<int> inputLabel, partsLabel, modeLine, strengthLabel, strengthLine, estimateArea;
    int hoverChip = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessPanel)
};

} // namespace rev::ui
