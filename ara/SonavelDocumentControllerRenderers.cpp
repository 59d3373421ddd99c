/*
 * Hands out the plug-in's renderers and keeps lists of raw pointers to them, which own nothing.
 * Through the lists the controller tells editor renderers that a region is going and asks playback
 * renderers for a region's tail. A one-second timer, started by registering a track renderer,
 * keeps the owners' editor renderers up to date.
 */
#include "ara/SonavelDocumentController.h"

#include "ara/SonavelEditorRenderer.h"
#include "ara/SonavelPlaybackRenderer.h"
#include "ara/host/RegionList.h"

#include <algorithm>

namespace rev
{

std::unique_ptr<ara::PlaybackRenderer> SonavelDocumentController::makePlaybackRenderer()
{
    return std::make_unique<SonavelPlaybackRenderer> (*this);
}

std::unique_ptr<ara::EditorRenderer> SonavelDocumentController::makeEditorRenderer()
{
    return std::make_unique<SonavelEditorRenderer> (*this);
}

void SonavelDocumentController::adoptRenderer (SonavelPlaybackRenderer& renderer) { ara::addOnce (playbackRenderers, &renderer); }
void SonavelDocumentController::adoptRenderer (SonavelEditorRenderer& renderer) { ara::addOnce (editorRenderers, &renderer); }
void SonavelDocumentController::forgetRenderer (SonavelEditorRenderer& renderer) { ara::removeAll (editorRenderers, &renderer); }

void SonavelDocumentController::forgetRenderer (SonavelPlaybackRenderer& renderer)
{
    ara::removeAll (playbackRenderers, &renderer);
    // A renderer may be in both lists, so it has to leave both, or a dangling pointer would stay
    // behind.
    ara::removeAll (trackRenderers, &renderer);
}

void SonavelDocumentController::registerTrackRender (SonavelPlaybackRenderer& renderer)
{
    ara::addOnce (trackRenderers, &renderer);
    startTimerUnlessRunning();
}

bool SonavelDocumentController::isTrackRenderer (const SonavelPlaybackRenderer& renderer) const
{
    return ara::contains (trackRenderers, &renderer);
}

void SonavelDocumentController::startTimerUnlessRunning()
{
    // Starting a running JUCE timer restarts its countdown, so frequent registrations could keep
    // putting off the next tick.
    if (isTimerRunning())
        return;
    startTimer (1000);
    ++timerStarts;
}

// Loops over a copy of the list, so its iterators stay valid if a call changes `owners`.
void SonavelDocumentController::timerCallback()
{
    // Asking an owner for its sources brings its editor renderer's engines up to date.
    for (auto* owner : std::vector<AraOwner*> (owners))
        owner->editorRendererSources();
}

void SonavelDocumentController::willDestroyPlaybackRegion (ara::PlaybackRegion& region)
{
    // forgetRegion() returns only once no block renders the region, so after this loop no editor
    // renderer plays it.
    for (auto* renderer : editorRenderers)
        renderer->forgetRegion (region);
}

ara::HeadAndTail SonavelDocumentController::headAndTailOf (const ara::PlaybackRegion& region) const
{
    ara::HeadAndTail result;
    // Renderers that play the region with tails of 1.5 s and 2 s give 2 s.
    for (const auto* renderer : playbackRenderers)
    {
        if (ara::contains (renderer->getPlaybackRegions(), &region))
            result.tailSeconds = std::max (result.tailSeconds, renderer->tailSeconds());
    }
    return result;
}

} // namespace rev
