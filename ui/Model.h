#pragma once

#include "analysis/ProcessOptions.h"
#include "processor/UndoTarget.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace rev
{
class StemSource;
struct ShapedIr;
} // namespace rev

namespace rev::ui
{

/** What views read and change of the system: the only way a view reaches the processor, its session
    and parameters, or (inside an ARA host) the document controller. Every view gets a Model& in its
    constructor and keeps it for its whole life; the editor owns the model and destroys it after the
    views.

    Views never get callbacks from it: each polls from its own timer and repaints when the change
    stamp or the status it shows moved.

    Two implementations: ProcessorModel (the standalone application and plug-ins without ARA) and
    AraModel (a plug-in inside an ARA host). Most operations have a default here, so that every view
    can ask every question of every model: an operation that makes no sense for a model answers its
    default (no transport in the ARA model, no recording in the standalone application, no clips
    outside ARA). Operations marked "required" have none.

    Units: seconds as double; a range is (start, end) in seconds; levels are linear peak values;
    gains in dB; the rooms mix a factor 0..2 (1 = 100 %); parts 0..5 in part order; rows 0..18 of the
    part parameter table.

    Threads: every operation runs on the message thread. An operation never waits for the audio
    thread: what the audio thread writes is read through atomics (meters and the limiter gain
    exchanged with their reset value) and through spin locks held only for one copy. */
class Model : public UndoTarget
{
public:
    /** (start, end) in seconds. */
    using Range = std::pair<double, double>;
    using Ranges = std::vector<Range>;

    static constexpr int modeLive = 0;
    static constexpr int modeStudio = 1;

    /** The states of Status::state. */
    enum State : std::int32_t
    {
        idle = 0,           // nothing loaded, or waiting for the host (drop a file, press record, select a clip)
        reading = 1,        // a file is imported or host audio is read
        readyToRecord = 2,  // capture is armed and waits for host playback
        recording = 3,      // host playback is captured
        processing = 4,     // an analysis (or a clip's stretch) runs
        processed = 5,      // the published source holds processed parts
        readyToProcess = 6, // a source is loaded and not processed
        failed = 7          // errorText holds the reason
    };

    /** What the views show of the source: built by getStatus and returned by value. It owns its
        strings and its share of the source, so copying or destroying it never touches the model.
        Every field starts at its "not set" value. */
    struct Status
    {
        std::int32_t state = idle;
        juce::String sourceName;        // the file, take, clip or track name
        juce::String statusText;        // one line for the status line
        juce::String errorText;         // the last error: a sentence that may end with " (error N)"
        float progress = 0.0f;          // 0..1 of the running step
        double elapsedSeconds = 0.0;    // since the running analysis started
        double estimatedSeconds = -1.0; // the analysis' estimate of its whole run; -1 unknown
        double remainingSeconds = -1.0; // smoothed seconds left of the running analysis; -1 unknown
        std::shared_ptr<const StemSource> source; // the published source with its result; may be null
        double recordedSeconds = 0.0;   // length of the take being recorded
    };

    ~Model() override = default;

    /** Required: the scene part edits go to; may be null (nothing followed). */
    SourceScene* getScene() override = 0;
    /** The undo history of that scene; null by default. Views take undo steps only when both the
        scene and the history exist. */
    UndoHistory* getUndoHistory() override { return nullptr; }
    /** Required: the impulse response the part's room plays now (null while none is built); the
        caller may keep it as long as it likes. */
    virtual std::shared_ptr<const ShapedIr> getRoomIr (int part) = 0;
    /** Required: the status record. */
    virtual Status getStatus() = 0;
    /** The processor runs as the standalone application. */
    virtual bool isStandalone() { return false; }
    /** The instance can capture its host track. */
    virtual bool canRecord() { return false; }
    /** The Live de-reverb falls behind real time. */
    virtual bool isLiveBehind() { return false; }
    /** The Live de-reverb is tuning itself for this computer. */
    virtual bool isLiveTuning() { return false; }
    /** Imports an audio file as the new source. */
    virtual void importFile (const juce::File&) {}
    /** Discards a source that was never processed, with its unfinished cache folder. */
    virtual void resetSession() {}
    /** true arms the capture of the host track; false stops or cancels it. */
    virtual void setRecording (bool) {}
    /** Required: stops the running import, read or analysis. */
    virtual void cancel() = 0;
    /** Throws the analysis state of the followed clips away so that they can be processed again. */
    virtual void resetAnalysis() {}
    /** The current options; by default a mix of all six parts at strength 2. */
    virtual ProcessOptions getProcessOptions() { return {}; }
    /** Required: starts processing with these options. */
    virtual void process (const ProcessOptions& options) = 0;
    /** Length of the published source in seconds (0 without one). Builds a whole Status. */
    virtual double getDurationSeconds();
    /** Sample rate of the published source (44100 without one). Builds a whole Status. */
    virtual double getSampleRate();
    /** Reads and clears the flag that an imported file has just been loaded. */
    virtual bool takeSourceReady() { return false; }
    /** A new source waits for the user's choice in the process panel instead of being processed
        at once (the standalone application). */
    virtual bool wantsProcessPanel() { return false; }
    /** The options that process the whole track again: getProcessOptions with the single flag and
        all six mask bits set; part and strength kept. */
    virtual ProcessOptions getProcessAllOptions();
    /** The de-reverb strength 0..3; by default that of getProcessOptions. */
    virtual int getStrength() { return getProcessOptions().strength; }
    /** Sets the strength (clamped to 0..3). */
    virtual void setStrength (int) {}
    /** Processes again (the ARA model the stretch from `startSeconds` to `endSeconds`); returns a
        message for the user, empty when the work started. By default process (getProcessAllOptions)
        and "". */
    virtual juce::String processAgain (double startSeconds, double endSeconds);
    /** Stretches of the track already processed. */
    virtual Ranges getProcessedRanges() { return {}; }
    /** The host can be asked to move its playhead. */
    virtual bool canSeek() { return false; }
    /** Asks the host to move its playhead. */
    virtual void seek (double) {}
    /** The instance runs inside a host. */
    virtual bool isInDaw() { return false; }
    /** Full paths of the analysis-cache folders this track uses. */
    virtual juce::StringArray getOwnCacheFolders() { return {}; }
    /** Closes this track's work and returns those of its cache folders that may go to the Trash. */
    virtual juce::StringArray releaseCacheFolders() { return {}; }
    /** Peak input level since the last call, which resets it to 0. */
    virtual float takeInputLevel() { return 0.0f; }
    /** The part (0..5) a single track is treated as; by default the part of getProcessOptions. */
    virtual int getTrackKind() { return getProcessOptions().stem; }
    /** Treats the track as a single part of that kind (clamped to 0..5). */
    virtual void setTrackKind (int) {}
    /** modeStudio or modeLive. */
    virtual int getMode() { return modeStudio; }
    /** A value above 0 selects Studio, else Live. */
    virtual void setMode (int) {}
    /** Live can be chosen. */
    virtual bool isLiveAvailable() { return false; }
    /** The loaded Live model offers "xhigh"; without it Live plays "xhigh" as "high". */
    virtual bool isLiveXHighAvailable() { return false; }
    /** Required: the playhead in seconds of the source (negative when unknown). */
    virtual double getPlayheadSeconds() = 0;
    /** Required: the transport plays. */
    virtual bool isPlaying() = 0;
    /** The application plays the source itself. */
    virtual bool hasOwnTransport() { return false; }
    /** Starts or stops the own transport. */
    virtual void setPlaying (bool) {}
    /** Moves the own transport's playhead. */
    virtual void setPlayheadSeconds (double) {}
    /** The own transport's loop; (0, 0) is none. */
    virtual Range getLoopRange() { return { 0.0, 0.0 }; }
    virtual void setLoopRange (double, double) {}
    /** Where the source starts on the host timeline. */
    virtual double getSourceStartSeconds() { return 0.0; }
    /** The clips of the followed track, in track seconds. */
    virtual Ranges getClipRanges() { return {}; }
    /** The stretch processing would cover. */
    virtual Range getSelectionRange() { return { 0.0, 0.0 }; }
    /** A label for the followed clip or track. */
    virtual juce::String getTrackLabel() { return {}; }
    /** Required: compare with the original, and its switch. */
    virtual bool getCompare() = 0;
    virtual void setCompare (bool on) = 0;
    /** Required: the output level in dB. */
    virtual float getOutputGain() = 0;
    virtual void setOutputGain (float gainDb) = 0;
    /** Required: the trim of the original while comparing, in dB. */
    virtual float getOriginalTrim() = 0;
    virtual void setOriginalTrim (float trimDb) = 0;
    /** An output limiter exists. */
    virtual bool hasLimiter() { return true; }
    virtual bool getLimiterOn() { return true; }
    virtual void setLimiterOn (bool) {}
    /** The lowest limiter gain since the last call, which resets it to 2.0: 2.0 means nothing was
        measured since. */
    virtual float takeLimiterGain() { return 2.0f; }
    /** A copy of the part's room EQ or part EQ, taken under the scene's spin lock; eight default
        bands without a scene. */
    virtual Eq getEq (int part, WhichEq which);
    /** Points the analyser at the part's signal (after its part EQ when `partEq`, else after its
        room stage), writes the sample rate to `sampleRate` and copies up to `count` of the signal's
        latest samples, oldest first, into `destination`; returns how many. 0 without a running
        analyser, and for a count of 0 or less. */
    virtual int readAnalyser (int part, float* destination, int count, double& sampleRate, bool partEq);
    /** The parts list offers the all-rooms mix and the on/off controls. */
    virtual bool canMixParts() { return false; }
    /** "roomsmix" as a factor 0..2. */
    virtual float getRoomsMix() { return 1.0f; }
    virtual void setRoomsMix (float) {}
    /** A host gesture around a drag of the rooms mix. */
    virtual void beginRoomsMixGesture() {}
    virtual void endRoomsMixGesture() {}
    /** "roomson": all the new rooms play. */
    virtual bool getRoomsOn() { return true; }
    /** Sets "roomson" as one gesture. */
    virtual void setRoomsOn (bool) {}
    /** The analyser ring's running write count (wraps). */
    virtual std::int32_t getAnalyserPosition() { return 0; }
    /** Required: reads and clears one of the part's peak meters: kind 0 the dry part, 1 its
        recorded room, 2 its new room. */
    virtual float takePartLevel (int part, int kind) = 0;
    /** Required: a number that changes whenever state that views show changes; views poll it. */
    virtual std::int32_t getChangeStamp() = 0;
    /** True only for the view model over an ARA document. */
    virtual bool isAra() { return false; }
    /** Required: one host gesture on a part parameter; the value is in the row's units. */
    void beginPartParamGesture (int part, int row) override = 0;
    void setPartParam (int part, int row, float value) override = 0;
    void endPartParamGesture (int part, int row) override = 0;
    /** Required: store the part's room, or its room EQ or part EQ. */
    void setPartRoom (int part, const juce::String& roomId) override = 0;
    void setPartEq (int part, const Eq& bands, WhichEq which) override = 0;
    /** Stores the name of the part's room preset in the scene (its global counter bumped on a
        change); nothing without a scene. Tells nobody: implementations add the host notification. */
    void setPartPresetName (int part, const juce::String& name) override;
    /** Tells the host that state outside the parameters changed. */
    virtual void notifyHost() {}
};

/** Whether the choice of parts is fixed for the current source: in Live always; with a processed
    source exactly when it is a single-part result; otherwise in a plug-in (where the track is
    processed as recorded) but not in the standalone application (which offers the process panel). */
bool partChoiceLocked (Model& model);

} // namespace rev::ui
