/*
 * Cuts a stereo impulse response into 512-sample partitions and turns each into the spectrum the
 * convolver multiplies with. Requested ranges are clamped to the response, so one that starts past
 * its end gives an empty set. buildHeadAndTail splits a response at a partition boundary by
 * calling buildPartitions twice, and both sets keep the length of the whole response.
 */
#include "roomengine/PartitionSet.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace rev
{

int partitionCount (int samples) noexcept
{
    // A negative length counts as 0; 512 samples give 1 partition and 513 give 2.
    return (std::max (samples, 0) + PartitionSet::kPartitionSamples - 1) / PartitionSet::kPartitionSamples;
}

std::unique_ptr<PartitionSet> buildPartitions (const juce::AudioBuffer<float>& ir, int first, int count)
{
    constexpr int n = PartitionSet::kPartitionSamples;
    const int samples = ir.getNumSamples();
    const int total = partitionCount (samples);
    const int from = std::clamp (first, 0, total);
    const int taken = count < 0 ? total - from : std::min (total - from, count);

    auto set = std::make_unique<PartitionSet>();
    set->firstPartition = static_cast<uint32_t> (from);
    set->count = taken;
    set->irLength = static_cast<uint32_t> (samples);
    // The loop below writes bins 0 to 512 only, so this fill provides the three padding zeros.
    const auto values = static_cast<size_t> (taken) * 2 * PartitionSet::kBins;
    set->real.assign (values, 0.0f);
    set->imag.assign (values, 0.0f);
    if (ir.getNumChannels() == 0)
        return set;

    juce::dsp::FFT fft (PartitionSet::kFftOrder);
    std::vector<float> work (2 * PartitionSet::kFftSize);
    const int channels[2] = { 0, std::min (ir.getNumChannels(), 2) - 1 };
    for (int c = 0; c < 2; ++c)
    {
        const float* source = ir.getReadPointer (channels[c]);
        for (int k = 0; k < taken; ++k)
        {
            const int start = (from + k) * n;
            // Only the response's last partition can be short: 1300 samples leave 1300 - 1024 =
            // 276 for partition 2.
            const int length = std::min (n, samples - start);
            std::fill (work.begin(), work.end(), 0.0f);
            for (int i = 0; i < length; ++i)
                work[static_cast<size_t> (i)] = 2.0f * source[start + i];
            fft.performRealOnlyForwardTransform (work.data(), true);
            auto* re = set->realOf (c, k);
            auto* im = set->imagOf (c, k);
            for (int b = 0; b < PartitionSet::kUsedBins; ++b)
            {
                re[b] = work[static_cast<size_t> (2 * b)];
                im[b] = work[static_cast<size_t> (2 * b + 1)];
            }
        }
    }
    return set;
}

HeadAndTail buildHeadAndTail (const juce::AudioBuffer<float>& ir, int headPartitions)
{
    const int total = partitionCount (ir.getNumSamples());
    HeadAndTail sets;
    sets.head = buildPartitions (ir, 0, std::min (total, headPartitions));
    if (total > headPartitions)
        sets.tail = buildPartitions (ir, headPartitions, total - headPartitions);
    return sets;
}

} // namespace rev
