#pragma once

#include "ara/host/Renderer.h"

#include <vector>

namespace rev::ara
{

class PlaybackRegion;

/** Renders the playback regions that the host assigns to it. The host changes the list on the
    message thread while the renderer is not prepared (a change while prepared throws
    std::logic_error and changes nothing), and removes a region before destroying it (which the
    document controller checks). It must go before its document controller. */
class PlaybackRenderer : public Renderer
{
public:
    explicit PlaybackRenderer (DocumentController& controller);
    ~PlaybackRenderer() override;

    void addPlaybackRegion (PlaybackRegion& region);
    void removePlaybackRegion (PlaybackRegion& region);
    const std::vector<PlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }

private:
    std::vector<PlaybackRegion*> regions;
};

} // namespace rev::ara
