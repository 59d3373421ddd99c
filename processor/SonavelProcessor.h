#pragma once

#include "live/RealtimeDereverb.h"
#include "processor/AraOwner.h"
#include "processor/AraOwnerList.h"
#include "processor/LiveHandOff.h"
#include "processor/LiveKeepUp.h"
#include "processor/OutputStage.h"
#include "processor/ParameterLayout.h"
#include "processor/ParameterListeners.h"
#include "processor/UndoHistory.h"
#include "app/RunningStandalone.h"
#include "ara/host/ProcessorExtension.h"
#include "roomengine/RoomEngine.h"
#include "session/Session.h"
#include "scene/RoomChoice.h"
#include "scene/SourceScene.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rev
{
class StemSource;
namespace telem
{
class TelemetryService;
}
} // namespace rev

/** The plug-in processor: the standalone frame makes one, a plug-in host may make several in one
    process. It owns what one track needs: the scene of the six parts with its undo history, the room
    engine that plays them, the host-visible parameters, whose changes reach the scene through their
    listeners, and a hold on the process-wide telemetry service.

    Buses: in the standalone application (rev::runningStandalone set before construction) one stereo
    output bus "Output"; as a plug-in a stereo "Input" bus as well, and six stereo part outputs
    "Vocals" ... "Other", disabled until the host enables them.

    Construction and destruction run on the message thread (the standalone frame) or the host's
    thread; the processor counts the live processors of the process, registers the first with
    telemetry, starts the crash reporter for the first standalone one and tidies old ARA logs once
    per process. Calls it posts to the message thread hold a weak reference and do nothing once it
    has gone.

    Saved state: the framework's binary XML block around a "SONAVEL" tree ("version" 1) of the
    parameters, each part's room, preset and EQs and, unless the processor is bound to an ARA
    document, the session. The standalone application writes the block but never applies one. */
class SonavelProcessor : public juce::AudioProcessor,
                         public rev::ara::ProcessorExtension,
                         public rev::AraOwner,
                         private juce::Timer
{
    // Declared first, so destroyed last. A host may take the processor apart on a thread of its own
    // while the message thread runs (an LV2 host, whose client delivers messages on a thread of its
    // own); the destructor then holds the message thread between messages until every member is
    // gone, so that no timer callback or posted call of the processor runs while it is half gone.
    std::optional<juce::MessageManagerLock> teardownLock;

public:
    SonavelProcessor();
    ~SonavelProcessor() override;

    /** Makes the processor's editor; set once by the program, so that the processor does not depend
        on the editor's library. Without one the processor has no editor. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (SonavelProcessor&);
    static void setEditorFactory (EditorFactory factory);

    const juce::String getName() const override { return "Sonavel"; }

    /** Message thread, while no block runs: sizes every buffer of the audio path for blocks of up to
        `maximumExpectedSamplesPerBlock` frames, prepares the room engine and the output stage, puts
        the mode to the one requested without a fade and reports the latency. Allocates. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    /** Message thread, after audio stops. */
    void releaseResources() override;
    /** Audio thread: one block of the standalone transport, of the plug-in's Studio or Live path or,
        bound to ARA, of the ARA renderers (rendered ahead inside an AAX host), then the output stage
        and the limiter meter. The midi is ignored. Never allocates unless the block is
        longer than announced, never waits, logs or throws. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Audio thread, while the host bypasses the plug-in: the input passes through delayed by the
        output stage, so the reported latency holds. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The main output stereo; the main input disabled, mono or stereo; every further output disabled
        or stereo. Further inputs are not looked at. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** Not bound to ARA: min(30, 0.5 + the longest loaded room in seconds). Bound with a playback
        renderer: the longest tail the document controller reports for the renderer's regions (0
        without regions); bound without one: 0. */
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** Replaces `destData` with the state block: the "PARAMS" tree (flushed and copied under the
        parameter state's lock), "ROOMS", "EQS", "PARTEQS" and, unless bound to ARA, "SESSION". The
        host's thread, or the message thread for the standalone frame. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Applies a state block on the caller's thread and logs record 0x0105 (size, whether the root
        is "SONAVEL", whether "SESSION" and "EQS" are present). A block that is not such a state, or
        lies outside the bounds of rev::StateBlock::readBlock, changes nothing. A parameter whose value
        in the block is not a finite number keeps its value. The undo history is emptied at its next use; the parameters, each part's EQs
        (a block without "EQS" from its old EQ parameters), the rooms mix and switch, and the rooms
        and presets are read; the session restores itself on the message thread (posted there when
        the caller is another thread), after which a plug-in gives the track's part its default room
        when it has none. Finally onStateLoaded is posted to the message thread. The standalone
        application returns at once. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The "value" of the first child of `params` whose "id" is the part key of `part` (clamped to
        0..5), "_" and `suffix`, as a float; `fallback` when there is no such child or it has no
        "value". */
    static float readParamChildren (const juce::ValueTree& params, int part, const juce::String& suffix, float fallback);

    /** Gives a part (0..5) its fixed default room (rev::partRoomDefaults), then sets its "mix" to the
        default's mix (0 without a room) and its "origroom" to 0 through the host parameters, so that
        the host and the views see the change. Message thread. */
    void applyRoom (int part);

    /** After new analysis results: each part present in a processed `source` gets the room chosen
        from its measurements (rev::chooseDefaultRoom), "mix" the chosen mix (0 without a room) and
        "origroom" 0 through the host parameters. Parts that are absent keep everything. Message
        thread. */
    void applyMeasuredRooms (const rev::StemSource& source);

    /** The file a standalone command line asks to import: among `arguments` (the program name not
        included) the first one that, with a leading quotation mark and a matching trailing one
        removed, names an existing file with an audio extension ("wav;aif;aiff;flac;mp3;m4a;caf;ogg",
        any case). A path is absolute, starts with "~" (the home folder) or is relative to the working
        directory. A file of an existing folder whose name held bytes that are not UTF-8 (its text
        shows U+FFFD, rev::OutsideText) counts as existing: the framework can't open it, and its import
        fails with a message that names it. A missing file when no argument names one. */
    static juce::File commandLineAudioFile (const juce::StringArray& arguments);

    using ParamListener = rev::ParameterListeners::ParamListener;
    using GlobalListener = rev::ParameterListeners::GlobalListener;

    /** Posts the import of commandLineAudioFile (`arguments`) to the message thread; the call does
        nothing when the processor has gone by then. The standalone constructor posts the program's
        arguments. */
    void importCommandLineLater (const juce::StringArray& arguments);

    // ARA: the document controller and its renderers reach the processor through rev::AraOwner.
    rev::SourceScene& currentScene() override { return scene; }
    /** What the plug-in's own editor renderer shows; empty without one. */
    std::vector<rev::ara::PlaybackRegion*> editorRendererRegions() override;
    /** The sources the plug-in's own editor renderer has seen, after bringing it up to date; empty
        without one. */
    std::vector<rev::ara::AudioSource*> editorRendererSources() override;
    /** The room id under the scene's lock, then "mix" and "origroom" 0 each in a gesture through the
        host parameters, then the host told that non-parameter state changed. Message thread. */
    void setPartRoomFromHost (int part, const juce::String& roomId, float mix) override;

    /** Host shapes: served through a playback renderer per track, or as an insert on the track. */
    static constexpr int rendererShape = 1;
    static constexpr int insertShape = 0;
    /** The shape of `host` when neither SONAVEL_ARA_HOST_SHAPE nor the AAX wrapper decides it. */
    static int hostShapeOf (juce::PluginHostType::HostType host);
    /** Seam for tests: the host the framework's host detection reports; nullopt for the detection. */
    static void setHostTypeForTesting (std::optional<juce::PluginHostType::HostType> host);

    /** The document controller the processor registered with as an owner; empty otherwise. */
    juce::WeakReference<rev::AraOwnerList> controllerRef;

    // Members in the order in which they are built; destruction runs the other way.

private:
    /** Counts the processor among those that hold the process's shared services; the last one to go
        releases them, after every other member has gone. */
    struct SharedServicesHold
    {
        SharedServicesHold();
        ~SharedServicesHold();
    };
    SharedServicesHold sharedServicesHold;

public:
    /** Keeps the process-wide telemetry service alive while the processor lives. */
    std::shared_ptr<rev::telem::TelemetryService> telemetry;
    /** The six parts' settings, which the room engine and the views read. */
    rev::SourceScene scene;
    /** The undo history of `scene`. */
    rev::UndoHistory undoHistory;
    /** The track's session (standalone when the process is the standalone application): import,
        capture, analyses and the published stem source and mask. */
    rev::Session session { rev::runningStandalone.load() };
    /** The six room chains the audio path plays, bound to `scene`. */
    rev::RoomEngine roomEngine { &scene };
    /** The 120 host-visible parameters (rev::makeLayout), value-tree type "PARAMS", no undo manager. */
    juce::AudioProcessorValueTreeState parameters;
    /** The parameters' pointers and the listeners that carry them into `scene`. The destructor
        disconnects them before any member they touch goes. */
    std::unique_ptr<rev::ParameterListeners> parameterListeners;

    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;

    /** Posted to the message thread after a saved state was loaded, run only while the processor
        still exists: brings the Live de-reverb up to date unless a test says otherwise. */
    std::function<void()> onStateLoaded;

    // Live control (message thread): whether this computer keeps up with Live, and the reports.
    rev::LiveKeepUp liveKeepUp;
    /** liveKeepUp's verdict for the views. */
    std::atomic<bool> liveSlowShared { false };
    bool liveTuningReported = false;
    std::int32_t liveUnderrunTick = 0;
    std::int32_t liveUnderrunsLogged = 0;

    /** The host's input of the current block, 2 channels. */
    juce::AudioBuffer<float> hostInput;
    /** The Live de-reverb; its thread "Sonavel realtime de-reverb" runs once Live is prepared. Shared
        with that thread, which keeps it alive when it has not stopped by the time the processor goes. */
    std::shared_ptr<rev::RealtimeDereverb> liveDereverbOwner = rev::RealtimeDereverb::create();
    rev::RealtimeDereverb& liveDereverb = *liveDereverbOwner;
    /** The loaded Live model's strength values, filled before its `modelReady` is set. */
    rev::LiveStrengths liveStrengths;

    // Studio/Live switch: the mode wanted, the mode the audio path plays, and the fade between them.
    std::atomic<bool> liveRequested { false };
    bool liveActive = false;
    std::atomic<bool> liveActiveShared { false };
    enum ModeFade : std::int32_t { fadeIdle = 0, fadingOut = 1, holdingSilence = 2, fadingIn = 3 };
    std::int32_t modeFadeState = fadeIdle;
    double modeFadeGain = 1.0;
    std::int64_t modeFadeHold = 0;

    /** The Live hand-off's output: the input as the network saw it, the de-reverbed input and the
        room between them, 2 channels each. */
    juce::AudioBuffer<float> liveReference, liveDry, liveRoom;
    /** Samples the rooms may still ring after playback stops feeding them. */
    std::int64_t tailRemaining = 0;

    /** Bound to ARA: whether the host streams the track through the processor (the binding sets
        it), so that Live may run while bound. */
    bool hostStreams = false;

    /** Whether this host leaves room for Live: a plug-in (not the standalone application) that is not
        bound to ARA, or is bound with the host streaming the track. Live runs when it does and the
        session is in Live mode. */
    bool hostAllowsLive() const { return ! isStandaloneWrapper() && (! isBoundToARA() || hostStreams); }

    /** Decides whether Live may and should run (the session in Live mode, a plug-in, not bound or
        bound with streaming), loads "rt.vxm" from the Models folder on first use, gives the Live
        part its default room when it has none, prepares the de-reverb while the audio path does not
        play Live, sets `liveRequested` and reports the latency. A model that fails to load leaves
        Live off, logs its error number and is tried again on the next call. Message thread. */
    void updateLiveDereverb();

    /** Every 250 ms: restarts the de-reverb when the audio path asked for it, judges whether the
        computer keeps up with Live and logs the Live diagnostics. Message thread. */
    void timerCallback() override;

    /** The Live hand-off of one block of `n` samples of `hostInput` into liveReference, liveDry and
        liveRoom. Audio thread. */
    void handOffLive (int n, bool offline);

    /** The switch request of a block: starts fading out when the block's `requested` mode differs
        from the one played, and turns a fade-out back into a fade-in when it no longer does. Audio
        thread. */
    void requestModeSwitch (bool requested) noexcept;

    /** Applies the Studio/Live fade to the first `n` samples of `buffer`: 20 ms out, the switch,
        on the way to Live silence for 80 ms and the Live latency, 20 ms in. Audio thread. */
    void applyModeFade (juce::AudioBuffer<float>& buffer, int n) noexcept;

    /** The Live de-reverb's latency while Live is requested, else 0. */
    int liveLatencySamples() const;
    /** Reports the processor's latency to the host. */
    void reportLatency();

    /** Called between suspending and resuming processing around a restart of the de-reverb. */
    std::function<void()> duringLiveRestartForTesting;

    // Audio path. The views write the transport requests and read what the audio thread publishes;
    // the rest belongs to the audio thread (and to prepareToPlay while no block runs).
    /** Standalone transport: the views ask to play or stop; the audio path clears it once the end of
        the track has rung out. */
    std::atomic<bool> playRequested { false };
    /** Standalone transport: a position the views ask for, in seconds (-1 none); taken once a block. */
    std::atomic<double> seekRequestSeconds { -1.0 };
    /** Standalone transport: the loop range in seconds of the source; shorter than one source frame
        means no loop. */
    std::atomic<double> loopStartSeconds { 0.0 };
    std::atomic<double> loopEndSeconds { 0.0 };
    /** Standalone transport: the play position in (fractional) frames of the source. */
    double transportPosition = 0.0;
    /** Standalone transport: the session's song (rev::Session::songNumber) the position belongs to. */
    std::uint32_t transportSong = 0;
    /** What the views show: the play position in seconds of the source, whether this block played,
        the host's position in seconds. Nothing resets them when audio stops. */
    std::atomic<double> playheadSeconds { 0.0 };
    std::atomic<bool> isPlaying { false };
    std::atomic<double> hostSeconds { 0.0 };
    /** Lowest limiter gain since the views last took it (they swap 2.0 back). */
    std::atomic<float> limiterGain { 2.0f };

    // What the views read of the audio path beside the transport (written by the audio thread).
    /** Peak of the host's input since the views last took it (they swap 0 back). */
    std::atomic<float> inputPeak { 0.0f };
    /** The millisecond counter when the audio path last stored `hostSeconds` and `isPlaying` from
        the host; 0 before. */
    std::atomic<std::uint32_t> hostReportMs { 0 };
    /** The millisecond counter of the analyser ring's last write (rev::RoomEngine::analyserRing);
        0 before. The ring is read beside `sampleRate`. */
    std::atomic<std::uint32_t> analyserWriteMs { 0 };
    /** Audio thread, at the start of a block: raises `inputPeak` to the block's input peak. */
    void meterInput (const juce::AudioBuffer<float>& buffer) noexcept;
    /** Audio thread, at the end of a block: stamps `analyserWriteMs` when the ring grew. */
    void stampAnalyser() noexcept;
    /** Audio thread: stamps `hostReportMs` (never 0). */
    void stampHostReport() noexcept;

    /** The rendered room tails, 2 channels. */
    juce::AudioBuffer<float> tailBuffer;

    rev::OutputStage outputStage;
    /** While set the audio path applies the output stage itself. */
    bool rendererMode = true;
    /** Bound inside an AAX host with a playback renderer: render ahead of the host position. */
    bool aaxRenderer = false;
    /** Host position the next block should start at (-1 after prepareToPlay). */
    std::int64_t expectedHostPosition = -1;
    /** Where the render-ahead pre-rolls the output stage after a jump of the host: c channels (the
        larger of the total input and output channel counts when that is 3 or more, else 2) × the
        output stage's window length / 2 + 9 samples. */
    juce::AudioBuffer<float> aheadBuffer;
    /** Bound through a playback renderer in the renderers shape: the document controller's limiter
        switch and meter, which replace the "limiter" parameter and `limiterGain`; null otherwise. */
    std::atomic<bool>* limiterSwitchSource = nullptr;
    std::atomic<float>* limiterGainTarget = nullptr;
    /** The millisecond counter at the last block processed while bound to ARA; never 0 once a block
        ran (0 before). */
    std::atomic<std::uint32_t> lastRenderMs { 0 };

    /** The latency the processor reports: the Live de-reverb's while Live is requested plus the
        output stage's look-ahead while the processor applies it (0 before the first prepare). */
    int latencyForReport() const;

    /** The host's transport for one block. */
    struct HostPosition
    {
        bool playing = false;
        std::int64_t samples = 0;   // the block's first frame on the host timeline
        int loopCut = -1;           // frame of the block at which the host's loop jumps back; -1 none
    };
    /** Audio thread: the play head's view of a block of `n` frames; stopped at 0 without a play head
        or a position, samples from seconds when the host gives only those. Inside a block longer than
        prepared, the view of the piece `pieceOffset` frames in. */
    HostPosition readHostPosition (int n) const noexcept;

    /** Audio thread: one piece of a block, at most the prepared block size. */
    void processPiece (juce::AudioBuffer<float>& buffer) noexcept;
    /** Frames from the host block's start to the piece being processed; 0 but inside a block longer
        than prepared. */
    int pieceOffset = 0;

    /** Audio thread: lets the rooms ring out by feeding them silence; the tails replace the block's
        content (`add` false: channel 0 the left tail, every further channel the right) or are added
        to it. Runs down `tailRemaining` and resets the room engine when it is spent. */
    void renderTails (juce::AudioBuffer<float>& buffer, int n, bool add) noexcept;

    /** Receives the file a command line names; the session's import unless a test says otherwise. */
    std::function<void (const juce::File&)> onCommandLineImport;

    /** Seams for tests: the host application's path used instead of the framework's, and a fresh
        start of the once-per-process steps (crash reporter, old-log clean-up). */
    static void setHostPathForTesting (const juce::String& path);
    static void resetProcessOnceStepsForTesting();
    /** Seam for tests: told on the destroying thread right after the destructor noted the teardown
        (true) and once the parameter listeners are gone (false). Set it while no processor goes. */
    static std::function<void (bool noted)> teardownObserverForTesting;

    // Capture of the host's playback into the session's take (plug-in Studio path).
    /** Message thread, while no block runs (from prepareToPlay): sizes the silence that fills an
        accepted forward jump for blocks of up to `maximumBlockFrames`, and gives the session the
        host's rate; a change of more than 0.5 Hz ends a receiving capture (reason 8) and asks the
        session to arm an armed one again at the new rate. Allocates. */
    void prepareCapture (double rate, int maximumBlockFrames);
    /** Message thread (from releaseResources): ends a receiving capture (reason 7). */
    void releaseCapture() noexcept;
    /** Audio thread, once a block of the plug-in's Studio path: starts an armed capture on the first
        block the host plays at `position` (host samples), hands the block's first two channels of
        `input` to the session's take writer and ends the capture when the host stops (1), goes back
        (3), jumps ahead by more than max(8192, 8 × `frames`) (4), loops inside the block at frame
        `loopCut` (5; -1 when it does not) or when the writer is busy, absent or full (9). A smaller
        jump ahead is filled with silence, so the take keeps the host's timeline. Never allocates,
        waits (only offline rendering sleeps 1 ms between retries of a full writer), logs or throws. */
    void captureStep (const juce::AudioBuffer<float>& input, bool playing, std::int64_t position, int loopCut,
                      int frames) noexcept;

protected:
    /** After an ARA host bound the processor: the host shape, renderer mode, owner registration,
        streaming and the Live refresh; logs record 0x0301. */
    void didBindToARA() noexcept override;

private:
    static BusesProperties busesFor (bool standalone);

    int chooseHostShape() const;
    static juce::PluginHostType::HostType detectedHost();
    void bindRenderers (int shape);
    void leaveDocumentController();

    void registerWithTelemetry();
    bool liveAllowed() const;
    void loadLiveModel();
    void restartLiveIfAsked();
    void judgeLiveSpeed();
    void reportLiveTuning();
    void reportLiveUnderruns();
    void importFromCommandLine (const juce::StringArray& arguments);
    void setPartParamNotifyingHost (int part, int row, float value);
    bool isStandaloneWrapper() const { return wrapperType == wrapperType_Standalone; }
    void applyTrackPartDefaultRoom();
    /** Gives every "PARAM" of a state's `params` whose "value" is not a finite number its
        parameter's current value, and removes such a "PARAM" whose id names no parameter; the
        others' values are set as numbers read with rev::OutsideNumber. */
    void keepValuesForNonFinite (juce::ValueTree& params) const;
    /** The part's room id, then its rows (RoomChoice::rowValues) through the host parameters. */
    void applyRoomChoice (int part, const rev::RoomChoice& choice);
    void restoreSession (const juce::ValueTree& sessionTree);
    void restoreSessionThenDefaultRoom (const juce::ValueTree& sessionTree);
    void postStateLoaded();

    // Audio path, one block.
    void clearUnusedOutputs (juce::AudioBuffer<float>& buffer) noexcept;
    void copyMonoInput (juce::AudioBuffer<float>& buffer) noexcept;
    const rev::RoomTaps* partOutputViews (juce::AudioBuffer<float>& buffer) noexcept;
    void fillSharedRequest (rev::RoomBlock& request) const noexcept;
    void playStandalone (juce::AudioBuffer<float>& buffer, rev::RoomBlock& request, const rev::RoomTaps* taps) noexcept;
    /** Standalone transport, audio thread: when the session took up another song (or none), stopped
        at 0 with no loop and no pending seek. */
    void takeUpSong() noexcept;
    /** `araPosition`: the block's host position when bound (the host streams the track). */
    void playPlugIn (juce::AudioBuffer<float>& buffer, rev::RoomBlock& request, const rev::RoomTaps* taps,
                     bool liveWanted, const juce::AudioPlayHead::PositionInfo& araPosition) noexcept;
    void playLive (juce::AudioBuffer<float>& buffer, rev::RoomBlock& request, const rev::RoomTaps* taps,
                   bool playing) noexcept;
    void copyHostInput (const juce::AudioBuffer<float>& buffer) noexcept;
    void applyOutputStage (juce::AudioBuffer<float>& buffer) noexcept;
    bool limiterOn() const noexcept;

    // Audio path while bound to ARA.
    juce::AudioPlayHead::PositionInfo notedAraBlock() noexcept;
    void playAra (juce::AudioBuffer<float>& buffer, const juce::AudioPlayHead::PositionInfo& position) noexcept;
    void renderWithRenderers (juce::AudioBuffer<float>& buffer, const juce::AudioPlayHead::PositionInfo& position) noexcept;
    void sizeAheadBuffer();
    void prepareRenderers();
    void releaseRenderers();
    double boundTailSeconds() const;
    std::int64_t armedTailSamples() const noexcept;


    std::array<juce::AudioBuffer<float>, rev::kStemCount> partViews;
    rev::RoomTaps partTaps;

    // Plain values of the global parameters the audio path reads once a block.
    std::atomic<float>* outputDb = parameters.getRawParameterValue (rev::GlobalParamId::output);
    std::atomic<float>* compareValue = parameters.getRawParameterValue (rev::GlobalParamId::compare);
    std::atomic<float>* origTrimDb = parameters.getRawParameterValue (rev::GlobalParamId::origTrim);
    std::atomic<float>* limiterValue = parameters.getRawParameterValue (rev::GlobalParamId::limiter);

    juce::XmlElement state { "SONAVEL" };

    /** The analyser ring's write count at the end of the last block. */
    std::uint32_t analyserCountSeen = 0;

    void writeCapturedBlock (const juce::AudioBuffer<float>& input, std::int64_t position, int loopCut, int frames) noexcept;
    bool writeCaptureSilence (std::int64_t frames) noexcept;

    /** Zeros that fill an accepted jump ahead of a capture (two channels). */
    juce::AudioBuffer<float> captureSilence;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SonavelProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonavelProcessor)
};

namespace rev
{

/** The per-user support folder (rev::platform::userSupportFolder), made when missing; a failure to
    make it is ignored. */
juce::File appSupportFolder();

} // namespace rev
