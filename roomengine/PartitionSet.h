#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace rev
{

/** The spectra of consecutive 512-sample partitions of a stereo impulse response, as the convolver
    multiplies them. Partition k of a channel holds bins 0-512 of the 1024-point forward real
    transform of twice the response's samples (first + k) x 512 .. (first + k) x 512 + 511, zero-padded
    (samples past the response's end are 0), followed by three zeros: 516 values, so that products run
    in groups of four. The doubled samples and the inverse transform's division by 1024 meet the
    convolver's output factor of 0.5.

    Built on the render thread by buildPartitions; immutable once handed to a convolver, which owns it
    from then on and hands it back for freeing (see PartitionedConvolver). */
struct PartitionSet
{
    static constexpr int kPartitionSamples = 512;
    static constexpr int kFftOrder = 10;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kBins = 516;
    static constexpr int kUsedBins = kFftSize / 2 + 1;

    /** Index of the response's partition that the set begins with. */
    uint32_t firstPartition = 0;
    /** Partitions in the set. */
    int count = 0;
    /** Samples of the whole impulse response. */
    uint32_t irLength = 0;
    /** count x 1032 values: the left channel's partitions (count x 516), then the right channel's. */
    std::vector<float> real;
    std::vector<float> imag;

    const float* realOf (int channel, int partition) const noexcept { return real.data() + offset (channel, partition); }
    const float* imagOf (int channel, int partition) const noexcept { return imag.data() + offset (channel, partition); }
    float* realOf (int channel, int partition) noexcept { return real.data() + offset (channel, partition); }
    float* imagOf (int channel, int partition) noexcept { return imag.data() + offset (channel, partition); }

    /** The link of a retired ring's waiting list (RetiredRing); owns nothing. */
    PartitionSet* nextRetired = nullptr;

private:
    size_t offset (int channel, int partition) const noexcept
    {
        return static_cast<size_t> (channel * count + partition) * kBins;
    }
};

/** Partitions of an impulse response of `samples` samples: ceil(samples / 512). */
int partitionCount (int samples) noexcept;

/** A set of the partitions first' .. first' + count' - 1 of `ir`, with first' = min(P, first) and
    count' = min(P - first', count) for the response's P partitions (a negative `count` means all the
    rest). The left channel is the response's channel 0, the right channel its channel
    min(channels, 2) - 1; a response with no channels gives all-zero spectra. Render thread: allocates
    and plans an FFT. */
std::unique_ptr<PartitionSet> buildPartitions (const juce::AudioBuffer<float>& ir, int first, int count);

/** What a convolver with `headPartitions` head partitions plays a response with: the head holds its
    first min(P, headPartitions) partitions; the tail the P - headPartitions partitions after them, and
    is null when P <= headPartitions. */
struct HeadAndTail
{
    std::unique_ptr<PartitionSet> head;
    std::unique_ptr<PartitionSet> tail;
};

HeadAndTail buildHeadAndTail (const juce::AudioBuffer<float>& ir, int headPartitions);

} // namespace rev
