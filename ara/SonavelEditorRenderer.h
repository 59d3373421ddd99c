#pragma once

#include "ara/RegionPlayback.h"
#include "ara/host/EditorRenderer.h"
#include "processor/OwnerEditorRenderer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace rev
{

class SonavelDocumentController;

/** The plug-in's ARA editor renderer: it follows the regions and tracks the user looks at in the
    host, keeps one room engine per shown region on the scene of the processor bound to it (its
    owner), remembers the audio sources it has seen, and plays the shown regions through those
    engines when the processor hands it a block.

    Threads: everything but rendering on the message thread. Engines are built and destroyed there.
    Rendering (the audio thread) never waits: it reads the engine set that the message thread last
    published through an atomic pointer. The message thread builds each new set whole, publishes it,
    and frees the set it replaced only after any block that may still read it has ended (it waits
    for that block, at most one); the audio thread never builds or destroys an engine or a set,
    allocates, logs or throws.

    The renderer writes its output in place of the buffer's content while it has engines, that is
    while it is bound to an owner (the editor-renderer-only insert) and shows regions; without
    engines it leaves the buffer as it is, so that a playback renderer's output passes. */
class SonavelEditorRenderer : public ara::EditorRenderer, public OwnerEditorRenderer
{
public:
    explicit SonavelEditorRenderer (SonavelDocumentController& controller);
    ~SonavelEditorRenderer() override;

    /** The processor bound to the renderer; null when it goes. A new owner drops the engines, which
        play the old owner's scene. */
    void setOwner (AraOwner* owner) override;
    AraOwner* currentOwner() const noexcept { return owner; }

    /** The selected regions in their order, then the regions of each selected region sequence that
        are not listed yet. */
    std::vector<ara::PlaybackRegion*> shownRegions() override;

    /** Notes the sources of the shown regions as seen, then, while prepared, brings the engines in
        line with the shown regions and the owner's scene: a region keeps its engine while the scene
        stays the same; new regions, or all after a scene change, get new ones. Nothing without an
        owner. */
    void syncRegionEngines() override;

    /** The document's audio sources that the renderer has seen, in document order. */
    std::vector<ara::AudioSource*> seenSources() override;

    /** The engine that plays a region (null when none). */
    RoomEngine* engineFor (const ara::PlaybackRegion& region) const;

    /** How many engines the renderer has built so far. */
    int enginesBuilt() const noexcept { return built; }

    /** The controller's notice that a region is going: its engine goes with it. */
    void forgetRegion (const ara::PlaybackRegion& region);
    /** The controller's notice that a source is going: it is no longer among the seen ones. */
    void forgetSource (const ara::AudioSource& source);

protected:
    /** Stores the rate and block size, becomes ready for engines and syncs. */
    void didPrepareToPlay() override;
    /** Drops the engines. */
    void willReleaseResources() override;
    bool renderBlock (juce::AudioBuffer<float>& buffer, ara::Realtime realtime,
                      const juce::AudioPlayHead::PositionInfo& position) noexcept override;

private:
    /** The engines of the shown regions, and the list a rendering pass plays; never changed once
        published. Engines are shared between a set and the next one that keeps them. */
    struct EngineSet
    {
        std::map<const ara::PlaybackRegion*, std::shared_ptr<RoomEngine>> engines;
        std::vector<RegionPlayback::Entry> entries;
    };

    /** Publishes `next` (none or an empty one: no engines) in place of the current set and frees
        that once no block reads it any more. */
    void publish (std::unique_ptr<EngineSet> next);
    /** Returns once a block that was rendering when it was called has ended. */
    void waitForRenderingBlock() const noexcept;
    void dropEngines();

    SonavelDocumentController& controller;
    AraOwner* owner = nullptr;
    double sampleRate = 0;
    int blockSize = 0;
    int enginesReady = 0;                       // 1 from preparation to release
    std::unique_ptr<EngineSet> engineSet;       // the published set's owner; message thread
    std::atomic<const EngineSet*> published { nullptr };   // null while there are no engines
    std::atomic<std::uint64_t> renderPasses { 0 };         // odd while a block renders
    const SourceScene* engineScene = nullptr;   // the scene the engines were made for
    std::vector<const ara::AudioSource*> sourcesSeen;   // in the order first seen
    int built = 0;
    RegionPlayback playback;                    // the audio thread's
};

} // namespace rev
