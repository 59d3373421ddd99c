/*
 * Defines the destructor where PlaybackRegion is a complete type, as deleting the owned regions
 * requires.
 */
#include "ara/host/AudioModification.h"

#include "ara/host/PlaybackRegion.h"

namespace rev::ara
{

AudioModification::AudioModification (AudioSource& owner, HostRef ref, const AudioModificationProperties& initial)
    : source (owner), hostRef (ref), properties (initial)
{
}

AudioModification::~AudioModification() = default;

} // namespace rev::ara
