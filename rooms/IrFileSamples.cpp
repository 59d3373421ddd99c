#include "rooms/IrFileSamples.h"

#include "analysis/AudioImport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace rev
{
namespace
{
constexpr int blockFrames = 65536;

} // namespace

int IrFileSamples::framesToLoad (std::int64_t available, double rate, double maxSeconds) noexcept
{
    const double limit = std::min<double> (std::trunc (maxSeconds * rate), std::numeric_limits<int>::max());
    return static_cast<int> (std::max<double> (0, std::min<double> (static_cast<double> (available), limit)));
}

std::optional<IrFileSamples> IrFileSamples::decode (juce::AudioFormatReader& reader, double maxSeconds)
{
    if (! (reader.sampleRate >= lowestRate && reader.sampleRate <= highestRate))
        return std::nullopt;
    const int wanted = framesToLoad (reader.lengthInSamples, reader.sampleRate, maxSeconds);
    const int channelCount = reader.numChannels >= 2 ? 2 : 1;
    try
    {
        // The buffer doubles as it fills, up to what is wanted: a file that holds what its header
        // claims ends in a buffer of exactly its size, one that holds less takes no more than twice it.
        IrFileSamples result;
        result.sampleRate = reader.sampleRate;
        auto& samples = result.samples;
        samples.setSize (channelCount, 0);
        int held = 0;
        while (held < wanted)
        {
            const int frames = std::min (blockFrames, wanted - held);
            if (held + frames > samples.getNumSamples())
                samples.setSize (channelCount, std::min (wanted, std::max (held + frames, 2 * held)), true, true);
            float* into[2] {};
            for (int c = 0; c < channelCount; ++c)
                into[c] = samples.getWritePointer (c) + held;
            const int got = AudioImport::readHeldFrames (reader, into, channelCount, held, frames);
            held += got;
            if (got < frames)
                break;
        }
        if (held < 1)
            return std::nullopt;
        if (held < samples.getNumSamples())
            samples.setSize (channelCount, held, true);
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }
}

} // namespace rev
