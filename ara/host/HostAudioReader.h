#pragma once

#include "ara/host/AraTypes.h"

#include <memory>

namespace rev::ara
{

class AudioSource;
class SampleAccess;

/** Reads the samples of one audio source from the host while the host grants sample access.

    Made on the message thread from the source; afterwards it needs nothing of the source and may
    outlive it. It keeps the source's sample count, rate and channel count as they were when it was
    made. Once the host withdraws access (or the source goes) every read fails, also when access is
    granted again later: a new reader is needed then.

    Threads: readSamples from any one thread at a time; it blocks while the host delivers. */
class HostAudioReader
{
public:
    explicit HostAudioReader (const AudioSource& source);
    ~HostAudioReader();

    HostAudioReader (const HostAudioReader&) = delete;
    HostAudioReader& operator= (const HostAudioReader&) = delete;

    /** Reads `frames` frames from `position` into `channels` (channelCount() pointers, each with
        room for `frames` samples). False when access was withdrawn, the host failed, or the range
        leaves 0 .. sampleCount(); `frames` of 0 inside the range succeeds. */
    bool readSamples (std::int64_t position, int frames, float* const* channels) const noexcept;

    /** True while reads can succeed. */
    bool isValid() const;

    std::int64_t sampleCount() const noexcept { return samples; }
    double sampleRate() const noexcept { return rate; }
    int channelCount() const noexcept { return channels; }

private:
    std::shared_ptr<const SampleAccess> access;  // null when the source had no access
    std::int64_t samples;
    double rate;
    int channels;
};

} // namespace rev::ara
