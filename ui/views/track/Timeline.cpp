/*
 * Keeps the timeline in step with the model and turns pointer input, buttons and file drops into
 * calls on it. A timer polls about 30 times a second: it caches the status and duration, updates
 * zoom, buttons and notice, renders the waveform image if imageDirty was set, and repaints when a
 * hash of the visible state has changed. Pointer input runs as a small state machine, in which
 * mouseDown() picks dragMode, mouseDrag() refines it and mouseUp() commits the result. Both paths
 * share the view window and its mapping between pixels and seconds.
 */
#include "ui/views/track/Timeline.h"

#include "session/StemSource.h"
#include "telemetry/ErrorReport.h"
#include "ui/ViewClock.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace rev::ui
{
namespace
{
// Also the shortest stretch selection that mouseUp() keeps, not only the shortest loop.
constexpr double minLoopSeconds = 0.05;
const juce::String recordTooltip ("Record the track: press record, then play in your DAW. When you stop, Sonavel processes it.");

// Judges by the extension alone, ignoring case, and does not open the file: "Song.WAV" passes, a
// name without an extension does not.
bool hasAcceptedExtension (const juce::String& path)
{
    static const juce::StringArray accepted = juce::StringArray::fromTokens ("wav;aif;aiff;flac;mp3;m4a;caf;ogg", ";", "");
    const auto extension = juce::File (path).getFileExtension().trimCharactersAtStart (".");
    return accepted.contains (extension, true);
}

int pillTextWidth (const juce::String& text)
{
    return (int) LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f).getStringWidthFloat (text);
}

/** 64-bit FNV-1a over the bytes of the values folded in. */
struct Fnv
{
    std::uint64_t hash = 14695981039346656037ull;

    // Hashes the raw bytes of the object, so it suits plain numbers and flags. A type that points
    // to its content would be hashed by its address, which is why text has its own overload.
    template <typename T>
    void add (const T& value)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (&value);
        for (size_t i = 0; i < sizeof (T); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    void add (const juce::String& text) { add ((std::int32_t) text.hashCode()); }
    void add (const Model::Range& range)
    {
        add (range.first);
        add (range.second);
    }
};
} // namespace

Timeline::Timeline (Model& m)
    : model (m),
      playButton ("Play or stop (Space)", Icon::play),
      chooseFileButton ("Choose a file"),
      cancelButton ("Cancel"),
      chooseAnotherButton ("Choose another file"),
      processAgainButton ("Process again"),
      processButton ("Process")
{
    playButton.onColour = juce::Colour (Palette::accent);
    playButton.offColour = juce::Colour (Palette::textSoft);
    playButton.outlineWhenOn = false;
    playButton.onClick = [this] { model.setPlaying (! model.isPlaying()); };

    recordButton.setTooltip (recordTooltip);
    recordButton.onClick = [this] { clickRecord(); };

    chooseFileButton.style = Pill::filled;
    chooseFileButton.icon = Icon::folder;
    chooseFileButton.onClick = [this] { if (onChooseFile) onChooseFile(); };
    cancelButton.style = Pill::outlined;
    cancelButton.onClick = [this] { model.cancel(); };
    chooseAnotherButton.style = Pill::outlined;
    chooseAnotherButton.onClick = [this] { if (onChooseFile) onChooseFile(); };
    processAgainButton.style = Pill::outlined;
    processAgainButton.setTooltip ("Process this file again with other choices");
    processAgainButton.onClick = [this] { if (onProcessAgain) onProcessAgain(); };
    updateNotice.onClick = [this] { if (onUpdateClick) onUpdateClick(); };
    processButton.style = Pill::filled;
    processButton.onClick = [this] { clickProcess(); };

    // Added hidden: stepVisibility() and stepRecordButton() show the buttons that fit the state
    // from the first tick on. Neither of them shows updateNotice.
    for (juce::Component* child : { (juce::Component*) &chooseFileButton, (juce::Component*) &cancelButton,
                                    (juce::Component*) &processButton, (juce::Component*) &chooseAnotherButton,
                                    (juce::Component*) &processAgainButton, (juce::Component*) &updateNotice,
                                    (juce::Component*) &recordButton })
        addChildComponent (child);
    // The model is asked once here, while resized() and the pointer code ask again later, so the
    // answer has to stay the same for the timeline's lifetime.
    if (model.hasOwnTransport())
        addAndMakeVisible (playButton);

    startTimer (33);
}

Timeline::~Timeline()
{
    // Stops the timer while the members that its callback uses still exist.
    stopTimer();
}

juce::String Timeline::formatTime (double seconds)
{
    const auto minutes = (int) (seconds / 60.0);
    const auto wholeSeconds = (int) (seconds - 60.0 * minutes);
    return juce::String (minutes) + ":" + juce::String (wholeSeconds).paddedLeft ('0', 2);
}

juce::String Timeline::formatTimeWithTenths (double seconds)
{
    // A decimal time like 599.9 is held as 599.89999…; a nudge far below a tenth keeps its last digit.
    const double t = seconds + 1.0e-6;
    const auto tenths = (int) ((t - std::floor (t)) * 10.0);
    // formatTime() gets the nudged time too, so both parts cross a whole second together:
    // 59.9999995 gives 1:00.0, where the raw value would give 0:59.0.
    return formatTime (t) + "." + juce::String (juce::jlimit (0, 9, tenths));
}

// ---- Geometry ---------------------------------------------------------------------------------

juce::Rectangle<int> Timeline::waveArea()
{
    // The wave keeps 16 px free at each side, and inset makes room at the left for the record or
    // play button (48 px) or for the Process button in ARA studio mode (126 px). At a width of 800
    // with an inset of 48 the wave starts at x = 64 and is 720 px wide. The jmin calls keep the
    // width from going negative in a tiny window.
    const int d = juce::jmax (0, getWidth() - 32);
    int inset = 0;
    if ((model.canRecord() && model.getMode() != Model::modeLive) || model.hasOwnTransport())
        inset = juce::jmin (d, 48);
    else if (model.isAra() && model.getMode() == Model::modeStudio)
        inset = juce::jmin (d, 126);
    return { 16 + inset, topStripHeight, d - inset, juce::jmax (0, getHeight() - topStripHeight - 28) };
}

// Grows the wave area on all four sides for hit tests, so that the pointer may miss the wave by a
// few pixels.
juce::Rectangle<int> Timeline::waveAreaWidened (int dx, int dy)
{
    const auto a = waveArea();
    return { a.getX() - dx, a.getY() - dy, a.getWidth() + 2 * dx, a.getHeight() + 2 * dy };
}

Timeline::Window Timeline::effectiveWindow() const
{
    // A stored window counts only while its start lies before its end; two equal ends stand for
    // the whole song.
    if (viewStart < viewEnd)
        return { viewStart, viewEnd };
    return { 0.0, juce::jmax (duration, 0.0) };
}

bool Timeline::isZoomed() const
{
    return viewStart < viewEnd && (viewStart > 0.0 || viewEnd < duration);
}

double Timeline::secondsAt (float x)
{
    const auto a = waveArea();
    const auto w = effectiveWindow();
    // The fallback to 1 avoids a division by zero before the first layout.
    const double width = a.getWidth() >= 2 ? (double) a.getWidth() : 1.0;
    const double t = w.start + ((double) x - a.getX()) / width * (w.end - w.start);
    // The limit is the song, not the visible window, so a drag past the wave's edge can reach
    // times outside the view. For a wave at x = 64, 720 px wide, showing 10 to 20 s, x = 424 gives
    // 15 s.
    return juce::jlimit (0.0, juce::jmax (0.0, duration), t);
}

// The inverse of secondsAt(), but without its limits: a time outside the window gives an x outside
// the wave. An empty window gives the left edge instead of dividing by zero.
float Timeline::xOfSeconds (double seconds)
{
    const auto a = waveArea();
    const auto w = effectiveWindow();
    if (w.end - w.start <= 0.0)
        return (float) a.getX();
    return (float) (a.getX() + a.getWidth() * (seconds - w.start) / (w.end - w.start));
}

// Zoom, pan and scroll all store their window through here. The width is kept where it fits and
// the window slides back inside the song: in a song of 100 s, 95 to 105 becomes 90 to 100.
void Timeline::clampWindow (double a, double b)
{
    if (a >= b || duration <= 0.0)
    {
        viewStart = viewEnd = 0.0;
        return;
    }
    // No narrower than 1 s, or than the whole song if that is shorter; without the inner jmin the
    // lower limit could exceed the upper one.
    const double width = juce::jlimit (juce::jmin (duration, 1.0), duration, b - a);
    // A window as wide as the song is stored as 0 and 0, the unzoomed form, so it follows a later
    // change of duration. The small margin absorbs rounding.
    if (width >= duration - 1.0e-9)
    {
        viewStart = viewEnd = 0.0;
        return;
    }
    viewStart = juce::jlimit (0.0, duration - width, a);
    viewEnd = viewStart + width;
}

void Timeline::setView (double start, double end)
{
    clampWindow (start, end);
    imageDirty = true;
    repaint();
}

// Returns 0 for the loop's start, 1 for its end and -1 for neither. Only x is compared, so callers
// check the height themselves. The nearer end within 8 px wins, and a tie goes to the start.
int Timeline::loopHandleAt (juce::Point<float> position)
{
    if (! model.hasOwnTransport() || duration <= 0.0)
        return -1;
    const auto loop = model.getLoopRange();
    if (loop.first == loop.second)
        return -1;
    const float toStart = std::abs (position.x - xOfSeconds (loop.first));
    const float toEnd = std::abs (position.x - xOfSeconds (loop.second));
    if (juce::jmin (toStart, toEnd) > 8.0f)
        return -1;
    return toEnd < toStart ? 1 : 0;
}

// After a seek this gives the target until the model's playhead comes within 0.3 s of it or the
// deadline passes, so the line does not jump back in between. The call itself ends the wait by
// clearing pendingSeek, and a negative pendingSeek means that no seek is waiting.
double Timeline::displayedPlayhead()
{
    const double p = model.getPlayheadSeconds();
    if (pendingSeek < 0.0)
        return p;
    const auto now = ViewClock::counterMs();
    // The signed 32-bit difference orders the two times even across a wrap of a 32-bit counter,
    // where a plain comparison would fail.
    if ((std::int32_t) (now - pendingSeekUntil) > 0 || (p >= 0.0 && std::abs (p - pendingSeek) < 0.3))
    {
        pendingSeek = -1.0;
        return p;
    }
    return pendingSeek;
}

bool Timeline::liveNoticeShown()
{
    return model.getMode() == Model::modeLive && (model.canRecord() || model.isAra());
}

// ---- Layout -----------------------------------------------------------------------------------

void Timeline::resized()
{
    // The layout depends on the model as well as on the size, so stepStateChange() calls this too
    // when the state changes.
    const auto a = waveArea();
    const int cx = a.getX() + a.getWidth() / 2;
    const int cy = a.getY() + a.getHeight() / 2;

    const int chooseWidth = pillTextWidth (chooseFileButton.getButtonText()) + 20 + 28;
    chooseFileButton.setBounds (cx - chooseWidth / 2, cy + 18, chooseWidth, 32);
    recordButton.setBounds (16, cy - 17, 34, 34);
    cancelButton.setBounds (cx - 42, cy + 13, 84, 26);

    const int h = juce::jmin (topStripHeight, 32);
    const int y = (topStripHeight - h + 2) / 2 + 1;
    const int anotherWidth = pillTextWidth (chooseAnotherButton.getButtonText()) + 28;
    // The top row is built from the right edge leftwards: "Process again" takes its place from
    // this button, and the update notice from both, so the order of these calls matters.
    chooseAnotherButton.setBounds (a.getRight() - anotherWidth, y, anotherWidth, h - 8);
    const int againWidth = pillTextWidth (processAgainButton.getButtonText()) + 28;
    processAgainButton.setBounds (chooseAnotherButton.getX() - 8 - againWidth, y, againWidth, h - 8);

    placeUpdateNotice();

    if (model.hasOwnTransport())
    {
        playButton.setBounds (16, cy - 17, 34, 34);
        timeReadoutArea = { 16, 0, 122, topStripHeight - 6 };
    }

    // In ARA studio mode the button fills the inset from waveArea(): it ends at x = 128 and the
    // wave starts at 142. Elsewhere it sits over the middle of the wave.
    if (model.isAra() && model.getMode() == Model::modeStudio)
        processButton.setBounds (16, cy - 16, 112, 32);
    else
        processButton.setBounds (cx - 60, cy + 12, 120, 32);

    imageDirty = true;
}

void Timeline::placeUpdateNotice()
{
    if (! updateNotice.isVisible())
        return;
    const auto a = waveArea();
    // Starts at the wave's right edge and moves left of whichever top button is visible. "Process
    // again" is tested first because it lies further left.
    int right = a.getRight();
    if (processAgainButton.isVisible())
        right = processAgainButton.getX() - 10;
    else if (chooseAnotherButton.isVisible())
        right = chooseAnotherButton.getX() - 10;
    const auto width = (int) std::ceil (LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f)
                                            .getStringWidthFloat (updateNotice.getButtonText())) + 35;
    const int h2 = juce::jmin (topStripHeight, 30);
    updateNotice.setBounds (right - width, (topStripHeight - h2 + 2) / 2 + 1, width, h2 - 8);
}

// ---- Timer ------------------------------------------------------------------------------------

void Timeline::timerCallback()
{
    stepTransport();
    // Has to run before the steps below, which use the status and duration it stores.
    const bool statusChanged = stepStatus();
    juce::ignoreUnused (statusChanged);

    // Follows the playhead out of a zoomed view. The new window ends at the playhead, so in
    // forward play it then slides along at each tick: with 10 to 20 s shown and the playhead at
    // 20.03, it becomes 10.03 to 20.03. Modes 5 and 6 are the user's own pan and scroll, which
    // this would otherwise pull against.
    if (isZoomed() && model.isPlaying() && dragMode != 5 && dragMode != 6)
    {
        const double p = displayedPlayhead();
        const auto w = effectiveWindow();
        if (p >= 0.0 && p <= duration && (p < w.start || p > w.end))
        {
            clampWindow (p - (w.end - w.start), p);
            imageDirty = true;
            repaint();
        }
    }

    stepRooms();
    if (model.getCompare() != compareShown)
    {
        compareShown = ! compareShown;
        imageDirty = true;
    }
    // Runs before the level is stored below, because it clears the history on entering the
    // recording state and would otherwise drop the first level.
    stepStateChange();

    if (status.state == Model::recording)
    {
        levelHistory.push_back (model.takeInputLevel());
        // One level for every 3 px of the wave, at least 8: a wave of 720 px keeps 240 levels,
        // about 8 s of ticks. The oldest go first.
        const auto keep = (size_t) juce::jmax (8, waveArea().getWidth() / 3);
        if (levelHistory.size() > keep)
            levelHistory.erase (levelHistory.begin(), levelHistory.end() - (std::ptrdiff_t) keep);
    }

    stepRecordButton();
    stepVisibility();

    // Cleared before the fingerprint is taken, so the same tick sees the change and repaints.
    if (notice.isNotEmpty() && (std::int32_t) (ViewClock::counterMs() - noticeUntil) > 0)
        notice.clear();

    // An image made for another pixel density (the window moved to another screen, or the editor's
    // scale changed) would be blurred or wasteful.
    if (image.isValid() && std::abs (displayScale() - imageScale) > 0.01f)
        imageDirty = true;
    bool rendered = false;
    if (imageDirty)
    {
        // Reset before rendering, so a request made while rendering stays set for the next tick.
        imageDirty = false;
        renderWaveform();
        rendered = true;
    }

    // The recording screen moves at every tick; the progress of a read or an analysis repaints only
    // what moved.
    const auto print = fingerprint();
    if (status.state == Model::recording || rendered || print != viewFingerprint)
    {
        viewFingerprint = print;
        // A full repaint draws the progress too, so its position is noted here for
        // repaintProgress() to compare with.
        progressShown = progressNow();
        repaint();
    }
    else if (status.state == Model::reading || status.state == Model::processing)
    {
        repaintProgress();
    }
}

Timeline::ProgressShown Timeline::progressNow()
{
    const auto a = waveArea();
    const double p = juce::jlimit (0.0, 1.0, (double) status.progress);
    return { (float) a.getX() + (float) a.getWidth() * (float) p, progressBox (a, status, cancelButton.isVisible()),
             juce::String (juce::roundToInt (p * 100.0)) + "%" + progressLine (status) };
}

void Timeline::repaintProgress()
{
    const auto now = progressNow();
    // progressShown is left alone on this return, so small steps add up until they reach a quarter
    // of a pixel and get drawn.
    if (std::abs (now.x - progressShown.x) < 0.25f && now.box == progressShown.box && now.text == progressShown.text)
        return;
    // The line's sweep reaches this far behind it (drawProgress); one pixel more for the smoothing.
    constexpr float sweep = 48.0f + 1.0f;
    const auto a = waveArea();
    // Spans the old and the new position of the line, so the old one is erased along with its
    // sweep.
    const float from = std::min (now.x, progressShown.x) - sweep, to = std::max (now.x, progressShown.x) + 2.0f;
    repaint (juce::Rectangle<float> (from, (float) a.getY() - 7.0f, to - from, (float) a.getHeight() + 14.0f).getSmallestIntegerContainer());
    // The old box is repainted as well as the new one, since a shorter text could leave parts of
    // it behind.
    repaint (progressShown.box.getSmallestIntegerContainer().expanded (1));
    repaint (now.box.getSmallestIntegerContainer().expanded (1));
    progressShown = now;
}

void Timeline::stepTransport()
{
    if (! model.hasOwnTransport())
        return;
    const bool playing = model.isPlaying();
    const auto icon = playing ? Icon::pause : Icon::play;
    if (playButton.icon != icon || playButton.getToggleState() != playing)
    {
        playButton.icon = icon;
        playButton.setToggleState (playing, juce::dontSendNotification);
        playButton.repaint();
    }

    // The readout has its own key because the fingerprint moves in quarter pixels: with 600 s
    // across 720 px, a tenth of a second is only 0.12 px. The sign at the end makes a start or
    // stop count as a change too.
    const auto key = formatTimeWithTenths (juce::jmax (0.0, model.getPlayheadSeconds())) + (playing ? "+" : "-");
    if (key != timeKey)
    {
        timeKey = key;
        repaint (timeReadoutArea.getIntersection (getLocalBounds()));
    }
}

bool Timeline::stepStatus()
{
    // Read before the status and the ranges: if the model changed in between, the stored stamp
    // would be the older one and the next tick would load the data again.
    const auto stamp = model.getChangeStamp();
    auto s = model.getStatus();
    const bool sourceChanged = s.source != status.source;
    const bool changed = s.state != status.state || sourceChanged;

    // Reports an error once, not at every tick. Any state other than failed clears the remembered
    // text, so the same error is reported again after another attempt.
    if (s.state == Model::failed && s.errorText.isNotEmpty() && s.errorText != lastReportedError)
        telem::reportErrorMessage (s.errorText, 1);
    lastReportedError = s.state == Model::failed ? s.errorText : juce::String();

    // The comparisons above need the old status, so it is replaced only now; s must not be read
    // after the move.
    status = std::move (s);
    // Length is in samples: 480000 at 48000 Hz gives 10 s. Without a source or a sample rate the
    // duration is 0, which the pointer handlers take as nothing to act on.
    const double newDuration = status.source != nullptr && status.source->sampleRate > 0.0
                                   ? (double) status.source->length / status.source->sampleRate
                                   : 0.0;
    const bool durationMoved = std::abs (newDuration - duration) > 1.0e-6;
    // Asked before the duration is replaced, because isZoomed() compares against it: a view of 0
    // to 10 s would no longer count as zoomed once the song is 10 s long, and would not be
    // clamped.
    const bool wasZoomed = isZoomed();
    duration = newDuration;
    if (durationMoved && wasZoomed)
    {
        clampWindow (viewStart, viewEnd);
        imageDirty = true;
        repaint();
    }

    if (sourceChanged)
        zoomSummaryDirty = true;
    // The stamp catches changes that leave both the state and the source object the same.
    if (stamp != changeStamp || changed)
    {
        changeStamp = stamp;
        processedRanges = model.getProcessedRanges();
        imageDirty = true;
        zoomSummaryDirty = true;
    }
    return changed;
}

void Timeline::stepRooms()
{
    std::int32_t print = 0;
    // Notices a replaced room response by its address, not its content. The factor of 1 to 6 makes
    // the sum depend on the part as well, and a missing response adds nothing. The sum is at most
    // 65535 * 21 = 1376235, so it cannot overflow.
    for (int part = 0; part < 6; ++part)
        if (const auto ir = model.getRoomIr (part))
            print += (std::int32_t) (reinterpret_cast<std::uintptr_t> (ir.get()) & 0xffffu) * (part + 1);
    if (print != roomFingerprint)
    {
        roomFingerprint = print;
        imageDirty = true;
        zoomSummaryDirty = true;
    }
}

void Timeline::stepStateChange()
{
    if (status.state == lastState)
        return;
    const auto now = ViewClock::counterMs();
    // Holds the record button disabled for 2 s after processing ends; stepRecordButton() checks
    // the time.
    if (lastState == Model::processing)
        recordEnableAt = now + 2000;
    // Restarts the blink at its lit half.
    if (status.state == Model::readyToRecord)
        blinkStart = now;
    if (status.state == Model::recording)
        levelHistory.clear();
    lastState = status.state;
    resized();
}

void Timeline::stepRecordButton()
{
    const auto now = ViewClock::counterMs();
    const int state = status.state;
    recordButton.setVisible (model.canRecord() && model.getMode() != Model::modeLive);

    // While armed the button is lit for the first half of each second since blinkStart: 2300 ms is
    // lit, 1700 ms is dark.
    const bool lit = state == Model::recording || (state == Model::readyToRecord && (now - blinkStart) % 1000 < 500);
    if (lit != recordButton.lit)
    {
        recordButton.lit = lit;
        recordButton.repaint();
    }
    recordButton.setEnabled (state != Model::reading && state != Model::processing
                             && now >= recordEnableAt);
    recordButton.setTooltip (state == Model::recording       ? juce::String ("Stop recording and process the take")
                             : state == Model::readyToRecord ? juce::String ("Cancel: don't record")
                                                             : recordTooltip);
}

void Timeline::stepVisibility()
{
    const int state = status.state;
    const bool source = hasSource();
    const bool standalone = model.isStandalone();

    // The comparison with Model::processed relies on the order of the states: it takes in that
    // state and those after it.
    chooseFileButton.setVisible (! liveNoticeShown() && standalone
                                 && (state == Model::idle || (! source && state >= Model::processed)));
    // In ARA only processing can be cancelled from here, not reading.
    cancelButton.setVisible (state == Model::processing || (state == Model::reading && ! model.isAra()));
    chooseAnotherButton.setVisible (standalone && source && state != Model::reading && state != Model::processing);
    // The visibility test has to stay first: it needs hasSource() to have been true, so it guards
    // the use of status.source at the end.
    processAgainButton.setVisible (chooseAnotherButton.isVisible() && model.wantsProcessPanel() && status.source->processed);
    // Called after the two buttons have been shown or hidden, because their visibility decides
    // where the notice goes.
    placeUpdateNotice();

    if (model.isAra() && model.getMode() == Model::modeStudio)
    {
        processButton.setVisible (true);
        processButton.setEnabled (source && state != Model::reading && state != Model::processing);
        processButton.setTooltip (stretchSelection.first != stretchSelection.second
                                      ? "Process the selected stretch"
                                      : "Process the clip (drag across the waveform first to process only that stretch)");
    }
    else
    {
        // A failure over a processed song (a file that could not be read, say) leaves that song as it
        // was: "Process again" stays at hand, and nothing asks for a first processing.
        const bool unprocessedFailure = state == Model::failed && ! (source && status.source->processed);
        // Enabled again here because the ARA branch may have left the button disabled.
        processButton.setEnabled (true);
        processButton.setVisible ((state == Model::readyToProcess || unprocessedFailure)
                                  && model.getDurationSeconds() > 0.0 && model.getMode() == Model::modeStudio
                                  && ! model.canRecord());
    }
}

// Hashes the state whose change calls for a full repaint. Something new that is drawn outside the
// waveform image has to be added here, or the timer will not notice it. The progress is left out
// on purpose, as repaintProgress() handles it with smaller repaints.
std::uint64_t Timeline::fingerprint()
{
    Fnv f;
    const double p = displayedPlayhead();
    // The playhead counts in quarter pixels, so smaller moves cause no repaint: x = 100.10 gives
    // 400 and 100.13 gives 401. With no song or no position it is -1.
    f.add (duration <= 0.0 || p < 0.0 ? (std::int64_t) -1 : (std::int64_t) std::round (xOfSeconds (p) * 4.0f));
    f.add (model.isPlaying());
    f.add (status.state);
    const bool live = liveNoticeShown();
    f.add (live);
    if (live)
    {
        f.add (model.isLiveTuning());
        f.add (model.isLiveBehind());
    }
    f.add (model.getCompare());
    f.add (fileDragOver);
    f.add (hoverX);
    f.add (dragMode);
    f.add (stretchSelection);
    f.add (loopDrag);
    f.add (model.getLoopRange());
    f.add (model.getSelectionRange());
    const auto w = effectiveWindow();
    f.add (w.start);
    f.add (w.end);
    for (const auto& clip : model.getClipRanges())
        f.add (clip);
    f.add (model.getSourceStartSeconds());
    f.add (notice);
    f.add (model.getTrackLabel());
    f.add (status.statusText);
    f.add (status.errorText);
    // The count is enough, since new ranges come with a stamp change, which makes stepStatus()
    // mark the image for rendering.
    f.add (processedRanges.size());
    return f.hash;
}

// ---- Buttons ----------------------------------------------------------------------------------

void Timeline::clickRecord()
{
    // Asks the model directly, because the cached status can be a tick old and a quick second
    // click would then be misread.
    const auto state = model.getStatus().state;
    if (state == Model::readyToRecord || state == Model::recording)
    {
        model.setRecording (false);
        return;
    }
    levelHistory.clear();
    blinkStart = ViewClock::counterMs();
    model.setRecording (true);
}

void Timeline::clickProcess()
{
    // Outside ARA the click goes through the same callback as "Process again".
    if (! model.isAra())
    {
        if (onProcessAgain)
            onProcessAgain();
        return;
    }
    model.resetAnalysis();
    const auto message = model.processAgain (stretchSelection.first, stretchSelection.second);
    // An empty message means success, and the selection is used up. On an error the selection
    // stays for another try, and the message shows for 6 s until timerCallback() clears it.
    if (message.isEmpty())
    {
        stretchSelection = { 0.0, 0.0 };
        return;
    }
    telem::reportErrorMessage (message, 0);
    notice = message;
    noticeUntil = ViewClock::counterMs() + 6000;
    repaint();
}

// ---- Pointer ----------------------------------------------------------------------------------

void Timeline::mouseMove (const juce::MouseEvent& e)
{
    if (waveAreaWidened (4, 8).contains (e.getPosition()) && duration > 0.0 && hasSource())
    {
        hoverX = e.position.x;
        // Tested first, since the loop handles lie inside the area where the I-beam applies.
        if (loopHandleAt (e.position) >= 0)
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        else if (model.hasOwnTransport() || model.isAra())
            setMouseCursor (juce::MouseCursor::IBeamCursor);
        else
            setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    else
    {
        // A negative hoverX means that the pointer is not over the wave.
        hoverX = -1.0f;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    repaint();
}

void Timeline::mouseExit (const juce::MouseEvent&)
{
    hoverX = -1.0f;
    repaint();
}

// Picks the drag mode: 1 is a press that may stay a click, 3 a loop handle, 5 a pan of the wave
// and 6 the scroll bar below it. mouseDrag() can turn 1 into 2 (a new loop) or 4 (a stretch
// selection), and 0 means nothing is held.
void Timeline::mouseDown (const juce::MouseEvent& e)
{
    dragMode = 0;
    pressPosition = e.getPosition();
    const auto a = waveArea();
    // Comes before the test for a source, so a click can clear a failure that left none.
    if (model.isAra() && status.state == Model::failed && waveAreaWidened (4, 10).contains (e.getPosition()))
    {
        model.resetAnalysis();
        return;
    }
    if (duration <= 0.0 || ! hasSource())
        return;
    const int barTop = a.getBottom() + 1;
    // Tested before the wave, whose widened area overlaps this strip and would otherwise take the
    // press.
    if (isZoomed() && e.x >= a.getX() && e.x < a.getX() + juce::jmax (a.getWidth(), 0) && e.y >= barTop - 4 && e.y < barTop + 8)
    {
        dragMode = 6;
        const auto w = effectiveWindow();
        dragViewStart = w.start;
        dragViewEnd = w.end;
        dragAnchor = e.position.x;
        return;
    }
    if (! waveAreaWidened (4, 10).contains (e.getPosition()))
        return;
    // Comes before the check on reading and processing, so the view can still be panned then,
    // while loops, selections and seeks are blocked.
    if (e.mods.isCtrlDown() || e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown())
    {
        dragMode = 5;
        const auto w = effectiveWindow();
        dragViewStart = w.start;
        dragViewEnd = w.end;
        dragAnchor = e.position.x;
        return;
    }
    if (status.state == Model::reading || status.state == Model::processing)
        return;
    // From here on dragAnchor holds seconds; in modes 5 and 6 it holds a pixel position.
    dragAnchor = secondsAt (e.position.x);
    const int handle = loopHandleAt (e.position);
    if (handle >= 0)
    {
        dragMode = 3;
        dragHandle = handle;
        // The drag edits this copy, and the model gets the result in mouseUp().
        loopDrag = model.getLoopRange();
    }
    else
    {
        dragMode = 1;
    }
}

void Timeline::mouseDrag (const juce::MouseEvent& e)
{
    const auto a = waveArea();
    if (dragMode == 5 || dragMode == 6)
    {
        const double moved = e.position.x - dragAnchor;
        // A pan moves the wave with the pointer, so the window goes the other way, scaled to its
        // own length; the scroll bar moves the window itself, scaled to the song. With 10 s of 100
        // s shown on 720 px, 72 px to the right gives -1 s for the pan and +10 s for the bar. Both
        // count from the window at the press, so rounding does not build up.
        const double offset = dragMode == 5 ? -moved * (dragViewEnd - dragViewStart) / juce::jmax (a.getWidth(), 1)
                                            : moved * duration / juce::jmax (a.getWidth(), 1);
        clampWindow (dragViewStart + offset, dragViewEnd + offset);
        imageDirty = true;
        repaint();
        return;
    }
    const double t = secondsAt (e.position.x);
    // A press turns into a drag from 3 px on; below that it stays a click.
    if (dragMode == 1 && std::abs (e.getPosition().x - pressPosition.x) > 2)
    {
        if (model.hasOwnTransport())
            dragMode = 2;
        else if (model.isAra())
            dragMode = 4;
    }
    if (dragMode == 3)
    {
        // The other end stays put, and the handles swap when the pointer crosses it: dragging the
        // start of a loop of 4 to 8 s to 9 gives 8 to 9 with the end now in hand.
        const double kept = dragHandle == 0 ? loopDrag.second : loopDrag.first;
        loopDrag = { juce::jmin (kept, t), juce::jmax (kept, t) };
        dragHandle = kept <= t ? 1 : 0;
    }
    else if (dragMode == 2)
    {
        loopDrag = { juce::jmin (dragAnchor, t), juce::jmax (dragAnchor, t) };
    }
    else if (dragMode == 4)
    {
        Model::Range range { juce::jmin (dragAnchor, t), juce::jmax (dragAnchor, t) };
        const auto selection = model.getSelectionRange();
        // Keeps the stretch inside the model's selection, if there is one: with 10 to 20 selected,
        // a drag from 5 to 15 gives 10 to 15. A drag wholly outside gives two equal ends, which
        // mouseUp() discards.
        if (selection.first != selection.second)
        {
            range.first = juce::jmax (range.first, selection.first);
            range.second = juce::jmax (range.first, juce::jmin (range.second, selection.second));
        }
        stretchSelection = range;
    }
    repaint();
}

void Timeline::mouseUp (const juce::MouseEvent& e)
{
    switch (dragMode)
    {
        case 1:
        {
            const double t = secondsAt (e.position.x);
            if (model.hasOwnTransport())
            {
                model.setPlayheadSeconds (t);
            }
            else if (model.isAra())
            {
                // A click drops the selected stretch even where the model cannot seek.
                stretchSelection = { 0.0, 0.0 };
                if (model.canSeek())
                {
                    model.seek (t);
                    // Lets displayedPlayhead() show the target at once, for at most 1.2 s.
                    pendingSeek = t;
                    pendingSeekUntil = ViewClock::counterMs() + 1200;
                }
            }
            break;
        }
        case 2:
            // A new loop that is too short is ignored and the old one stays, whereas pulling a
            // handle until the loop is too short removes it, as in case 3.
            if (loopDrag.second - loopDrag.first >= minLoopSeconds)
            {
                model.setLoopRange (loopDrag.first, loopDrag.second);
                model.setPlayheadSeconds (loopDrag.first);
            }
            break;
        case 3:
            if (loopDrag.second - loopDrag.first >= minLoopSeconds)
                model.setLoopRange (loopDrag.first, loopDrag.second);
            else
                model.setLoopRange (0.0, 0.0);
            break;
        case 4:
            if (stretchSelection.second - stretchSelection.first < minLoopSeconds)
                stretchSelection = { 0.0, 0.0 };
            break;
        default:
            break;
    }
    dragMode = 0;
    repaint();
}

void Timeline::mouseDoubleClick (const juce::MouseEvent&)
{
    if (model.hasOwnTransport())
    {
        // Two equal ends mean no loop, just as two equal view ends below mean no zoom.
        model.setLoopRange (0.0, 0.0);
    }
    else
    {
        viewStart = viewEnd = 0.0;
        imageDirty = true;
    }
    repaint();
}

void Timeline::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (duration <= 0.0 || ! hasSource() || ! waveAreaWidened (4, 16).contains (e.getPosition()))
        return;
    const auto w = effectiveWindow();
    const float dx = wheel.deltaX, dy = wheel.deltaY;
    // A mainly vertical wheel zooms; with Shift held or a mainly sideways wheel the view pans.
    if (! e.mods.isShiftDown() && std::abs (dy) >= std::abs (dx))
    {
        if (dy == 0.0f)
            return;
        const double t = secondsAt (e.position.x);
        // Limited here as well as in clampWindow(), because start is worked out from this width.
        // Without it, zooming in at the 1 s limit would make the view drift.
        const double width = juce::jlimit (juce::jmin (duration, 1.0), duration, (w.end - w.start) * (dy > 0.0f ? 0.9 : 1.1));
        // Keeps the time under the pointer in place: with 0 to 100 s shown and the pointer at 25,
        // one step in gives 2.5 to 92.5, where 25 is still a quarter of the way along.
        const double start = w.end - w.start <= 0.0 ? t - 0.5 * width : t - (t - w.start) / (w.end - w.start) * width;
        clampWindow (start, start + width);
    }
    else
    {
        // The larger delta counts, so Shift with an ordinary vertical wheel pans too. A positive
        // delta moves towards the start: 0.1 on a 10 s window shifts it by -0.9 s.
        const double d = std::abs (dx) > std::abs (dy) ? dx : dy;
        const double offset = (w.end - w.start) * d * -0.9;
        clampWindow (w.start + offset, w.end + offset);
    }
    imageDirty = true;
    repaint();
}

// ---- File drops -------------------------------------------------------------------------------

bool Timeline::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (! model.isStandalone())
        return false;
    // One accepted file is enough to take the drag; filesDropped() tests each file again.
    for (const auto& file : files)
        if (hasAcceptedExtension (file))
            return true;
    return false;
}

void Timeline::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void Timeline::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void Timeline::filesDropped (const juce::StringArray& files, int, int)
{
    // Cleared here too, as a drop need not be followed by fileDragExit().
    fileDragOver = false;
    for (const auto& file : files)
        if (hasAcceptedExtension (file))
        {
            model.importFile (juce::File (file));
            // Only the first accepted file is imported; the rest of the drop is ignored.
            break;
        }
    repaint();
}

} // namespace rev::ui
