#pragma once

#include "processor/ProcessorEdits.h"
#include "ui/Model.h"

class SonavelProcessor;

namespace juce
{
class RangedAudioParameter;
}

namespace rev::ui
{

/** The view model over the processor alone: the standalone application and plug-ins that are not
    bound to ARA. It keeps no state of its own besides the processor: every answer is read from the
    processor, its session, scene, parameters and room engine at the moment of the call, and every
    edit is written there.

    "File mode" below: the session's source is an imported file rather than a capture of the host
    track (always so in the standalone application; in a plug-in from an import until the next
    recording or reset).

    - Part parameters go through the host parameters (rev::ProcessorEdits); room ids, EQs and preset
      names into the processor's scene under its lock, with its counters.
    - Global parameters: "compare", "limiter" and "roomson" are set as one host gesture each,
      "output", "origtrim" and "roomsmix" without one (the rooms mix has its own gesture calls).
      A missing parameter makes a setter do nothing and a getter answer its fallback.
    - Every editing operation ends with the host notification (only the non-parameter flag set).
    - Meters and the input peak are taken by atomic exchange, so a value the audio thread measured is
      reported exactly once.

    Owned by the editor, which lives shorter than the processor. Message thread; it never waits for
    the audio thread. */
class ProcessorModel : public Model
{
public:
    explicit ProcessorModel (SonavelProcessor& processor);

    // Identity and capabilities.
    SourceScene* getScene() override;
    UndoHistory* getUndoHistory() override;
    bool isStandalone() override;
    /** Not standalone. */
    bool canRecord() override;
    bool isInDaw() override;
    /** Standalone. */
    bool hasOwnTransport() override;
    bool wantsProcessPanel() override;
    bool canMixParts() override;

    // Session and processing.
    /** The status record: the session's state, texts and progress (see the source for the rules),
        the running analysis' times, the published source and the recorded length. */
    Status getStatus() override;
    void importFile (const juce::File& file) override;
    /** rev::Session::clear: an unprocessed source goes with its unfinished cache folder. */
    void resetSession() override;
    void setRecording (bool start) override;
    /** An import still reading is dropped alone (the song held stays); otherwise the running work
        stops, and in file mode an unprocessed source is cleared after. */
    void cancel() override;
    ProcessOptions getProcessOptions() override;
    /** Starts the analysis with `options`, then notifies the host. */
    void process (const ProcessOptions& options) override;
    /** Reads and clears the session's flag that an import just finished. */
    bool takeSourceReady() override;
    int getStrength() override;
    /** Clamped to 0..3; a change is stored and counted, and a Studio plug-in that is not in file
        mode analyses its takes again when one of them already holds a result. Always notifies. */
    void setStrength (int strength) override;
    /** The processed ranges of the session's mask outside file mode; empty in file mode. */
    Ranges getProcessedRanges() override;
    /** Standalone: none; else rev::Session::cacheFolders. */
    juce::StringArray getOwnCacheFolders() override;
    /** Standalone: nothing happens and the list is empty. Otherwise the session is reset and, of
        its folders that no other open session uses, each take folder is replaced by its track
        folder (cache root / "Tracks" / instance) when no other session keeps anything inside that,
        each listed once. Notifies the host. */
    juce::StringArray releaseCacheFolders() override;
    int getTrackKind() override;
    /** Clamped to 0..5; makes the options single with that part (counted on a change), gives the
        part its default room and notifies. */
    void setTrackKind (int kind) override;
    /** Studio in the standalone application, else the session's mode. */
    int getMode() override;
    /** Not in the standalone application. Above 0 Studio, else Live, but file mode stays Studio; a
        change is stored and counted; the processor then updates its Live de-reverb, and the host is
        notified, in every case. */
    void setMode (int mode) override;
    bool isLiveAvailable() override;
    bool isLiveXHighAvailable() override;
    bool isLiveBehind() override;
    bool isLiveTuning() override;

    // The own transport.
    double getPlayheadSeconds() override;
    /** Standalone: the own transport plays; plug-in: the host plays. */
    bool isPlaying() override;
    void setPlaying (bool playing) override;
    /** Negative values become 0; moves both the seek request and the shown playhead. */
    void setPlayheadSeconds (double seconds) override;
    /** (start, the larger of end and start): a reversed loop is empty at its start. */
    Range getLoopRange() override;
    void setLoopRange (double startSeconds, double endSeconds) override;
    /** Standalone: 0; else where the session's source starts on the host timeline. */
    double getSourceStartSeconds() override;

    // Parameters.
    bool getCompare() override;
    void setCompare (bool on) override;
    float getOutputGain() override;
    void setOutputGain (float gainDb) override;
    float getOriginalTrim() override;
    void setOriginalTrim (float trimDb) override;
    bool getLimiterOn() override;
    void setLimiterOn (bool on) override;
    /** "roomsmix" percent × 0.01; 1.0 without the parameter. */
    float getRoomsMix() override;
    /** Factor × 100 clamped to 0..200. */
    void setRoomsMix (float factor) override;
    void beginRoomsMixGesture() override;
    void endRoomsMixGesture() override;
    /** True without the parameter. */
    bool getRoomsOn() override;
    void setRoomsOn (bool on) override;
    void beginPartParamGesture (int part, int row) override;
    void setPartParam (int part, int row, float value) override;
    void endPartParamGesture (int part, int row) override;
    /** The processor's host-display update with only the non-parameter flag set. */
    void notifyHost() override;

    // Meters and analyser.
    float takeInputLevel() override;
    float takeLimiterGain() override;
    /** Kind 0..2 of part 0..5; 0 for anything else. */
    float takePartLevel (int part, int kind) override;
    /** The part's current shaped room, copied under the room engine's lock; null for a part outside
        0..5. */
    std::shared_ptr<const ShapedIr> getRoomIr (int part) override;
    /** Points the room engine's analyser tap at the part (after its part EQ when `partEq`, else
        after its room stage) and copies the n = min(count, 16384) newest samples of the ring in
        time order. 0 when the processor has no rate, the ring has no storage, the ring was last
        written more than 1500 ms ago (by ViewClock) or `count` is 0 or less. */
    int readAnalyser (int part, float* destination, int count, double& sampleRate, bool partEq) override;
    std::int32_t getAnalyserPosition() override;

    /** The scene's change counter + the session's × 7919, wrapping in 32 bits. */
    std::int32_t getChangeStamp() override;

    // Scene edits; each ends with the host notification, whether or not anything changed.
    void setPartRoom (int part, const juce::String& roomId) override;
    void setPartEq (int part, const Eq& bands, WhichEq which) override;
    void setPartPresetName (int part, const juce::String& name) override;

    /** How long a silent analyser still counts as running. */
    static constexpr std::uint32_t analyserStaleMs = 1500;

private:
    bool fileMode() const;
    void bumpSessionCounter();
    juce::RangedAudioParameter* global (const char* id) const;
    float plainValue (const char* id, float fallback) const;
    void setPlain (const char* id, float value);
    void setSwitchAsGesture (const char* id, bool on);

    SonavelProcessor& processor;
    ProcessorEdits edits;
};

/** The status line's take note for take `index` (0-based) of `count`: " (take n of m)" with n the
    smaller of index + 1 and m; empty for fewer than two takes. */
juce::String takeNote (int index, int count);

/** The progress of a run over takes: `jobProgress` (0..1 of the take being analysed) placed among
    `count` takes, (jobProgress + index) / count; `jobProgress` alone for fewer than two takes. */
float takeProgress (float jobProgress, int index, int count);

} // namespace rev::ui
