#include "ara/SonavelEditorRenderer.h"

#include "ara/SonavelDocumentController.h"
#include "ara/host/AudioModification.h"
#include "ara/host/Document.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/RegionList.h"
#include "ara/host/RegionSequence.h"

#include <algorithm>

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

void SonavelEditorRenderer::setOwner (AraOwner* newOwner)
{
    if (newOwner != owner)
        dropEngines();
    owner = newOwner;
}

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
    for (const auto* region : regions)
        ara::addOnce (sourcesSeen, static_cast<const ara::AudioSource*> (&region->getAudioModification().getAudioSource()));
    reserveScratch (2 * regions.size() + 32);
    const SourceScene* scene = &owner->currentScene();
    if (enginesReady != 1 || ! isPrepared())
        return;

    const bool sameScene = scene == engineScene;
    const auto hasEntry = [this] (const ara::PlaybackRegion* region) { return regionEngines.count (region) > 0; };
    if (sameScene && regions.size() == regionEngines.size() && std::all_of (regions.begin(), regions.end(), hasEntry))
        return;

    RegionEngines next;
    for (const auto* region : regions)
        if (! sameScene || ! hasEntry (region))
        {
            next.emplace (region, RegionPlayback::makeEngine (*scene, sampleRate, blockSize));
            ++built;
        }
    {
        const juce::ScopedWriteLock held (controller.renderLock);
        if (sameScene)
            for (const auto* region : regions)
                if (auto kept = regionEngines.extract (region))
                    next.insert (std::move (kept));
        regionEngines.swap (next);
        engineScene = scene;
        hasEngines.store (! regionEngines.empty());
    }
    // `next` now holds the engines of regions no longer shown (all of them after a scene change);
    // they go here, outside the lock.
}

std::vector<ara::AudioSource*> SonavelEditorRenderer::seenSources()
{
    std::vector<ara::AudioSource*> sources;
    for (const auto& source : getDocumentController().getDocument().getAudioSources())
        if (ara::contains (sourcesSeen, source.get()))
            sources.push_back (source.get());
    return sources;
}

RoomEngine* SonavelEditorRenderer::engineFor (const ara::PlaybackRegion& region) const
{
    const auto found = regionEngines.find (&region);
    return found != regionEngines.end() ? found->second.get() : nullptr;
}

void SonavelEditorRenderer::forgetRegion (const ara::PlaybackRegion& region)
{
    RegionEngines::node_type gone;
    {
        const juce::ScopedWriteLock held (controller.renderLock);
        gone = regionEngines.extract (&region);
        hasEngines.store (! regionEngines.empty());
    }
}

void SonavelEditorRenderer::forgetSource (const ara::AudioSource& source)
{
    sourcesSeen.erase (std::remove (sourcesSeen.begin(), sourcesSeen.end(), &source), sourcesSeen.end());
}

void SonavelEditorRenderer::reserveScratch (std::size_t entries)
{
    if (scratch.capacity() >= entries)
        return;
    std::vector<RegionPlayback::Entry> larger;
    larger.reserve (entries);
    const juce::ScopedWriteLock held (controller.renderLock);
    scratch.swap (larger);
}

void SonavelEditorRenderer::dropEngines()
{
    RegionEngines gone;
    {
        const juce::ScopedWriteLock held (controller.renderLock);
        regionEngines.swap (gone);
        engineScene = nullptr;
        hasEngines.store (false);
    }
}

void SonavelEditorRenderer::didPrepareToPlay()
{
    dropEngines();   // made for the last preparation's rate and block size
    sampleRate = getSampleRate();
    blockSize = getMaximumBlockSize();
    playback.prepare (sampleRate, blockSize);
    enginesReady = 1;
    syncRegionEngines();
}

void SonavelEditorRenderer::willReleaseResources()
{
    enginesReady = 0;
    dropEngines();
    playback.release();
}

bool SonavelEditorRenderer::renderBlock (juce::AudioBuffer<float>& buffer, ara::Realtime,
                                         const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    auto& lock = controller.renderLock;
    if (! lock.tryEnterRead())
    {
        // The message thread is swapping engines: this piece is silent.
        if (hasEngines.load())
            buffer.clear();
        return true;
    }
    if (! regionEngines.empty())
    {
        scratch.clear();
        for (const auto& [region, engine] : regionEngines)
            if (scratch.size() < scratch.capacity())
                scratch.push_back ({ region, engine.get() });
        playback.render (scratch, buffer, position);
    }
    lock.exitRead();
    return true;
}

} // namespace rev
