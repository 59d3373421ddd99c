#pragma once

#include "ara/host/EditorView.h"
#include "processor/ProcessorEdits.h"
#include "ui/Model.h"

#include <juce_events/juce_events.h>

class SonavelProcessor;

namespace rev
{
class SonavelAudioModification;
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
      processor's scene, through the host parameters;
    - track mode (the controller keeps one scene per host track): the followed region's track scene;
    - clip mode (every other case): the followed region's audio modification's scene.

    It listens to the host's editor view (when there is one) from construction to destruction and
    follows the first region of each new selection. Its timer (which its creator starts at
    timerIntervalMs) drops a followed region the host has removed and, while nothing is followed,
    looks for a region to follow. Before it follows another region it closes an undo step left open
    on the previous clip's scene.

    Owned by the editor, which lives shorter than the processor and its view. Message thread. */
class AraModel : public Model,
                 public ara::EditorView::Listener,
                 public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 100;

    /** Registers with the processor's editor view, takes the plug-in's document controller of the
        view's, else the playback renderer's, else the editor renderer's document controller, and
        follows the initial region. */
    explicit AraModel (SonavelProcessor& processor);
    ~AraModel() override;

    SourceScene* getScene() override;
    UndoHistory* getUndoHistory() override;

    void beginPartParamGesture (int part, int row) override;
    void setPartParam (int part, int row, float value) override;
    void endPartParamGesture (int part, int row) override;

    void setPartRoom (int part, const juce::String& roomId) override;
    void setPartEq (int part, const Eq& bands, WhichEq which) override;
    void setPartPresetName (int part, const juce::String& name) override;

    /** Moves with the controller's change count, the edited scene's change count and every change of
        the followed region. */
    std::int32_t getChangeStamp() override;
    /** Studio, unless in renderer mode with Live allowed (the host streams the track): then the
        session's mode. */
    int getMode() override;
    bool isAra() override { return true; }

    // Until the model follows the clip's audio source and the controller's settings, the operations
    // every model must answer give what a model with nothing followed shows.
    std::shared_ptr<const ShapedIr> getRoomIr (int) override { return nullptr; }
    Status getStatus() override { return {}; }
    void cancel() override {}
    void process (const ProcessOptions&) override {}
    double getPlayheadSeconds() override { return -1.0; }
    bool isPlaying() override { return false; }
    bool getCompare() override { return false; }
    void setCompare (bool) override {}
    float getOutputGain() override { return 0.0f; }
    void setOutputGain (float) override {}
    float getOriginalTrim() override { return 0.0f; }
    void setOriginalTrim (float) override {}
    float takePartLevel (int, int) override { return 0.0f; }

    /** Follows the first selected region; in renderer mode only one the editor renderer shows. */
    void onNewSelection (const ara::ViewSelection& selection) override;

    /** Follows, first match wins: in renderer mode the earliest region the editor renderer shows;
        the playback renderer's first region; the editor renderer's first selected region, else the
        first region of its first selected track that has one; the first region of the document's
        first track that has one. Does nothing when there is none. */
    void followInitialRegion();

    /** Follows `region` (null: none). An undo step left open on the previous clip's scene is
        closed and recorded first. Following the same region again, or one that is not in the
        document, does nothing. */
    void followRegion (ara::PlaybackRegion* region);

    /** Every timerIntervalMs: drops the followed region when the host removed it, and follows the
        initial region while none is followed. */
    void timerCallback() override;

    ara::PlaybackRegion* getFollowedRegion() const noexcept { return followedRegion; }
    SonavelDocumentController* getDocumentController() const noexcept { return controller; }

private:
    bool rendererMode() const;
    bool trackMode() const;
    /** Whether `region` is listed on a track of the document (the host has not removed it). */
    bool inDocument (const ara::PlaybackRegion* region) const;
    /** The followed region and its modification while both are still in the document; else null. */
    ara::PlaybackRegion* presentRegion() const;
    SonavelAudioModification* presentModification() const;
    ara::PlaybackRegion* pickFromSelection (const std::vector<ara::PlaybackRegion*>& regions);

    SonavelProcessor& processor;
    ProcessorEdits processorEdits;
    ara::EditorView* view = nullptr;
    ara::DocumentController* hostController = nullptr;   // the ARA layer's controller of the document
    SonavelDocumentController* controller = nullptr;     // the plug-in's, behind it; may be null
    ara::PlaybackRegion* followedRegion = nullptr;
    ara::AudioModification* followedModification = nullptr;
    int followCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AraModel)
};

} // namespace rev::ui
