#pragma once

#include "ara/host/EditorView.h"
#include "processor/ProcessorEdits.h"
#include "ui/Model.h"
#include "ui/ProcessorModel.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

class SonavelProcessor;

namespace rev
{
class OwnedJob;
class RoomEngine;
class SonavelAudioModification;
class SonavelAudioSource;
class SonavelDocumentController;
namespace ara
{
class AudioModification;
class DocumentController;
class PlaybackRegion;
} // namespace ara
} // namespace rev

namespace rev::ui
{

/** The view model of a plug-in bound to an ARA document. It follows one playback region (a clip) of
    the host's document and edits the scene that belongs to it:
    - renderer mode (the processor is the owner behind the plug-in's own editor renderer): the
      processor's scene, through the host parameters; the renderer's regions are the track;
    - track mode (the controller keeps one scene per host track): the followed region's track scene;
      the regions of the followed region's track are the track;
    - clip mode (every other case): the followed region's audio modification's scene.
    "Track scope" is renderer or track mode: there the model keeps the track's clips (sorted by their
    start on the host's timeline), assembles them into one track source on a background job
    ("Sonavel track view") and works on every distinct audio source of the clips; in clip mode it
    works on the followed region's audio source.

    It listens to the host's editor view (when there is one) from construction to destruction and
    follows the first region of each new selection. Its timer (which its creator starts at
    timerIntervalMs) drops a followed region the host has removed and, while nothing is followed,
    looks for a region to follow; it refreshes the track's clips, reads a clip's audio once the host
    shares it, and tells the host about edited regions a few ticks after an edit. Before it follows
    another region it closes an undo step left open on the previous clip's scene.

    Owned by the editor, which lives shorter than the processor and its view. Message thread; the
    refresh job touches only its own copy of the clips. */
class AraModel : public Model,
                 public ara::EditorView::Listener,
                 public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 100;
    /** How long a track must be without clips before the status asks for one. */
    static constexpr std::uint32_t emptyTrackMs = 2000;
    /** A report of the host's position counts for this long. */
    static constexpr std::uint32_t reportFreshMs = 500;
    /** The timer tick after an edit on which the host hears of it. */
    static constexpr int notifyTick = 4;

    /** One clip of the track: where its region plays, in seconds. */
    struct Clip
    {
        ara::PlaybackRegion* region = nullptr;
        SonavelAudioSource* source = nullptr;
        double start = 0.0;        // on the host's timeline
        double duration = 0.0;     // on the host's timeline
        double sourceOffset = 0.0; // its start in the audio modification, i.e. in the source
    };

    /** Registers with the processor's editor view, takes the plug-in's document controller of the
        view's, else the playback renderer's, else the editor renderer's document controller, and
        follows the initial region. */
    explicit AraModel (SonavelProcessor& processor);
    /** Stops the refresh job (a result still on its way is dropped) and leaves the view. */
    ~AraModel() override;

    SourceScene* getScene() override;
    UndoHistory* getUndoHistory() override;
    /** The part's shaped room of the preview engine, which shapes the rooms of the edited scene. */
    std::shared_ptr<const ShapedIr> getRoomIr (int part) override;
    Status getStatus() override;

    bool isLiveBehind() override;
    bool isLiveTuning() override;
    void cancel() override;
    void resetAnalysis() override;
    ProcessOptions getProcessOptions() override;
    void process (const ProcessOptions& options) override;
    juce::String processAgain (double startSeconds, double endSeconds) override;
    double getDurationSeconds() override;
    double getSampleRate() override;
    ProcessOptions getProcessAllOptions() override;
    int getStrength() override;
    void setStrength (int strength) override;
    int getTrackKind() override;
    void setTrackKind (int kind) override;
    /** Studio, unless in renderer mode with Live allowed (the host streams the track): then the
        session's mode. */
    int getMode() override;
    void setMode (int mode) override;
    bool isLiveAvailable() override;
    bool isLiveXHighAvailable() override;
    /** In source seconds in clip mode, in track seconds in track scope. */
    Ranges getProcessedRanges() override;
    bool canSeek() override;
    void seek (double seconds) override;
    bool isInDaw() override { return true; }
    juce::StringArray getOwnCacheFolders() override;
    juce::StringArray releaseCacheFolders() override;
    double getPlayheadSeconds() override;
    bool isPlaying() override;
    double getSourceStartSeconds() override;
    Ranges getClipRanges() override;
    Range getSelectionRange() override;
    juce::String getTrackLabel() override;

    bool getCompare() override;
    void setCompare (bool on) override;
    float getOutputGain() override;
    void setOutputGain (float gainDb) override;
    float getOriginalTrim() override;
    void setOriginalTrim (float trimDb) override;
    bool getLimiterOn() override;
    void setLimiterOn (bool on) override;
    float takeLimiterGain() override;
    float takePartLevel (int, int) override { return 0.0f; }

    void beginPartParamGesture (int part, int row) override;
    /** Also marks the region edited (the host hears of it) for the pre-delay and the rows that
        reshape the room. */
    void setPartParam (int part, int row, float value) override;
    void endPartParamGesture (int part, int row) override;
    void setPartRoom (int part, const juce::String& roomId) override;
    void setPartEq (int part, const Eq& bands, WhichEq which) override;
    /** Marks nothing edited: a name is no sound. */
    void setPartPresetName (int part, const juce::String& name) override;
    void notifyHost() override;

    /** Moves with the controller's change count, the edited scene's change count and every change of
        the followed region. */
    std::int32_t getChangeStamp() override;
    bool isAra() override { return true; }

    /** Follows the first selected region; in renderer mode only one the editor renderer shows. */
    void onNewSelection (const ara::ViewSelection& selection) override;

    /** Follows, first match wins: in renderer mode the earliest region the editor renderer shows;
        the playback renderer's first region; the editor renderer's first selected region, else the
        first region of its first selected track that has one; the first region of the document's
        first track that has one. Does nothing when there is none. */
    void followInitialRegion();

    /** Follows `region` (null: none). An undo step left open on the previous clip's scene is
        closed and recorded first; the preview engine is built again over the new scene. Following
        the same region again, or one that is not in the document, does nothing. */
    void followRegion (ara::PlaybackRegion* region);

    /** Where the host's transport is: the processor's own report while fresh, else the controller's
        playback-renderer report, else its editor-renderer report while fresh; in track mode then the
        last playhead seen, otherwise the processor's report however old. */
    std::pair<bool, double> hostPlayhead();

    /** In track scope: collects the track's clips and, when they changed, starts assembling the
        track source anew. */
    void refreshTrack();

    /** Every timerIntervalMs: drops the followed region when the host removed it, and follows the
        initial region while none is followed; refreshes the track, or reads the followed clip's
        audio once the host shares it while it is stopped; tells the host of an edit. */
    void timerCallback() override;

    /** What the track's sources wait for: the host to share audio, or their reading; empty when
        every source is read. */
    juce::String trackStatusText (const std::vector<Clip>& clips) const;

    /** Changes the processing options: the processed sources of the track (or the followed clip)
        are processed again with them; with none, they become the controller's options. */
    void applyOptions (const ProcessOptions& options);

    /** Processes what the track's clips play; returns a message when nothing started. */
    juce::String processSelection (const ProcessOptions& options);

    /** What one source adds to the track's progress: a stretch run (state 3) the done stretches and
        the running one's progress over 95 %, after 5 % for the read; 1 when read (state 2); the
        first 5 % while reading (state 1); else 0. */
    static float sourceProgress (int state, int stretchIndex, int stretchCount, float jobProgress, float readProgress);

    ara::PlaybackRegion* getFollowedRegion() const noexcept { return followedRegion; }
    SonavelDocumentController* getDocumentController() const noexcept { return controller; }
    const std::vector<Clip>& getClips() const noexcept { return clips; }
    const juce::String& getClipSignature() const noexcept { return clipSignature; }
    int getRefreshGeneration() const noexcept { return refreshGeneration; }
    std::shared_ptr<const StemSource> getTrackSource() const { return trackSource; }
    RoomEngine* getPreviewEngine() const noexcept { return previewEngine.get(); }
    /** The refresh job still assembles the track source. */
    bool isRefreshing() const;

    static constexpr const char* refreshJobName = "Sonavel track view";

private:
    struct RefreshInput;

    bool rendererMode() const;
    bool trackMode() const;
    bool trackScope() const { return rendererMode() || trackMode(); }
    bool standalone() const;
    bool liveAllowed() const;
    /** Whether `region` is listed on a track of the document (the host has not removed it). */
    bool inDocument (const ara::PlaybackRegion* region) const;
    /** The followed region and its modification while both are still in the document; else null. */
    ara::PlaybackRegion* presentRegion() const;
    SonavelAudioModification* presentModification() const;
    /** The followed region's source when it is the plug-in's own; else null. */
    SonavelAudioSource* followedSource() const;
    ara::PlaybackRegion* pickFromSelection (const std::vector<ara::PlaybackRegion*>& regions);

    /** The track's regions as the host lists them now. */
    std::vector<ara::PlaybackRegion*> trackRegions() const;
    /** The stored clips whose regions the host has not removed since the last refresh and that
        still play the source recorded with them. */
    std::vector<Clip> liveClips() const;
    static std::vector<SonavelAudioSource*> distinctSources (const std::vector<Clip>& clips);
    /** The sources an operation works on: the clips' in track scope, the followed one in clip mode. */
    std::vector<SonavelAudioSource*> scopeSources() const;
    void startRefresh();
    /** The refresh job's work: the track source of the usable pieces (null when there is nothing to
        show), with its display envelopes unless cancelled. */
    static std::shared_ptr<StemSource> assembleTrack (RefreshInput& input, const std::atomic<bool>& cancel);
    void takeRefresh (std::shared_ptr<StemSource> source, int generation);
    void dropFollowed();
    void rebuildPreviewEngine();
    /** Copies the edited scene into the preview engine's when it changed since the last copy. */
    void syncPreviewScene();
    void markEdited();
    void notifyEditedRegions();
    void bumpControllerCount();
    /** A choice of the processing options: in Studio the options' field (set through applyOptions),
        in Live the processor session's, as the processor's model reads and sets it. */
    int processChoice (std::int32_t ProcessOptions::*field, int (ProcessorModel::*live)());
    void setProcessChoice (std::int32_t ProcessOptions::*field, int value, void (ProcessorModel::*live) (int));
    /** A setting of the output stage: the processor's parameter in renderer mode, else the
        document's value (the fallback without a controller); setting it counts as a change. */
    template <typename T>
    T outputSetting (std::atomic<T> SonavelDocumentController::*field, T (ProcessorModel::*get)(), T fallback);
    template <typename T>
    void setOutputSetting (std::atomic<T> SonavelDocumentController::*field, void (ProcessorModel::*set)(T), T value);
    Status trackStatus();
    Status clipStatus();

    // In this order, as the model's state is laid out.
    double lastPlayhead = 0.0;
    std::uint32_t firstEmptyMs = 0;
    std::vector<Clip> clips;
    double trackStart = 0.0;
    double trackEnd = 0.0;
    double trackRate = 44100.0;
    std::shared_ptr<const StemSource> trackSource;
    juce::String clipSignature;
    int refreshGeneration = 0;
    std::unique_ptr<OwnedJob> refreshJob;
    std::shared_ptr<std::atomic<bool>> aliveToken;
    SonavelProcessor& processor;
    ara::EditorView* view = nullptr;
    ara::DocumentController* hostController = nullptr;   // the ARA layer's controller of the document
    SonavelDocumentController* controller = nullptr;     // the plug-in's, behind it; may be null
    ara::PlaybackRegion* followedRegion = nullptr;
    ara::AudioModification* followedModification = nullptr;
    std::unique_ptr<SourceScene> previewScene;   // what the preview engine shapes: a copy of the edited scene
    std::int32_t previewSeen = -1;               // the edited scene's change count the copy was taken at
    std::unique_ptr<RoomEngine> previewEngine;
    int followCount = 0;
    bool editFlag = false;
    int editTicks = 0;

    // The processor's own operations, for renderer mode.
    ProcessorEdits processorEdits;
    ProcessorModel processorModel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AraModel)
};

} // namespace rev::ui
