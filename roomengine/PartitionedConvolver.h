#pragma once

#include "roomengine/ConvolverState.h"
#include "roomengine/PartitionSet.h"
#include "roomengine/RetiredRing.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace rev
{

/** Convolves a stereo signal with an impulse response in 512-sample partitions, with no added latency,
    and changes responses while playing without clicks.

    The first M partitions (the head) are bound to the input: every 512-sample input block stays
    convolved with the head that was current while it was recorded, and a head that takes over in a
    block is crossfaded across that block with a raised-cosine window. The partitions after the head (the
    tail) are computed once per block; a new tail replaces the old one by crossfading their outputs over
    X blocks, with gains corrected for the measured correlation of the two outputs.

    Threads: prepare, the destructor and drainRetired belong to whoever owns the convolver (message or
    render thread); load, applyState, reset and process run on the audio thread (or an offline renderer's
    thread) and never allocate, free, lock or wait. Sets and states arrive built by the render thread and
    leave through the retired rings (one for sets, one for states), which the render thread empties
    with drainRetired. An object that finds its ring full waits with the convolver and is pushed again
    at the next retire or process call: nothing is lost and nothing is freed on the audio thread. */
class PartitionedConvolver
{
public:
    static constexpr int kRetiredRingSize = 128;
    static constexpr int kRetiredStateRingSize = 16;

    /** Head partition count M for a sample rate: max(8, ceil(0.35 x sr / 512)), about 350 ms. */
    static int headPartitionsFor (double sampleRate) noexcept;
    /** Tail crossfade blocks X for a sample rate: max(2, lround(0.04 x sr / 512)), about 40 ms. */
    static int crossfadeBlocksFor (double sampleRate) noexcept;

    /** Prepared for 48000 Hz. Allocates. */
    PartitionedConvolver();
    /** Frees every set and state it holds, and everything still in the retired ring. */
    ~PartitionedConvolver();

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    /** Sizes everything for `headPartitions` (M) head partitions and `crossfadeBlocks` (X), frees every
        set and state held or expected (the published slot count becomes 0) and empties the history.
        Not concurrent with the audio-thread calls; allocates. */
    void prepare (double sampleRate, int headPartitions, int crossfadeBlocks);

    /** Audio thread: hands over a new head, tail and state (each may be null; ownership moves here).
        They take effect at the start of the next 512-sample block. A load still waiting for its block
        has its head and tail retired unused; of two waiting states the larger stays. */
    void load (std::unique_ptr<PartitionSet> head, std::unique_ptr<PartitionSet> tail,
               std::unique_ptr<ConvolverState> state) noexcept;

    /** Audio thread: moves to a larger state, keeping the newest input history; a state that is not
        larger than the current one is retired unused. */
    void applyState (std::unique_ptr<ConvolverState> state) noexcept;

    /** Audio thread: drops the whole history and takes any loaded sets at once. */
    void reset() noexcept;

    /** Audio thread: convolves `n` samples of `left` and `right` in place (any n from 0). */
    void process (float* left, float* right, int n) noexcept;

    /** Audio thread: true when it holds nothing: no load waiting, no tail current, waiting or fading, no head current
        and no head still bound to recent input. An idle convolver outputs zeros and keeps no history. */
    bool isIdle() const noexcept;

    /** Render thread: the slot count of the current state (0 without one), to decide whether a new
        response needs a larger state. */
    int stateSlots() const noexcept { return publishedSlots.load (std::memory_order_acquire); }

    /** Render thread: frees whatever the audio thread has retired so far; returns how many objects. */
    int drainRetired() noexcept;

    /** Audio thread: the correlation of the old and new tail outputs that the running (or last) tail
        crossfade uses. */
    float tailCorrelation() const noexcept { return rho; }

    double sampleRate() const noexcept { return rate; }
    int headPartitions() const noexcept { return m; }
    int crossfadeBlocks() const noexcept { return x; }

private:
    static constexpr int kPartition = PartitionSet::kPartitionSamples;
    static constexpr int kBins = PartitionSet::kBins;
    static constexpr int kFft = PartitionSet::kFftSize;

    struct EarlyEntry
    {
        std::unique_ptr<PartitionSet> set;
        int64_t stamp = -1;
    };

    struct Spectrum
    {
        alignas (32) std::array<float, kBins> re {};
        alignas (32) std::array<float, kBins> im {};
    };

    struct Channel
    {
        alignas (32) std::array<float, kFft> input {};
        Spectrum current, windowed, early;
        std::array<float, kPartition> directOverlap {};
        std::array<float, kPartition> tailOutput {};
        std::array<float, kPartition> currentTailOutput {}, currentTailOverlap {};
        std::array<float, kPartition> fadingTailOutput {}, fadingTailOverlap {};
    };

    void retire (std::unique_ptr<PartitionSet> set) noexcept;
    void retire (std::unique_ptr<ConvolverState> state) noexcept;
    void freeEverything() noexcept;

    int placeHead (std::unique_ptr<PartitionSet> head) noexcept;
    const PartitionSet* tableSet (int index) const noexcept;
    void retireTableEntry (int index) noexcept;

    void perBlockWork() noexcept;
    void switchTail() noexcept;
    void expireHeads() noexcept;
    void computeEarlySums() noexcept;
    void computeTailOutputs() noexcept;
    void tailSum (const PartitionSet& set, int channel, int firstAge, int terms) noexcept;
    const float* tailOfBlock (const PartitionSet& set, int channel, int terms) noexcept;
    void forgetTailsAhead() noexcept;
    void blendTails() noexcept;
    void directPart (float* const* io, int offset, int e) noexcept;
    void finishBlock() noexcept;
    void zeroTimeDomain() noexcept;

    int slotAge (int age) const noexcept;
    int validSlots() const noexcept;
    void forward (const float* samples, int count, Spectrum& out) noexcept;
    void inverseOfAccumulator() noexcept;
    void inverseInto (const Spectrum& spectrum, float* out) noexcept;

    juce::dsp::FFT fft { PartitionSet::kFftOrder };
    double rate = 48000.0;
    int m = 8;
    int x = 2;

    std::vector<EarlyEntry> earlySets;
    int headsHeld = 0;
    int currentEarly = -1, previousEarly = -1, newEarly = -1;
    bool switching = false;

    std::unique_ptr<PartitionSet> currentTail, fadingTail, pendingTail;
    bool tailPending = false;
    int fadeLeft = 0, fadeTotal = 0;
    double sumNewOld = 0, sumNewNew = 0, sumOldOld = 0;
    float rho = 0;

    std::unique_ptr<PartitionSet> loadHead, loadTail;
    bool loadPending = false;

    std::unique_ptr<ConvolverState> state, pendingState;
    std::atomic<int> publishedSlots { 0 };

    int fill = 0;
    int newestSlot = -1;
    int valid = 0;
    int64_t blockCounter = 0;
    bool blockDone = false;

    /** Blocks whose tail sums one pass computes ahead of the block that makes it. */
    static constexpr int kBlocksAhead = 3;

    /** A tail's time-domain sums for the blocks after the one that computed them. The tail starts M
        blocks back, so a block's tail sum is known up to M - 1 blocks early: one pass over the tail's
        spectra and the history serves four blocks, and reads a quarter of what four passes would
        from memory (the tails of all parts do not fit in cache). */
    struct TailAhead
    {
        const PartitionSet* set = nullptr;
        int64_t first = -1;   // the block of sums[0]
        int count = 0;
        std::array<std::array<std::array<float, kFft>, 2>, kBlocksAhead> sums {};
    };

    std::array<Channel, 2> channels;
    alignas (32) std::array<float, 2 * kFft> work {};
    Spectrum accumulator;
    std::array<Spectrum, kBlocksAhead> accumulatorsAhead;
    std::array<TailAhead, 2> tailsAhead;
    std::array<float, kPartition> window {};

    std::vector<float> switchReal, switchImag;
    int switchSlots = 0;
    int nextSwitchSlot = 0;

    RetiredRing<PartitionSet> retiredSets { kRetiredRingSize };
    RetiredRing<ConvolverState> retiredStates { kRetiredStateRingSize };
};

} // namespace rev
