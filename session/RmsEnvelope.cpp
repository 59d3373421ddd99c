/*
 * Pulls a signal block by block through the caller's reader and reduces each block to one level,
 * holding only a block per channel on the stack.
 */
#include "session/RmsEnvelope.h"

#include <cmath>

namespace rev
{
namespace
{
    constexpr std::int64_t cancelCheckBlocks = 64;
}

std::vector<float> rmsEnvelope (std::int64_t lengthFrames, const FrameReader& reader, const std::atomic<bool>* cancel)
{
    // Rounds up so that a partial last block gets a value: 513 frames give (513 + 511) / 512 = 2,
    // while a zero or negative length gives an empty array.
    const auto count = lengthFrames > 0 ? (lengthFrames + envelopeBlockFrames - 1) / envelopeBlockFrames : 0;
    std::vector<float> values (static_cast<std::size_t> (count), 0.0f);
    float left[envelopeBlockFrames];
    float right[envelopeBlockFrames];
    for (std::int64_t i = 0; i < count; ++i)
    {
        if (cancel != nullptr && i % cancelCheckBlocks == 0 && cancel->load())
            break;
        reader (i * envelopeBlockFrames, envelopeBlockFrames, left, right);
        double power = 0.0;
        for (int k = 0; k < envelopeBlockFrames; ++k)
            power += (static_cast<double> (left[k]) * left[k] + static_cast<double> (right[k]) * right[k]) / 2.0;
        values[static_cast<std::size_t> (i)] = static_cast<float> (std::sqrt (power / envelopeBlockFrames));
    }
    return values;
}

} // namespace rev
