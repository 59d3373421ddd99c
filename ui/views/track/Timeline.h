#pragma once

#include "ui/Model.h"
#include "ui/views/track/RecordButton.h"
#include "ui/views/track/WaveSummary.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Pill.h"
#include "ui/widgets/UpdateNotice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rev
{
class StemSource;
}

namespace rev::ui
{

/** The wide strip that shows the track: where a file is dropped or chosen, the own transport is
    played, sought and looped, an ARA clip's stretch is selected and processed, and a plug-in arms the
    recording of its host track. It polls the model every 33 ms and keeps copies of what it shows;
    it repaints only when what it shows changed (always while reading, recording or processing).

    Window: (`viewStart`, `viewEnd`) in seconds, (0, 0) for the whole track, never narrower than one
    second (or the whole track when that is shorter).

    Drawing: the waveform is rendered into `image` at the display's scale by the timer, only when
    `imageDirty` is set (layout, window, status, change stamp, rooms or compare changed); paint only
    scales it into place and draws the layers over it. Message thread. */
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

    /** "m:ss": whole minutes, then the whole seconds in two digits (83.4 gives "1:23"). */
    static juce::String formatTime (double seconds);
    /** "m:ss.t" with the tenths truncated (83.46 gives "1:23.4"): the time readout and the hover box. */
    static juce::String formatTimeWithTenths (double seconds);
    /** A ruler label: formatTime for steps of a second or more; for the half-second step also "." and
        the tenths rounded, modulo 10 (1.5 gives "0:01.5"). */
    static juce::String rulerLabel (double seconds, double stepSeconds);
    /** The ruler's step: the first of 0.5, 1, 2, 5, 10, 15, 30, 60, 120 and 300 s whose ticks lie at
        least 70 px apart over `areaWidth` showing `windowSeconds`, else 600. */
    static double rulerStep (double windowSeconds, double areaWidth);
    /** What the time readout's box is as wide as, so that its digits do not move: "0:00.0", or
        "00:00.0" for a track of ten minutes or more. */
    static juce::String readoutTemplate (double durationSeconds);

    /** The seconds left of a run from its status: its own remaining time when known; else the
        estimate less the time spent, the rate measured so far, or a blend that moves from the first
        to the second between 5 % and 40 % done (the rate alone counts only after 2 % and 2 s).
        Negative when nothing is known. */
    static double remainingSeconds (const Model::Status& status);
    /** The progress box's second line: the status text and, when known, "Almost done" (under 4 s)
        or the remaining time in words followed by " left", joined by "  ·  ". */
    static juce::String progressLine (const Model::Status& status);
    /** The progress box, centred in `area`: as wide as its texts + 36, 58 high; 94 high and at least
        120 wide when it holds the Cancel pill. */
    static juce::Rectangle<float> progressBox (juce::Rectangle<int> area, const Model::Status& status, bool withCancel);

    /** One half of the dry envelope over `columns` columns of `summary`, `width` wide: from (0, base)
        through each column's centre at base + sign × amplitude × 0.72 × shape(dry), to (width, base),
        closed. The shape is the fourth root of the value over the summary's peak, within 0..1. */
    static juce::Path envelopePath (int columns, const WaveSummary& summary, float width, float base, float amplitude,
                                    float sign);

    /** Renders `image` from the waveform summary at the display's scale, one column per pixel, or
        makes it null when there is no source, its envelopes are not ready or the area has no size.
        While zoomed it interpolates the fine summary, which it builds only when marked dirty or when
        its resolution would change. The timer calls it when the image is dirty; paint never does. */
    void renderWaveform();
    /** The progress tint, sweep and line over the well of `area`, and the box with the percentage,
        the status and the time left (reading and processing). */
    void drawProgress (juce::Graphics& g, juce::Rectangle<int> area, const Model::Status& shown);

    /** A ruler tick: its x and its label (host time). */
    struct RulerMark
    {
        float x;
        juce::String label;
    };
    /** The ruler's ticks over the current window, labelled in host time (offset by where the source
        starts on the host's timeline). */
    std::vector<RulerMark> rulerMarks();
    /** The hover time's box, beside the hover line and kept inside the waveform area. */
    juce::Rectangle<float> hoverBox();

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

    /** Counts the waveform image renders and the builds of the fine summary (tests see the dirty
        flags' effect). */
    int imageRenders = 0;
    int zoomSummaryBuilds = 0;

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
    std::uint64_t fingerprint();
    float displayScale();

    // Drawing, in paint's order.
    juce::Rectangle<float> wellArea();
    void paintTimeReadout (juce::Graphics& g);
    void paintLiveNotice (juce::Graphics& g);
    void paintFileDrag (juce::Graphics& g);
    void paintEmptyScreen (juce::Graphics& g);
    void paintRecordingScreen (juce::Graphics& g);
    void paintClips (juce::Graphics& g);
    void paintWaveform (juce::Graphics& g);
    void paintUnprocessedStretches (juce::Graphics& g);
    void paintProcessedStretches (juce::Graphics& g);
    void paintSelection (juce::Graphics& g);
    void paintLoop (juce::Graphics& g);
    /** Where the loop's two handles stand (none without a loop or an own transport). */
    std::vector<float> loopHandleXs();
    void paintStretchSelection (juce::Graphics& g);
    void paintRuler (juce::Graphics& g);
    void paintScrollBar (juce::Graphics& g);
    void paintOverlays (juce::Graphics& g);
    void paintPlayhead (juce::Graphics& g);
    void paintHover (juce::Graphics& g);
    void paintHintLine (juce::Graphics& g);
    void reportLiveBehind (bool behind);

    // Rendering the waveform image.
    const WaveSummary& fineSummary (const StemSource& source, int columns);
    void drawProcessed (juce::Graphics& g, const WaveSummary& summary, double secondsPerColumn, float scale);

    /** The display scale the image was rendered at. */
    float imageScale = 1.0f;

    /** What the progress drawing shows (reading and processing): where its line stands, its box and
        its texts. Between whole repaints only what changed of it is repainted. */
    struct ProgressShown
    {
        float x = 0.0f;
        juce::Rectangle<float> box;
        juce::String text;
    };
    ProgressShown progressNow();
    /** Repaints the stretch the progress line and its sweep moved over and the old and new boxes,
        when the progress drawing changed since it was last drawn. */
    void repaintProgress();
    ProgressShown progressShown;

    juce::Point<int> pressPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Timeline)
};

} // namespace rev::ui
