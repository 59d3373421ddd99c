#pragma once

#include "ara/host/Renderer.h"

#include <vector>

namespace rev::ara
{

class PlaybackRegion;
class RegionSequence;

/** Renders what the user is looking at in the host: the playback regions and region sequences
    (tracks) the host selects for it, each listed once in the order selected. The host changes the
    lists on the message thread and deselects an object before destroying it (which the document
    controller checks). It must go before its document controller. */
class EditorRenderer : public Renderer
{
public:
    explicit EditorRenderer (DocumentController& controller);
    ~EditorRenderer() override;

    void addSelectedPlaybackRegion (PlaybackRegion& region);
    void removeSelectedPlaybackRegion (PlaybackRegion& region);
    void addSelectedRegionSequence (RegionSequence& sequence);
    void removeSelectedRegionSequence (RegionSequence& sequence);

    const std::vector<PlaybackRegion*>& getSelectedPlaybackRegions() const noexcept { return regions; }
    const std::vector<RegionSequence*>& getSelectedRegionSequences() const noexcept { return sequences; }

private:
    std::vector<PlaybackRegion*> regions;
    std::vector<RegionSequence*> sequences;
};

} // namespace rev::ara
