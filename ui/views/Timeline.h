#pragma once

#include "ui/Model.h"
#include "ui/views/RecordButton.h"
#include "ui/views/WaveSummary.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Pill.h"
#include "ui/widgets/UpdateNotice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rev::ui
{

/** The wide strip that shows the track: where a file is dropped or chosen, the own transport is
    played, sought and looped, an ARA clip's stretch is selected and processed, and a plug-in arms the
    recording of its host track. It polls the model every 33 ms and keeps copies of what it shows;
    it repaints only when what it shows changed (always while reading, recording or processing).

    Window: (`viewStart`, `viewEnd`) in seconds, (0, 0) for the whole track, never narrower than one
    second (or the whole track when that is shorter). Message thread. */
class Timeline : public juce::Component,
                 public juce::FileDragAndDropTarget,
                 public juce::Timer
{
public:
    explicit Timeline (Model& model);
    ~Timeline() override;

    std::function<void()> onChooseFile;
    std::function<void()> onProcessAgain;
    std::function<void()> onUpdateClick;

    /** The strip above the waveform: 36, or 30 in the editor's wide layout (the editor sets it and
        then calls resized and repaints). */
    int topStripHeight = 36;

    /** The waveform area, insets for the record or play button (48) or the ARA Process button (126). */
    juce::Rectangle<int> waveArea();
    /** Seconds under x, clamped to [0, duration]. */
    double secondsAt (float x);
    /** The x of a time in the current window. */
    float xOfSeconds (double seconds);
    /** Sets the zoomed window; an empty, inverted or whole-track window gives (0, 0). */
    void setView (double start, double end);
    /** The loop handle within 8 px of the position: 0 start, 1 end, −1 none; a tie picks the start. */
    int loopHandleAt (juce::Point<float> position);
    /** The playhead as drawn: the host's, or the position it was asked to seek to until it caught up. */
    double displayedPlayhead();

    /** "m:ss" of whole seconds. */
    static juce::String formatTime (double seconds);
    /** "m:ss.t" with tenths, truncated. */
    static juce::String formatTimeWithTenths (double seconds);

    // juce::Component
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** One tick of the view's timer (the tests step it). */
    void timerCallback() override;

    Model& model;

    IconButton playButton;
    juce::Rectangle<int> timeReadoutArea;
    juce::String timeKey;
    Model::Status status;
    juce::Image image;
    bool imageDirty = true;
    std::int32_t changeStamp = 0;
    std::int32_t roomFingerprint = 0;
    bool compareShown = false;
    std::uint64_t viewFingerprint = 0;
    double duration = 0.0;
    float hoverX = -1.0f;
    bool fileDragOver = false;
    bool liveBehindShown = false;
    int dragMode = 0;
    int dragHandle = 0;
    double dragAnchor = 0.0;
    double viewStart = 0.0, viewEnd = 0.0;
    double dragViewStart = 0.0, dragViewEnd = 0.0;
    std::unique_ptr<WaveSummary> zoomSummary;
    bool zoomSummaryDirty = true;
    Model::Range loopDrag { 0.0, 0.0 };
    Model::Range stretchSelection { 0.0, 0.0 };
    Model::Ranges processedRanges;
    double pendingSeek = -1.0;
    std::uint32_t pendingSeekUntil = 0;
    std::vector<float> levelHistory;
    std::uint32_t blinkStart = 0;
    std::uint32_t recordEnableAt = 0;
    int lastState = 0;
    juce::String notice;
    std::uint32_t noticeUntil = 0;
    juce::String lastReportedError;
    RecordButton recordButton;
    Pill chooseFileButton;
    Pill cancelButton;
    Pill chooseAnotherButton;
    Pill processAgainButton;
    UpdateNotice updateNotice;
    Pill processButton;

    /** Counts the waveform image renders (tests see the dirty flag's effect). */
    int imageRenders = 0;

private:
    struct Window
    {
        double start, end;
    };
    Window effectiveWindow() const;
    bool isZoomed() const;
    bool liveNoticeShown();
    bool hasSource() const { return status.source != nullptr; }
    juce::Rectangle<int> waveAreaWidened (int dx, int dy);
    void clampWindow (double start, double end);
    void clickRecord();
    void clickProcess();
    void placeUpdateNotice();
    void stepTransport();
    bool stepStatus();
    void stepRooms();
    void stepStateChange();
    void stepRecordButton();
    void stepVisibility();
    void renderImage();
    std::uint64_t fingerprint();

    juce::Point<int> pressPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Timeline)
};

} // namespace rev::ui
