#include "rooms/IrFileSamples.h"

#include "analysis/AudioImport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace rev
{
namespace
{
constexpr int blockFrames = 65536;

/** trunc(`maxSeconds` × rate) frames at most, the claimed length at most, and never more than a
    buffer can hold. */
int framesWanted (const juce::AudioFormatReader& reader, double maxSeconds)
{
    const double limit = std::min<double> (std::trunc (maxSeconds * reader.sampleRate), std::numeric_limits<int>::max());
    return static_cast<int> (std::max<double> (0, std::min<double> (static_cast<double> (reader.lengthInSamples), limit)));
}
} // namespace

std::optional<IrFileSamples> IrFileSamples::decode (juce::AudioFormatReader& reader, double maxSeconds)
{
    if (! (reader.sampleRate >= lowestRate && reader.sampleRate <= highestRate))
        return std::nullopt;
    const int wanted = framesWanted (reader, maxSeconds);
    const int channelCount = reader.numChannels >= 2 ? 2 : 1;
    try
    {
        std::vector<std::vector<float>> decoded (static_cast<size_t> (channelCount));
        int held = 0;
        while (held < wanted)
        {
            const int frames = std::min (blockFrames, wanted - held);
            float* into[2] {};
            for (int c = 0; c < channelCount; ++c)
            {
                auto& channel = decoded[static_cast<size_t> (c)];
                channel.resize (static_cast<size_t> (held + frames));
                into[c] = channel.data() + held;
            }
            const int got = AudioImport::readHeldFrames (reader, into, channelCount, held, frames);
            held += got;
            if (got < frames)
                break;
        }
        if (held < 1)
            return std::nullopt;
        IrFileSamples result;
        result.sampleRate = reader.sampleRate;
        result.samples.setSize (channelCount, held);
        for (int c = 0; c < channelCount; ++c)
            result.samples.copyFrom (c, 0, decoded[static_cast<size_t> (c)].data(), held);
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }
}

} // namespace rev
