#pragma once

#include "processor/AraOwner.h"

#include <vector>

namespace rev
{

/** What the plug-in's own ARA editor renderer offers the processor bound to it. The renderer's
    library lies above the processor's, so the renderer implements this and the processor finds it
    behind the layer's editor renderer. Message thread. */
class OwnerEditorRenderer
{
public:
    /** The processor bound to the renderer; null when it goes. */
    virtual void setOwner (AraOwner* owner) = 0;

    /** The selected regions, then those of the selected region sequences, each once. */
    virtual std::vector<ara::PlaybackRegion*> shownRegions() = 0;

    /** Brings the renderer's room engines and the sources it has seen up to date. */
    virtual void syncRegionEngines() = 0;

    /** The document's audio sources that the renderer has seen, in document order. */
    virtual std::vector<ara::AudioSource*> seenSources() = 0;

protected:
    virtual ~OwnerEditorRenderer() = default;
};

} // namespace rev
