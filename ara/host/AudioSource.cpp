#include "ara/host/AudioSource.h"

#include "ara/host/AudioModification.h"
#include "ara/host/SampleAccess.h"

namespace rev::ara
{

AudioSource::AudioSource (Document& owner, HostRef ref, const AudioSourceProperties& initial)
    : document (owner), hostRef (ref), properties (initial)
{
}

AudioSource::~AudioSource()
{
    // Readers that outlive the source must fail from now on, never reach the host about it.
    if (sampleAccess != nullptr)
        sampleAccess->withdraw();
}

} // namespace rev::ara
