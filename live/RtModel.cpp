/*
 * Holds the parts of the model that change between frames: the modulation table that follows the
 * strength, the trimming of output already read, and the return to an empty stream. The build
 * calls setStrength and then reset once the weights and buffers exist. Both rely on the sizes and
 * linears it stored in the model.
 */
#include "live/RtModel.h"

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{
    void zeroFill (std::vector<float>& values, std::size_t count)
    {
        values.assign (count, 0.0f);
    }

    void emptyKeeping (std::vector<float>& values, std::size_t reserve)
    {
        values.clear();
        values.reserve (reserve);
    }
} // namespace

void RtModel::setStrength (float value)
{
    if (! strengthConditioned)
        return;

    float s = 0.0f, c = 0.0f;
    ::sincosf (3.1415927f * value, &s, &c);

    const float* w = conditionLinear.weights;
    for (int j = 0; j < conditionLinear.outCount; ++j)
    {
        // The four inputs are value, value², sin(π·value) and cos(π·value); a value of 1 gives
        // about 1, 1, 0 and -1. The next line applies the erf form of GELU.
        const float* row = w + 4 * j;
        const float v = ((row[0] * value + conditionLinear.bias[j]) + row[1] * value * value) + row[2] * s + row[3] * c;
        conditionHidden[static_cast<std::size_t> (j)] = 0.5f * v * (1.0f + std::erf (0.70710677f * v));
    }

    const auto rows = static_cast<std::size_t> (2 * modelWidth);
    for (std::size_t i = 0; i < modulationLinears.size(); ++i)
    {
        const auto& linear = modulationLinears[i];
        // Each linear fills two rows of modelWidth floats, so two linears per layer fill the
        // table's 4·layerCount rows.
        float* out = modulation.data() + i * rows;
        for (int r = 0; r < linear.outCount; ++r)
        {
            float sum = linear.bias[r];
            const float* weights = linear.weights + static_cast<std::size_t> (r) * static_cast<std::size_t> (linear.inCount);
            for (int k = 0; k < linear.inCount; ++k)
                sum += weights[k] * conditionHidden[static_cast<std::size_t> (k)];
            out[r] = sum;
        }
    }
}

// `count` must not exceed finishedOutput(), as the erase needs that many samples in both channels.
void RtModel::consumeOutput (int64_t count)
{
    outputConsumed += count;
    if (outputConsumed <= 32768)
        return;
    // Erasing moves the rest of the buffer, hence the threshold. The unread amount stays the same:
    // 40000 samples with 33000 taken become 7000 with none taken.
    for (auto& channel : output)
        channel.erase (channel.begin(), channel.begin() + static_cast<std::ptrdiff_t> (outputConsumed));
    outputConsumed = 0;
}

void RtModel::reset()
{
    const auto B = static_cast<std::size_t> (bandCount), D = static_cast<std::size_t> (modelWidth);
    const auto cap = static_cast<std::size_t> (std::max (timeContext - 1, 0));
    // Keys are rounded up to a multiple of 32 slots, values are not: a timeContext of 32 gives cap
    // 31 and padded 32.
    const auto padded = (cap + 31) / 32 * 32;

    timeCaches.assign (static_cast<std::size_t> (layerCount), {});
    for (auto& cache : timeCaches)
    {
        zeroFill (cache.keys, B * D * padded);
        zeroFill (cache.values, B * D * cap);
    }

    zeroFill (lastLevel, B);
    zeroFill (smoothedLevel, B);
    warm = false;
    frameCounter = 0;

    zeroFill (historyRing, static_cast<std::size_t> (historyLength) * static_cast<std::size_t> (channelCount)
                               * static_cast<std::size_t> (binCount) * 2);
    historySlot = 0;

    for (int c = 0; c < 2; ++c)
    {
        emptyKeeping (input[c], 131072);
        emptyKeeping (output[c], 131072);
        emptyKeeping (overlapAdd[c], 32768);
    }
    emptyKeeping (windowSquareSum, 32768);

    inputBase = inputTotal = framesDone = accumulatorBase = outputProduced = outputConsumed = 0;
}

} // namespace rev
