#pragma once

#include "processor/AraOwner.h"
#include "processor/AraOwnerList.h"
#include "ara/HostPositionReport.h"
#include "ara/ReadTask.h"
#include "ara/SavedTrackScene.h"
#include "ara/SonavelAudioSource.h"
#include "ara/host/DocumentController.h"
#include "ara/host/Factory.h"
#include "processor/UndoHistory.h"
#include "scene/SourceScene.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace rev
{

class SonavelEditorRenderer;
class SonavelPlaybackRenderer;

/** Sonavel's document controller in an ARA host: it makes a SonavelAudioSource for every audio source
    the host shares and a SonavelAudioModification for every modification, numbers the sources for the
    diagnostic log, copies each source's audio into the analysis cache before anything is processed
    ("Sonavel ARA read"), processes a clip stretch by stretch ("Sonavel ARA stretch", then an analysis
    job) with two seconds of context on each side, merges the finished stretches into the source's
    stem source and mask, keeps one scene per host track and stores those scenes with the host's
    document. It makes the plug-in's playback and editor renderers, keeps the playback renderers
    registered for track rendering, and while owners or track renderers are registered brings every
    owner's editor renderer up to date once a second, so that its engines follow the host's
    selection.

    Threads: everything here runs on the message thread, except sceneFor (any thread, under `mutex`)
    and currentOptions. Background jobs, their completions and the analysis result handlers hold the
    controller's alive token, their source's alive token and their task; one whose token reads false
    or whose task was cancelled does nothing. The change counter is atomic for the views, which poll
    it. */
class SonavelDocumentController : public ara::DocumentController,
                                  public AraOwnerList,
                                  private juce::Timer
{
public:
    SonavelDocumentController (ara::HostInterface& host, const juce::String& documentName);
    ~SonavelDocumentController() override;

    /** How a host makes Sonavel's document controller. */
    static const ara::Factory& araFactory();

    /** Copies the whole source into a new folder of the analysis cache as "source.wav" on a job
        "Sonavel ARA read", keeping the source's queue. Without sample access the source becomes Idle
        and no job starts. */
    void readHostAudio (SonavelAudioSource& source);

    /** Stops all background work of the source and settles its state: Reading or Processing become
        Ready when "source.wav" exists and a stem source is published, Idle otherwise. Null is
        ignored. */
    void cancelSource (SonavelAudioSource* source);

    /** Starts the next queued range of the source: cuts it with its context out of the cached audio
        into a new analysis folder on a job "Sonavel ARA stretch"; with nothing queued, finishes the
        request (Ready; default rooms and the host told on a first pass). */
    void runNext (SonavelAudioSource& source);

    /** Starts the analysis of a prepared stretch whose folder's "source.wav" begins at clip sample
        `origin`. */
    void startJob (SonavelAudioSource& source, const juce::File& folder, std::int64_t origin, SampleRange range);

    /** Builds the source's stem source and mask from its stretches (the plain cached audio when there
        are none or they can't be joined) and publishes both. */
    void rebuildSource (SonavelAudioSource& source);

    /** Queues what is left to process of a selection (seconds of the source; with none, what the
        clip's regions play; without regions, the whole clip) and starts a read or the next stretch.
        With `force`, a selection that is processed already is processed again. Returns
        alreadyProcessedText when nothing is left to do, else an empty text. Null is ignored. */
    juce::String processSelection (SonavelAudioSource* source, const ProcessOptions& options,
                                   const std::vector<TimeRange>& selection, bool force);

    /** The options the source's clip is processed with from now on: when the source has stretches made
        with other options, all of them are processed again. */
    void applyOptions (SonavelAudioSource* source, const ProcessOptions& options);

    /** Forgets every processed result of the source and tells the host; the cached audio stays. */
    void resetSource (SonavelAudioSource* source);

    /** Clears a failure: Ready when the cached audio and a stem source are there, else Idle. */
    void recheckSource (SonavelAudioSource* source);

    /** Whether a source made with `a` needs no new processing for `b`. */
    static bool sameOptions (const ProcessOptions& a, const ProcessOptions& b);

    /** The options last requested, for the views. Any thread. */
    ProcessOptions currentOptions() const;

    /** The scene of a host track, made on first use: from a saved entry that matches the track, else
        copied from a track that plays the same clips, else with the default rooms. Stays valid while
        the track lives: the controller lets go of it when the host destroys the track, so that a
        track the host makes later (perhaps at the same address) starts afresh. Any thread. */
    SourceScene* sceneFor (const ara::RegionSequence& track);

    /** The same scene, shared: it outlives its track while the caller holds it (room engines that
        play it). Any thread. */
    std::shared_ptr<SourceScene> sharedSceneFor (const ara::RegionSequence& track);

    /** The undo history of the track's scene (made with it). Any thread. */
    UndoHistory& undoHistoryFor (const ara::RegionSequence& track);

    /** Saved track scenes not yet matched to a track, in order. */
    std::vector<SavedTrackScene> pendingSavedScenes() const;

    /** Processors bound to the document reach the controller through these. Message thread. */
    void addOwner (AraOwner& owner);
    void removeOwner (AraOwner& owner);
    int ownerCount() const { return ownersListed.load(); }

    // AraOwnerList: how a bound processor registers and leaves.
    void setHostShape (int shape) override { hostShape.store (shape); }
    bool hasOwner (const AraOwner& owner) const override;
    bool joinOwners (AraOwner& owner) override;
    void leaveOwners (AraOwner& owner) override;
    std::atomic<bool>& limiterSwitch() override { return limiterOn; }
    std::atomic<float>& limiterMeter() override { return limiterGain; }

    /** The limiter of the document's playback: on as the "limiter" parameter's default; the meter
        starts at 2.0, the value the views put back when they take it. */
    std::atomic<bool> limiterOn { true };
    std::atomic<float> limiterGain { 2.0f };

    /** The document's compare switch and its output and original-trim levels in dB, which the
        views set. Any thread. */
    std::atomic<bool> compare { false };
    std::atomic<float> outputGainDb { 0.0f };
    std::atomic<float> originalTrimDb { 0.0f };

    /** Where the host's transport was when a playback renderer (the first report) or an editor
        renderer (the second) last rendered a block. */
    HostPositionReport playbackPosition;
    HostPositionReport editorPosition;

    /** The host's transport controls; null when the host offers none. */
    ara::PlaybackController* playbackController() const { return getHost().getPlaybackController(); }

    /** 1 when the host renders each track through playback renderers (each track has its own scene),
        0 for an insert. Set when a processor binds. */
    std::atomic<int> hostShape { 0 };

    // Renderers ---------------------------------------------------------------------------------------

    /** Lists a playback renderer for track rendering unless it is listed, and starts the timer at
        1000 ms unless it runs. Message thread. */
    void registerTrackRender (SonavelPlaybackRenderer& renderer);
    bool isTrackRenderer (const SonavelPlaybackRenderer& renderer) const;
    int trackRendererCount() const { return (int) trackRenderers.size(); }

    /** Whether the timer runs, and how often it was started. Message thread. */
    bool timerRunning() const { return isTimerRunning(); }
    int timerStartCount() const { return timerStarts; }

    /** The plug-in's renderers list themselves while they exist. Message thread. */
    void adoptRenderer (SonavelPlaybackRenderer& renderer);
    void forgetRenderer (SonavelPlaybackRenderer& renderer);
    void adoptRenderer (SonavelEditorRenderer& renderer);
    void forgetRenderer (SonavelEditorRenderer& renderer);

    /** How a room identifier appears in the log: 0 for none, 1 for a file of the user's own, else the
        32-bit FNV-1a hash of its text (never below 2). */
    static std::uint32_t roomCode (const juce::String& roomId);

    /** Removes the source's entry from the task map, if any. */
    static void forgetTask (const SonavelAudioSource& source);

    /** The current task of a source (null when none). */
    static std::shared_ptr<ReadTask> taskOf (const SonavelAudioSource& source);

    /** Grows after every change of any source's processing state. */
    std::atomic<int> changeCount { 0 };

    /** True while the controller exists. */
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    static constexpr int readBlockFrames = 32768;
    static constexpr int readStreamBufferBytes = 32768;
    static constexpr int stretchBlockFrames = 65536;
    static constexpr double contextSeconds = 2.0;        // cut on each side of a stretch
    static constexpr double shortestPieceSeconds = 0.05; // shorter pieces of a selection are not processed
    static constexpr std::uint16_t sceneRestoredRecord = 0x0302;
    static constexpr std::uint16_t ownerJoinedRecord = 0x0303;
    static constexpr std::uint16_t ownerLeftRecord = 0x0304;
    static constexpr std::uint16_t sourceRebuiltRecord = 0x0305;
    static constexpr std::uint16_t stretchRecord = 0x0306;
    static constexpr std::uint16_t queueFinishedRecord = 0x0307;
    static constexpr std::uint16_t defaultRoomRecord = 0x0308;
    static constexpr std::uint16_t failureRecord = 0x030C;
    static constexpr std::uint16_t selectionRecord = 0x030D;
    static constexpr int archiveVersion = 1;
    /** How deep a document archive may nest: ours nest seven levels (archive, track, scene, part,
        part EQ, EQ, band). A deeper one is refused. */
    static constexpr int archiveDepthLimit = 32;

    static constexpr const char* alreadyProcessedText
        = "Everything here is processed already. Select part of the waveform to process it again.";

protected:
    std::unique_ptr<ara::AudioSource> makeAudioSource (ara::Document&, ara::HostRef, const ara::AudioSourceProperties&) override;
    std::unique_ptr<ara::AudioModification> makeAudioModification (ara::AudioSource&, ara::HostRef,
                                                                   const ara::AudioModificationProperties&) override;
    void willDestroyAudioSource (ara::AudioSource&) override;
    void willDestroyPlaybackRegion (ara::PlaybackRegion&) override;
    /** Lets go of the track's scene. */
    void willDestroyRegionSequence (ara::RegionSequence&) override;
    std::unique_ptr<ara::PlaybackRenderer> makePlaybackRenderer() override;
    std::unique_ptr<ara::EditorRenderer> makeEditorRenderer() override;
    /** Head 0; tail as the playback renderers that play the region report it (the longest), 0 when
        none does. */
    ara::HeadAndTail headAndTailOf (const ara::PlaybackRegion& region) const override;
    bool writeArchive (juce::OutputStream&) override;
    bool readArchive (juce::InputStream&) override;

private:
    struct ReadOutcome;
    struct ReadJob;
    struct StretchJob;
    struct TrackScene
    {
        SourceScene scene;
        UndoHistory undoHistory;
    };

    static std::map<const SonavelAudioSource*, std::shared_ptr<ReadTask>>& taskMap();
    static void runRead (const ReadJob& work, const std::atomic<bool>& cancel);
    static void prepareStretch (const StretchJob& work, const std::atomic<bool>& cancel);
    void readFinished (SonavelAudioSource& source, bool succeeded, const juce::String& message);
    void stretchPrepared (SonavelAudioSource& source, const juce::String& folder, std::int64_t origin,
                          SampleRange range, bool succeeded);
    void stretchAnalysed (SonavelAudioSource& source, const juce::String& folder, std::int64_t origin,
                          SampleRange range, const AnalysisJob::Result& result);
    void stretchFailed (SonavelAudioSource& source, int stage, const juce::String& message);
    void finishQueue (SonavelAudioSource& source);
    void applyDefaultRooms (SonavelAudioSource& source, const StemSource& stem);
    void startOneRead();
    void storeOptions (const ProcessOptions& options);
    std::vector<SampleRange> requestedRanges (const SonavelAudioSource& source, const std::vector<TimeRange>& selection) const;
    std::shared_ptr<TrackScene> trackSceneFor (const ara::RegionSequence& track);
    bool restoreSavedScene (const ara::RegionSequence& track, TrackScene& made);
    void copySceneOfSameClips (const ara::RegionSequence& track, TrackScene& made);
    void changed() { changeCount.fetch_add (1); }
    /** Runs every second while owners or track renderers are registered. */
    void timerCallback() override;
    void startTimerUnlessRunning();

    int sourcesMade = 0;
    std::vector<AraOwner*> owners;
    std::atomic<int> ownersListed { 0 };   // owners.size() for any thread

    mutable juce::SpinLock optionsLock;
    ProcessOptions options;   // guarded by optionsLock

    mutable std::mutex mutex;  // guards scenes and savedScenes
    std::map<const ara::RegionSequence*, std::shared_ptr<TrackScene>> scenes;
    std::vector<SavedTrackScene> savedScenes;

    std::vector<SonavelPlaybackRenderer*> trackRenderers;     // registered for track rendering
    std::vector<SonavelPlaybackRenderer*> playbackRenderers;  // every one that exists
    std::vector<SonavelEditorRenderer*> editorRenderers;      // every one that exists
    int timerStarts = 0;
};

} // namespace rev
