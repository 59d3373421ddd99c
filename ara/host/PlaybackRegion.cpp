/*
 * Holds a region's properties and reaches the document controller through its chain of owners, to
 * report content changes to the host and to ask for head and tail.
 */
#include "ara/host/PlaybackRegion.h"

#include "ara/host/AudioModification.h"
#include "ara/host/AudioSource.h"
#include "ara/host/Document.h"
#include "ara/host/DocumentController.h"

namespace rev::ara
{

PlaybackRegion::PlaybackRegion (AudioModification& owner, HostRef ref, const PlaybackRegionProperties& initial)
    : modification (owner), hostRef (ref), properties (initial)
{
}

PlaybackRegion::~PlaybackRegion() = default;

DocumentController& PlaybackRegion::controller() const
{
    // Nothing is cached, so the modification, its source and the document must all be alive
    // whenever this runs.
    return modification.getAudioSource().getDocument().getDocumentController();
}

void PlaybackRegion::notifyContentChanged (ContentUpdateScopes scopes, bool notifyHost)
{
    if (notifyHost)
        controller().getHost().notifyPlaybackRegionContentChanged (hostRef, scopes);
}

HeadAndTail PlaybackRegion::getHeadAndTail() const
{
    return controller().getPlaybackRegionHeadAndTail (*this);
}

} // namespace rev::ara
