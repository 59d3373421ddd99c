#pragma once

#include "processor/UndoHistory.h"
#include "scene/SourceScene.h"
#include "ui/Model.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace uitest
{

/** A view model for view tests: a real scene and undo history, answers a test scripts field by
    field, and a log of every call that changes something.

    Answers. The operations every model must supply answer the plain fields below (`status`,
    `playheadSeconds`, `playing`, `compare`, `outputGainDb`, `originalTrimDb`, `roomIrs`,
    `partLevels`). Every other operation answers its `std::optional` field when the test set it and
    the base class's default otherwise, so a fresh FakeModel behaves like a model that supplies only
    what it must. `withScene` false hides the scene and history (a model with nothing followed).

    Edits. Part parameters, rooms, EQs and preset names are written into `scene`, so that the undo
    history sees them and the change stamp moves. Setters of scripted answers store into their field
    (setMode, setStrength, setTrackKind, setPlaying, setPlayheadSeconds, setLoopRange, setLimiterOn,
    setRoomsMix, setRoomsOn, setCompare, setOutputGain, setOriginalTrim).

    Meters. takePartLevel, takeInputLevel and takeLimiterGain hand out the scripted value once and
    reset it (to 0, 0 and 2.0), as the real models' exchanges do.

    The log. Each call that edits, processes or asks for work appends one line: the operation's name,
    then its arguments separated by blanks ("setPartParam 0 3 0.5", "process single 0 63 2",
    "importFile /tmp/x.wav", "beginRoomsMixGesture"). Getters are not logged. Message thread. */
class FakeModel : public rev::ui::Model
{
public:
    FakeModel();

    // The real scene and history.
    rev::SourceScene scene;
    rev::UndoHistory history;
    bool withScene = true;

    // Answers of the operations every model supplies.
    Status status;
    double playheadSeconds = 0.0;
    bool playing = false;
    bool compare = false;
    float outputGainDb = 0.0f;
    float originalTrimDb = 0.0f;
    std::array<std::shared_ptr<const rev::ShapedIr>, rev::kStemCount> roomIrs {};
    std::array<std::array<float, 3>, rev::kStemCount> partLevels {};
    /** Added to the scene's change counter to give the change stamp. */
    std::int32_t extraStamp = 0;

    // Scripted answers; unset answers the base's default.
    std::optional<bool> standalone, recordable, inDaw, ownTransport, processPanel, mixParts, seekable, liveAvailable,
        liveXHigh, liveBehind, liveTuning, ara, limiter, limiterOn, roomsOn, sourceReady;
    std::optional<int> mode;
    std::optional<rev::ProcessOptions> options;
    std::optional<float> inputLevel, limiterGain, roomsMix;
    std::optional<Range> loop, selection;
    std::optional<Ranges> processedRanges, clipRanges;
    std::optional<double> sourceStartSeconds;
    std::optional<juce::String> trackLabel;
    std::optional<juce::StringArray> cacheFolders;
    /** The analyser: the signal it has written so far (newest last) and its rate. */
    std::optional<std::vector<float>> analyserSignal;
    double analyserRate = 48000.0;
    /** The tap the last readAnalyser chose (not logged: views read it every frame). */
    int analyserPart = -1;
    bool analyserPartEq = false;

    /** Every logged call, oldest first. */
    std::vector<std::string> calls;
    /** The calls logged since the last call of this, which clears the log. */
    std::vector<std::string> takeCalls();

    // rev::ui::Model, in the interface's order.
    rev::SourceScene* getScene() override;
    rev::UndoHistory* getUndoHistory() override;
    std::shared_ptr<const rev::ShapedIr> getRoomIr (int part) override;
    Status getStatus() override { return status; }
    bool isStandalone() override { return standalone.value_or (Model::isStandalone()); }
    bool canRecord() override { return recordable.value_or (Model::canRecord()); }
    bool isLiveBehind() override { return liveBehind.value_or (Model::isLiveBehind()); }
    bool isLiveTuning() override { return liveTuning.value_or (Model::isLiveTuning()); }
    void importFile (const juce::File& file) override;
    void resetSession() override;
    void setRecording (bool start) override;
    void cancel() override;
    void resetAnalysis() override;
    rev::ProcessOptions getProcessOptions() override { return options.value_or (Model::getProcessOptions()); }
    void process (const rev::ProcessOptions& chosen) override;
    bool takeSourceReady() override;
    bool wantsProcessPanel() override { return processPanel.value_or (Model::wantsProcessPanel()); }
    void setStrength (int strength) override;
    Ranges getProcessedRanges() override { return processedRanges.value_or (Model::getProcessedRanges()); }
    bool canSeek() override { return seekable.value_or (Model::canSeek()); }
    void seek (double seconds) override;
    bool isInDaw() override { return inDaw.value_or (Model::isInDaw()); }
    juce::StringArray getOwnCacheFolders() override { return cacheFolders.value_or (Model::getOwnCacheFolders()); }
    juce::StringArray releaseCacheFolders() override;
    float takeInputLevel() override;
    void setTrackKind (int kind) override;
    int getMode() override { return mode.value_or (Model::getMode()); }
    void setMode (int value) override;
    bool isLiveAvailable() override { return liveAvailable.value_or (Model::isLiveAvailable()); }
    bool isLiveXHighAvailable() override { return liveXHigh.value_or (Model::isLiveXHighAvailable()); }
    double getPlayheadSeconds() override { return playheadSeconds; }
    bool isPlaying() override { return playing; }
    bool hasOwnTransport() override { return ownTransport.value_or (Model::hasOwnTransport()); }
    void setPlaying (bool on) override;
    void setPlayheadSeconds (double seconds) override;
    Range getLoopRange() override { return loop.value_or (Model::getLoopRange()); }
    void setLoopRange (double startSeconds, double endSeconds) override;
    double getSourceStartSeconds() override { return sourceStartSeconds.value_or (Model::getSourceStartSeconds()); }
    Ranges getClipRanges() override { return clipRanges.value_or (Model::getClipRanges()); }
    Range getSelectionRange() override { return selection.value_or (Model::getSelectionRange()); }
    juce::String getTrackLabel() override { return trackLabel.value_or (Model::getTrackLabel()); }
    bool getCompare() override { return compare; }
    void setCompare (bool on) override;
    float getOutputGain() override { return outputGainDb; }
    void setOutputGain (float gainDb) override;
    float getOriginalTrim() override { return originalTrimDb; }
    void setOriginalTrim (float trimDb) override;
    bool hasLimiter() override { return limiter.value_or (Model::hasLimiter()); }
    bool getLimiterOn() override { return limiterOn.value_or (Model::getLimiterOn()); }
    void setLimiterOn (bool on) override;
    float takeLimiterGain() override;
    int readAnalyser (int part, float* destination, int count, double& sampleRate, bool partEq) override;
    bool canMixParts() override { return mixParts.value_or (Model::canMixParts()); }
    float getRoomsMix() override { return roomsMix.value_or (Model::getRoomsMix()); }
    void setRoomsMix (float factor) override;
    void beginRoomsMixGesture() override;
    void endRoomsMixGesture() override;
    bool getRoomsOn() override { return roomsOn.value_or (Model::getRoomsOn()); }
    void setRoomsOn (bool on) override;
    std::int32_t getAnalyserPosition() override;
    float takePartLevel (int part, int kind) override;
    std::int32_t getChangeStamp() override;
    bool isAra() override { return ara.value_or (Model::isAra()); }
    void beginPartParamGesture (int part, int row) override;
    void setPartParam (int part, int row, float value) override;
    void endPartParamGesture (int part, int row) override;
    void setPartRoom (int part, const juce::String& roomId) override;
    void setPartEq (int part, const rev::Eq& bands, rev::WhichEq which) override;
    void setPartPresetName (int part, const juce::String& name) override;
    void notifyHost() override;

private:
    void log (const std::string& line) { calls.push_back (line); }
    /** Logs "<name> <value>" and stores the value into `field`. */
    template <typename Field, typename Value>
    void store (const char* name, Field& field, Value value);
};

/** "single 0 63 2": the options as the log writes them (single or mix, part, mask, strength). */
std::string describe (const rev::ProcessOptions& options);

} // namespace uitest
