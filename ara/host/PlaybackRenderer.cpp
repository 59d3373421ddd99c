#include "ara/host/PlaybackRenderer.h"

#include "ara/host/RegionList.h"

namespace rev::ara
{

void PlaybackRenderer::addPlaybackRegion (PlaybackRegion& region)
{
    addOnce (regions, &region);
}

void PlaybackRenderer::removePlaybackRegion (PlaybackRegion& region)
{
    removeAll (regions, &region);
}

} // namespace rev::ara
