/*
 * Gives every region assigned by the host a room engine when playback is prepared, renders through
 * those engines block by block, and drops them on release. The engine map, the track scenes kept
 * alive beside it and the flat entry list belong together: preparing and releasing replace all
 * three, and rendering only reads the entries. The controller knows the renderer from construction
 * to destruction, and is told at most once that it renders tracks.
 */
#include "ara/SonavelPlaybackRenderer.h"

#include "ara/SonavelAudioModification.h"
#include "ara/SonavelDocumentController.h"
#include "ara/host/PlaybackRegion.h"

#include <juce_events/juce_events.h>

namespace rev
{

SonavelPlaybackRenderer::SonavelPlaybackRenderer (SonavelDocumentController& documentController)
    : ara::PlaybackRenderer (documentController), controller (documentController)
{
    controller.adoptRenderer (*this);
}

SonavelPlaybackRenderer::~SonavelPlaybackRenderer()
{
    // Cleared before the controller forgets the renderer: a registration message still queued
    // holds its own share of the flag, finds false and leaves the destroyed object alone.
    alive->store (false);
    controller.forgetRenderer (*this);
}

void SonavelPlaybackRenderer::useTrackRender (bool on)
{
    trackRender.store (on);
    // The exchange lets one caller through even if several threads switch on together; on, off, on
    // registers once.
    if (! on || registered.exchange (true))
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        controller.registerTrackRender (*this);
        return;
    }
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->hasStopMessageBeenSent())
        return;
    juce::MessageManager::callAsync ([renderer = this, token = alive] {
        if (token->load())
            renderer->controller.registerTrackRender (*renderer);
    });
}

RoomEngine* SonavelPlaybackRenderer::engineFor (const ara::PlaybackRegion& region) const
{
    const auto found = engines.find (&region);
    return found != engines.end() ? found->second.get() : nullptr;
}

const SourceScene& SonavelPlaybackRenderer::sceneOf (const ara::PlaybackRegion& region,
                                                    std::vector<std::shared_ptr<const SourceScene>>& holds) const
{
    if (controller.hostShape.load() != 1)
        if (const auto* modification = dynamic_cast<const SonavelAudioModification*> (&region.getAudioModification()))
            return modification->scene;
    // The reference is to the scene, not to the slot in holds, so it survives the vector growing.
    return *holds.emplace_back (controller.sharedSceneFor (region.getRegionSequence()));
}

void SonavelPlaybackRenderer::didPrepareToPlay()
{
    RegionEngines made;
    std::vector<std::shared_ptr<const SourceScene>> holds;
    for (const auto* region : getPlaybackRegions())
    {
        const auto& scene = sceneOf (*region, holds);
        made.emplace (region, RegionPlayback::makeEngine (scene, getSampleRate(), getMaximumBlockSize()));
    }
    engines.swap (made);
    // The old engines go here, while scenesInUse still holds their scenes; the swap below hands
    // those to holds, which frees them on return.
    made.clear();
    scenesInUse.swap (holds);
    entries.clear();
    for (const auto& [region, engine] : engines)
        entries.push_back ({ region, engine.get() });
    playback.prepare (getSampleRate(), getMaximumBlockSize());
}

void SonavelPlaybackRenderer::willReleaseResources()
{
    entries.clear();
    engines.clear();
    scenesInUse.clear();
    playback.release();
}

bool SonavelPlaybackRenderer::renderBlock (juce::AudioBuffer<float>& buffer, ara::Realtime,
                                           const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    controller.playbackPosition.store (position, getSampleRate());
    playback.render (entries, buffer, position);
    return true;
}

} // namespace rev
