/*
 * Lists the renderer with its document controller for its lifetime, and lets the region list
 * change only while the renderer is unprepared.
 */
#include "ara/host/PlaybackRenderer.h"

#include "ara/host/DocumentController.h"
#include "ara/host/HostError.h"
#include "ara/host/RegionList.h"

namespace rev::ara
{
namespace
{
    void requireNotPrepared (const PlaybackRenderer& renderer)
    {
        if (renderer.isPrepared())
            hostError ("a playback renderer's regions changed while it is prepared");
    }
} // namespace

PlaybackRenderer::PlaybackRenderer (DocumentController& controller) : Renderer (controller)
{
    addOnce (controller.playbackRenderers, this);
}

PlaybackRenderer::~PlaybackRenderer()
{
    removeAll (getDocumentController().playbackRenderers, this);
}

void PlaybackRenderer::addPlaybackRegion (PlaybackRegion& region)
{
    // Comes before the list is touched, so a throw leaves it as it was. A prepared renderer throws
    // even for a region it already lists.
    requireNotPrepared (*this);
    addOnce (regions, &region);
}

void PlaybackRenderer::removePlaybackRegion (PlaybackRegion& region)
{
    requireNotPrepared (*this);
    removeAll (regions, &region);
}

} // namespace rev::ara
