/*
 * Copies the source's format and shares its current access grant at construction, then checks each
 * read against those copies before passing it to the grant.
 */
#include "ara/host/HostAudioReader.h"

#include "ara/host/AudioSource.h"
#include "ara/host/SampleAccess.h"

namespace rev::ara
{

HostAudioReader::HostAudioReader (const AudioSource& source)
    : access (source.currentSampleAccess()),
      samples (source.getSampleCount()),
      rate (source.getSampleRate()),
      channels (source.getChannelCount())
{
}

HostAudioReader::~HostAudioReader() = default;

bool HostAudioReader::readSamples (std::int64_t position, int frames, float* const* into) const noexcept
{
    // Subtracting frames from samples avoids an overflow in position + frames. With 1000 samples
    // and 256 frames, 744 is the last position accepted.
    if (access == nullptr || position < 0 || frames < 0 || position > samples - frames)
        return false;
    return access->read (position, frames, into);
}

bool HostAudioReader::isValid() const
{
    return access != nullptr && access->isValid();
}

} // namespace rev::ara
