/*
 * Plays the regions shown in the host through room engines built on the message thread. Preparing
 * or an outside call runs syncRegionEngines(), which compares the shown regions with the current
 * engine set and, if they differ, passes a new set to publish(). renderBlock() picks that set up
 * through an atomic pointer, and a pass counter tells publish() when the old set can be freed.
 * Engines need both an owner and a finished preparation, whichever comes first.
 */
#include "ara/SonavelEditorRenderer.h"

#include "ara/SonavelDocumentController.h"
#include "ara/host/AudioModification.h"
#include "ara/host/Document.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/RegionList.h"
#include "ara/host/RegionSequence.h"

#include <algorithm>
#include <thread>

namespace rev
{

SonavelEditorRenderer::SonavelEditorRenderer (SonavelDocumentController& documentController)
    : ara::EditorRenderer (documentController), controller (documentController)
{
    controller.adoptRenderer (*this);
}

SonavelEditorRenderer::~SonavelEditorRenderer()
{
    controller.forgetRenderer (*this);
    dropEngines();
}

// Builds nothing itself: the new owner's engines come with the next syncRegionEngines(). Setting
// the same owner again keeps the engines.
void SonavelEditorRenderer::setOwner (AraOwner* newOwner)
{
    if (newOwner != owner)
        dropEngines();
    owner = newOwner;
}

// With region A selected, and a selected sequence holding A and B, the result is A, B.
// syncRegionEngines() compares this list's size with a map keyed by region, so a region listed
// twice would look like a change.
std::vector<ara::PlaybackRegion*> SonavelEditorRenderer::shownRegions()
{
    auto regions = getSelectedPlaybackRegions();
    for (const auto* sequence : getSelectedRegionSequences())
        for (auto* region : sequence->getPlaybackRegions())
            ara::addOnce (regions, region);
    return regions;
}

void SonavelEditorRenderer::syncRegionEngines()
{
    if (owner == nullptr)
        return;
    const auto regions = shownRegions();
    // Comes before the readiness check, so sources count as seen even while the renderer is
    // unprepared.
    for (const auto* region : regions)
        ara::addOnce (sourcesSeen, static_cast<const ara::AudioSource*> (&region->getAudioModification().getAudioSource()));
    const SourceScene* scene = &owner->currentScene();
    if (enginesReady != 1 || ! isPrepared())
        return;

    const bool sameScene = scene == engineScene;
    // Yields null for every region after a scene change, which makes the code below build all
    // engines anew.
    const auto kept = [this, sameScene] (const ara::PlaybackRegion* region) -> std::shared_ptr<RoomEngine> {
        if (! sameScene || engineSet == nullptr)
            return nullptr;
        const auto found = engineSet->engines.find (region);
        return found != engineSet->engines.end() ? found->second : nullptr;
    };
    const auto current = engineSet != nullptr ? engineSet->engines.size() : 0;
    // Both tests are needed. With engines for A and B, showing only A passes the lookup but fails
    // on size (1 against 2); showing A and C passes on size but fails the lookup for C.
    if (sameScene && regions.size() == current
        && std::all_of (regions.begin(), regions.end(), [&kept] (const auto* region) { return kept (region) != nullptr; }))
        return;

    auto next = std::make_unique<EngineSet>();
    for (const auto* region : regions)
    {
        auto engine = kept (region);
        if (engine == nullptr)
        {
            engine = RegionPlayback::makeEngine (*scene, sampleRate, blockSize);
            ++built;
        }
        // A kept engine is shared with the old set, so it lives on when that set is freed. Going
        // from A, B to A, C reuses A's engine, builds one for C and lets B's go with the old set.
        next->engines.emplace (region, std::move (engine));
    }
    engineScene = scene;
    publish (std::move (next));
}

std::vector<ara::AudioSource*> SonavelEditorRenderer::seenSources()
{
    // Walks the document's own list and uses the remembered pointers only for comparison, never to
    // reach a source.
    std::vector<ara::AudioSource*> sources;
    for (const auto& source : getDocumentController().getDocument().getAudioSources())
        if (ara::contains (sourcesSeen, source.get()))
            sources.push_back (source.get());
    return sources;
}

RoomEngine* SonavelEditorRenderer::engineFor (const ara::PlaybackRegion& region) const
{
    if (engineSet == nullptr)
        return nullptr;
    const auto found = engineSet->engines.find (&region);
    return found != engineSet->engines.end() ? found->second.get() : nullptr;
}

void SonavelEditorRenderer::forgetRegion (const ara::PlaybackRegion& region)
{
    // Without an engine for the region there is nothing to replace, and no need to wait for a
    // block.
    if (engineSet == nullptr || engineSet->engines.count (&region) == 0)
        return;
    auto next = std::make_unique<EngineSet>();
    // Copies the map only, since publish() fills `entries` from it; copied entries would be listed
    // twice.
    next->engines = engineSet->engines;
    next->engines.erase (&region);
    // Returns only when no block renders the region any more: the host destroys it next.
    publish (std::move (next));
}

void SonavelEditorRenderer::forgetSource (const ara::AudioSource& source)
{
    sourcesSeen.erase (std::remove (sourcesSeen.begin(), sourcesSeen.end(), &source), sourcesSeen.end());
}

void SonavelEditorRenderer::publish (std::unique_ptr<EngineSet> next)
{
    if (next != nullptr)
        for (const auto& [region, engine] : next->engines)
            next->entries.push_back ({ region, engine.get() });
    // An empty set is published as null, so that renderBlock() leaves the buffer untouched.
    const bool any = next != nullptr && ! next->entries.empty();
    // The old set stays alive in `previous` until the wait is over. The new pointer must be stored
    // before waiting, or a block starting in between could still pick up the old set.
    auto previous = std::move (engineSet);
    engineSet = std::move (next);
    published.store (any ? engineSet.get() : nullptr);
    waitForRenderingBlock();
    previous.reset();
}

void SonavelEditorRenderer::waitForRenderingBlock() const noexcept
{
    // A block that began before the new set was published may still read the old one; one that
    // begins after it reads the new one. So waiting for the block in progress is enough.
    const auto seen = renderPasses.load();
    // An even count, say 6, means no block is running. At 7 the loop ends on any other value, not
    // just an even one, because the next block may already have made it 9. This relies on the
    // default sequentially consistent atomics and on blocks of one renderer not overlapping.
    if (seen % 2 == 0)
        return;
    while (renderPasses.load() == seen)
        std::this_thread::yield();
}

void SonavelEditorRenderer::dropEngines()
{
    // Clearing the scene keeps the next sync from taking the empty state as up to date.
    engineScene = nullptr;
    publish (nullptr);
}

void SonavelEditorRenderer::didPrepareToPlay()
{
    dropEngines();   // made for the last preparation's rate and block size
    sampleRate = getSampleRate();
    blockSize = getMaximumBlockSize();
    playback.prepare (sampleRate, blockSize);
    // Has to be set before the sync, which otherwise returns without building engines.
    enginesReady = 1;
    syncRegionEngines();
}

void SonavelEditorRenderer::willReleaseResources()
{
    // Keeps later syncs from building engines until the next preparation. Dropping the engines
    // before `playback` is released means no block is using it by then.
    enginesReady = 0;
    dropEngines();
    playback.release();
}

bool SonavelEditorRenderer::renderBlock (juce::AudioBuffer<float>& buffer, ara::Realtime,
                                         const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    controller.editorPosition.store (position, getSampleRate());
    // Must come before `published` is read: otherwise publish() could see an even count and free
    // the set this block has just picked up. Leaving between the two increments would turn the
    // count's parity round for all later blocks.
    renderPasses.fetch_add (1);
    if (const auto* set = published.load())
        playback.render (set->entries, buffer, position);
    renderPasses.fetch_add (1);
    return true;
}

} // namespace rev
