/*
 * Convolves a stereo stream with a room response in place and without added delay, and changes
 * rooms while it plays. Each 512-sample block adds three parts: its own input times the head's
 * first partition, redone for each piece that arrives; older blocks times the rest of the head;
 * and blocks at least m old times the tail. The last two are worked out once, at the block's
 * start. A new head takes over by input, since stored blocks stay bound to the heads they came in
 * with; a new tail takes over by output, through a crossfade.
 */
#include "roomengine/PartitionedConvolver.h"

#include "roomengine/SpectrumProducts.h"

#include <algorithm>
#include <cmath>

namespace rev
{

namespace
{
constexpr int kBins = PartitionSet::kBins;

/** acc += a x b over the 516 bins of two split complex spectra. */
void multiplyAdd (const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* accRe, float* accIm) noexcept
{
    spectrumMultiplyAdd (aRe, aIm, bRe, bIm, accRe, accIm, kBins);
}

/** acc -= a x b over the 516 bins of two split complex spectra. */
void multiplySubtract (const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* accRe, float* accIm) noexcept
{
    spectrumMultiplySubtract (aRe, aIm, bRe, bIm, accRe, accIm, kBins);
}
} // namespace

int PartitionedConvolver::headPartitionsFor (double sampleRate) noexcept
{
    // 0.35 s of head, rounded up to whole partitions: at 48000 Hz, 0.35 x 48000 / 512 = 32.8 gives
    // 33.
    return std::max (8, static_cast<int> (std::ceil (0.35 * sampleRate / kPartition)));
}

int PartitionedConvolver::crossfadeBlocksFor (double sampleRate) noexcept
{
    return std::max (2, static_cast<int> (std::lround (0.04 * sampleRate / kPartition)));
}

PartitionedConvolver::PartitionedConvolver()
{
    // The rising half of a raised cosine, sampled at half steps so that window[i] + window[511 -
    // i] = 1. directPart fades a block's input over to a new head with it.
    for (int i = 0; i < kPartition; ++i)
        window[static_cast<size_t> (i)] =
            static_cast<float> (0.5 - 0.5 * std::cos ((i + 0.5) * juce::MathConstants<double>::pi / kPartition));
    prepare (48000.0, headPartitionsFor (48000.0), crossfadeBlocksFor (48000.0));
}

PartitionedConvolver::~PartitionedConvolver()
{
    freeEverything();
    drainRetired();
}

// Starts over with no sets, no history and no delay line; a later load has to bring a state before
// blocks can be stored. It frees and allocates, so process must not run meanwhile. Sets loaded
// afterwards must be cut with the same headPartitions, because the tail's partition 0 is taken to
// be the response's partition m.
void PartitionedConvolver::prepare (double sampleRate, int headPartitions, int crossfadeBlocks)
{
    freeEverything();
    rate = sampleRate;
    m = std::max (1, headPartitions);
    x = std::max (1, crossfadeBlocks);

    earlySets.clear();
    // At most one head joins per block and each stays until m blocks after its last use, so at
    // worst m + 2 entries are taken.
    earlySets.resize (static_cast<size_t> (m + 8));
    headsHeld = 0;
    currentEarly = previousEarly = newEarly = -1;
    switching = false;

    tailPending = false;
    fadeLeft = fadeTotal = 0;
    sumNewOld = sumNewNew = sumOldOld = 0;
    rho = 0;
    loadPending = false;

    // At most one switch happens per block and its windowed spectrum is read up to age m - 1, so
    // this ring never overwrites one still needed.
    switchSlots = m + 2;
    switchReal.assign (static_cast<size_t> (switchSlots) * 2 * kBins, 0.0f);
    switchImag.assign (switchReal.size(), 0.0f);
    nextSwitchSlot = 0;

    fill = 0;
    newestSlot = -1;
    valid = 0;
    blockCounter = 0;
    blockDone = false;
    zeroTimeDomain();
}

void PartitionedConvolver::freeEverything() noexcept
{
    for (auto& entry : earlySets)
        entry = {};
    currentTail.reset();
    fadingTail.reset();
    pendingTail.reset();
    loadHead.reset();
    loadTail.reset();
    state.reset();
    pendingState.reset();
    retiredSets.freeOverflow();
    retiredStates.freeOverflow();
    publishedSlots.store (0, std::memory_order_release);
}

//==============================================================================
void PartitionedConvolver::retire (std::unique_ptr<PartitionSet> set) noexcept
{
    retiredSets.retire (std::move (set));
}

void PartitionedConvolver::retire (std::unique_ptr<ConvolverState> retiredState) noexcept
{
    retiredStates.retire (std::move (retiredState));
}

int PartitionedConvolver::drainRetired() noexcept
{
    return retiredSets.drain() + retiredStates.drain();
}

//==============================================================================
void PartitionedConvolver::load (std::unique_ptr<PartitionSet> head, std::unique_ptr<PartitionSet> tail,
                                 std::unique_ptr<ConvolverState> newState) noexcept
{
    // The last load before a block starts wins, and sets not yet taken are retired unheard. Null
    // sets are valid and mean an absent part, so loadPending, not the pointers, tells that a load
    // waits.
    if (loadPending)
    {
        retire (std::move (loadHead));
        retire (std::move (loadTail));
    }
    loadHead = std::move (head);
    loadTail = std::move (tail);
    loadPending = true;

    if (! newState)
        return;
    // Of two waiting states the one with more slots is kept, whichever load brought it: 60
    // replaces a waiting 40, but a second 60 is retired.
    if (! pendingState)
        pendingState = std::move (newState);
    else if (newState->slotCount > pendingState->slotCount)
    {
        retire (std::move (pendingState));
        pendingState = std::move (newState);
    }
    else
        retire (std::move (newState));
}

// Swaps in a larger delay line without losing the history. It may run only between blocks, when
// newestSlot is a finished block. The set indices copied with the spectra stay good because the
// head table and the switch spectra live outside the state.
void PartitionedConvolver::applyState (std::unique_ptr<ConvolverState> next) noexcept
{
    if (! next)
        return;
    const int oldSlots = state ? state->slotCount : 0;
    if (oldSlots >= next->slotCount)
    {
        retire (std::move (next));
        return;
    }

    // The newest c blocks move over in time order: the block j blocks old lands in slot c - 1 - j.
    const int c = std::min (oldSlots, valid);
    for (int j = 0; j < c; ++j)
    {
        const int from = slotAge (j + 1);
        const int to = c - 1 - j;
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy_n (state->realOf (ch, from), kBins, next->realOf (ch, to));
            std::copy_n (state->imagOf (ch, from), kBins, next->imagOf (ch, to));
        }
        next->earlySet[static_cast<size_t> (to)] = state->earlySet[static_cast<size_t> (from)];
        next->switchSet[static_cast<size_t> (to)] = state->switchSet[static_cast<size_t> (from)];
        next->switchSpectrum[static_cast<size_t> (to)] = state->switchSpectrum[static_cast<size_t> (from)];
    }
    newestSlot = c - 1;
    valid = c;
    // Sums worked out ahead counted at most the old number of slots; with more slots a coming
    // block may need more terms.
    forgetTailsAhead();
    retire (std::move (state));
    state = std::move (next);
    publishedSlots.store (state->slotCount, std::memory_order_release);
}

// Drops all sound in progress but keeps the newest room, without a fade. A waiting load goes
// straight to current; failing that, a tail still waiting for a fade to end does. With valid at 0
// no slot refers to a head any more, so the others can go without waiting for expireHeads.
void PartitionedConvolver::reset() noexcept
{
    if (pendingState)
        applyState (std::move (pendingState));
    fill = 0;
    newestSlot = -1;
    valid = 0;
    blockDone = false;
    zeroTimeDomain();

    retire (std::move (fadingTail));
    fadeLeft = fadeTotal = 0;

    if (loadPending)
    {
        for (int j = 0; j < static_cast<int> (earlySets.size()); ++j)
            retireTableEntry (j);
        currentEarly = placeHead (std::move (loadHead));
        if (tailPending)
            retire (std::move (pendingTail));
        tailPending = false;
        retire (std::move (currentTail));
        currentTail = std::move (loadTail);
        loadPending = false;
    }
    else
    {
        if (tailPending)
        {
            retire (std::move (currentTail));
            currentTail = std::move (pendingTail);
            tailPending = false;
        }
        for (int j = 0; j < static_cast<int> (earlySets.size()); ++j)
            if (j != currentEarly)
                retireTableEntry (j);
    }
    switching = false;
    previousEarly = currentEarly;
    newEarly = -1;
}

// headsHeld keeps this false after a load without a room until the old heads have aged out, since
// stored input still sounds through them. A waiting state alone does not count.
bool PartitionedConvolver::isIdle() const noexcept
{
    return ! loadPending && ! tailPending && ! currentTail && ! fadingTail && currentEarly < 0 && headsHeld == 0;
}

//==============================================================================
int PartitionedConvolver::placeHead (std::unique_ptr<PartitionSet> head) noexcept
{
    if (! head)
        return -1;
    for (int j = 0; j < static_cast<int> (earlySets.size()); ++j)
    {
        auto& entry = earlySets[static_cast<size_t> (j)];
        if (! entry.set)
        {
            entry.set = std::move (head);
            entry.stamp = blockCounter;
            ++headsHeld;
            return j;
        }
    }
    retire (std::move (head));
    return -1;
}

const PartitionSet* PartitionedConvolver::tableSet (int index) const noexcept
{
    return index < 0 ? nullptr : earlySets[static_cast<size_t> (index)].set.get();
}

void PartitionedConvolver::retireTableEntry (int index) noexcept
{
    auto& entry = earlySets[static_cast<size_t> (index)];
    if (entry.set)
    {
        retire (std::move (entry.set));
        --headsHeld;
    }
    entry.stamp = -1;
}

// Age 1 is the newest finished block; the block in progress has no slot yet. The remainder is
// taken twice because in C++ it has the dividend's sign: with 8 slots, newest 2 and age 5, -2
// becomes 6. Needs a state.
int PartitionedConvolver::slotAge (int age) const noexcept
{
    const int s = state->slotCount;
    return ((newestSlot - age + 1) % s + s) % s;
}

int PartitionedConvolver::validSlots() const noexcept
{
    return state ? std::min (valid, state->slotCount) : 0;
}

//==============================================================================
void PartitionedConvolver::process (float* left, float* right, int n) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    retiredSets.pushOverflow();
    retiredStates.pushOverflow();
    float* const io[2] = { left, right };
    int done = 0;
    while (done < n)
    {
        const int e = std::min (kPartition - fill, n - done);
        // Only at the start of a block: a block whose work has begun finishes, so that the overlap of
        // the last input that a draining head convolved still plays out.
        if (! blockDone && isIdle())
        {
            std::fill_n (left + done, e, 0.0f);
            std::fill_n (right + done, e, 0.0f);
            // Input is not stored while idle, so older blocks would come back at the wrong age
            // under the next room. The history is therefore dropped, once.
            if (fill != 0 || valid != 0)
            {
                fill = 0;
                valid = 0;
                blockDone = false;
                zeroTimeDomain();
            }
            done += e;
            continue;
        }
        // Unlike the block's other steps this also runs without any state: a load that brings no
        // state (an empty response) must still be taken, or the convolver would never fall idle.
        if (! blockDone)
            perBlockWork();
        directPart (io, done, e);
        fill += e;
        if (fill == kPartition)
            finishBlock();
        done += e;
    }
}

// Runs once, before a block's first sample, and fixes the heads, the early sums and the tail
// output for its whole length. The state comes first because every sum reads it, then the new
// sets, then the sums, and the blend last because it needs both tails' outputs.
void PartitionedConvolver::perBlockWork() noexcept
{
    if (pendingState)
        applyState (std::move (pendingState));
    if (fadeLeft == 0)
        retire (std::move (fadingTail));

    switching = false;
    previousEarly = currentEarly;
    newEarly = -1;
    // The head changes in this very block, but the tail only moves to pendingTail, where it waits
    // for a running fade to end. Another load during that fade replaces the waiting tail, which
    // then never sounds.
    if (loadPending)
    {
        newEarly = currentEarly = placeHead (std::move (loadHead));
        switching = newEarly != previousEarly;
        if (tailPending)
            retire (std::move (pendingTail));
        pendingTail = std::move (loadTail);
        tailPending = true;
        loadPending = false;
    }

    if (tailPending && fadeLeft == 0)
        switchTail();
    expireHeads();
    computeEarlySums();
    computeTailOutputs();
    blendTails();
    blockDone = true;
}

// Makes the pending tail current and starts the fade from the old one. The overlaps are swapped
// along with the sets, as the old tail still owes the second half of its last sum.
void PartitionedConvolver::switchTail() noexcept
{
    retire (std::move (fadingTail));
    fadingTail = std::move (currentTail);
    currentTail = std::move (pendingTail);
    tailPending = false;
    for (auto& ch : channels)
        std::swap (ch.currentTailOverlap, ch.fadingTailOverlap);

    // The new tail joins with what the blocks before this one would have left in its overlap.
    const int terms = currentTail ? std::min (currentTail->count, validSlots() - m) : 0;
    // The block before would have used partition i at age m + i, which is m + 1 + i by now; the
    // second half of that sum is the overlap. With m = 33 and 40 valid slots, at most 7 terms
    // exist.
    for (int c = 0; c < 2; ++c)
    {
        auto& overlap = channels[static_cast<size_t> (c)].currentTailOverlap;
        if (terms > 0)
        {
            tailSum (*currentTail, c, m + 1, terms);
            std::copy_n (work.begin() + kPartition, kPartition, overlap.begin());
        }
        else
            overlap.fill (0.0f);
    }

    // With two tails rho starts at 1, a plain linear fade; with one it is 0, an equal-power fade
    // from or to silence. With neither there is nothing to fade.
    if (fadingTail || currentTail)
    {
        fadeLeft = fadeTotal = x * kPartition;
        sumNewOld = sumNewNew = sumOldOld = 0;
        rho = fadingTail && currentTail ? 1.0f : 0.0f;
    }
}

// A block stored in block t reads its heads up to age m - 1. With m = 33, a head stamped 100 is
// needed through block 132 and goes in block 133. Retiring it earlier would cut off its sound and
// leave slots pointing at an empty or reused entry.
void PartitionedConvolver::expireHeads() noexcept
{
    for (int j = 0; j < static_cast<int> (earlySets.size()); ++j)
    {
        const auto& entry = earlySets[static_cast<size_t> (j)];
        if (entry.set && j != currentEarly && j != previousEarly && j != newEarly && blockCounter - entry.stamp >= m)
            retireTableEntry (j);
    }
}

void PartitionedConvolver::computeEarlySums() noexcept
{
    for (auto& ch : channels)
    {
        ch.early.re.fill (0.0f);
        ch.early.im.fill (0.0f);
    }
    if (! state || m <= 1)
        return;

    const int terms = std::min (validSlots(), m - 1);
    for (int i = 1; i <= terms; ++i)
    {
        const int s = slotAge (i);
        const auto* bound = tableSet (state->earlySet[static_cast<size_t> (s)]);
        const bool boundHas = bound && i < bound->count;
        // A block that came in during a switch was played by two heads: X x old + W x (new - old),
        // where W is the spectrum of its windowed input. The slot holds X and the switch ring W;
        // an absent head just leaves out its products.
        const int w = state->switchSpectrum[static_cast<size_t> (s)];
        const auto* replacing = w >= 0 ? tableSet (state->switchSet[static_cast<size_t> (s)]) : nullptr;
        for (int c = 0; c < 2; ++c)
        {
            auto& early = channels[static_cast<size_t> (c)].early;
            if (boundHas)
                multiplyAdd (state->realOf (c, s), state->imagOf (c, s), bound->realOf (c, i), bound->imagOf (c, i),
                             early.re.data(), early.im.data());
            if (w < 0)
                continue;
            const auto at = static_cast<size_t> ((w * 2 + c) * kBins);
            const float* wRe = switchReal.data() + at;
            const float* wIm = switchImag.data() + at;
            if (replacing && i < replacing->count)
                multiplyAdd (wRe, wIm, replacing->realOf (c, i), replacing->imagOf (c, i), early.re.data(), early.im.data());
            if (boundHas)
                multiplySubtract (wRe, wIm, bound->realOf (c, i), bound->imagOf (c, i), early.re.data(), early.im.data());
        }
    }
}

// Leaves 1024 samples in work: the first 512 belong to the block, the rest overlap the next. The
// caller must keep the oldest age, firstAge + terms - 1, within the valid slots.
void PartitionedConvolver::tailSum (const PartitionSet& set, int channel, int firstAge, int terms) noexcept
{
    accumulator.re.fill (0.0f);
    accumulator.im.fill (0.0f);
    for (int i = 0; i < terms; ++i)
    {
        const int s = slotAge (firstAge + i);
        multiplyAdd (state->realOf (channel, s), state->imagOf (channel, s), set.realOf (channel, i),
                     set.imagOf (channel, i), accumulator.re.data(), accumulator.im.data());
    }
    inverseOfAccumulator();
}

// Gives this block's tail sum and, in the same pass over the set, works out the sums of the next
// blocks. That is possible because the tail starts at age m: a block j ahead needs nothing newer
// than what is at age m - j now, already stored while j < m. The result must be used before the
// next call, which may overwrite it.
const float* PartitionedConvolver::tailOfBlock (const PartitionSet& set, int channel, int terms) noexcept
{
    // Entries go by the set and not its role, so a tail that turns from current to fading goes on
    // using its sums. Worked out in block 10 for three blocks ahead, they serve blocks 11 to 13.
    for (auto& ahead : tailsAhead)
        if (ahead.set == &set && blockCounter >= ahead.first && blockCounter < ahead.first + ahead.count)
            return ahead.sums[static_cast<size_t> (blockCounter - ahead.first)][static_cast<size_t> (channel)].data();

    // Block j blocks later finds this history one slot older per block (its own newer inputs take
    // ages the tail does not reach), with one more slot valid per block while the history fills.
    std::array<int, kBlocksAhead> termsAhead {};
    int blocksAhead = 0;
    for (int j = 1; j <= std::min (kBlocksAhead, m - 1); ++j)
    {
        const int validThen = state ? std::min (valid + j, state->slotCount) : 0;
        const int termsThen = std::min (set.count, validThen - m + 1);
        if (termsThen <= 0)
            break;
        termsAhead[static_cast<size_t> (j - 1)] = termsThen;
        blocksAhead = j;
    }

    // This set's own entry, else one that no longer serves any block: the other tail's entry may
    // still hold sums for this block or later ones.
    TailAhead* store = nullptr;
    for (auto& ahead : tailsAhead)
        if (ahead.set == &set)
            store = &ahead;
    for (auto& ahead : tailsAhead)
        if (store == nullptr && ahead.first + ahead.count <= blockCounter)
            store = &ahead;
    if (blocksAhead == 0 || store == nullptr)
    {
        tailSum (set, channel, m, terms);
        return work.data();
    }

    accumulator.re.fill (0.0f);
    accumulator.im.fill (0.0f);
    for (int j = 0; j < blocksAhead; ++j)
    {
        accumulatorsAhead[static_cast<size_t> (j)].re.fill (0.0f);
        accumulatorsAhead[static_cast<size_t> (j)].im.fill (0.0f);
    }
    // Terms grow while the history fills, so the furthest block has the most: with m = 33, 40
    // valid slots, a larger state and a long set, this block has 8 and the next 9.
    const int longest = std::max (terms, termsAhead[static_cast<size_t> (blocksAhead - 1)]);
    for (int i = 0; i < longest; ++i)
    {
        const float* re = set.realOf (channel, i);
        const float* im = set.imagOf (channel, i);
        if (i < terms)
        {
            const int s = slotAge (m + i);
            multiplyAdd (state->realOf (channel, s), state->imagOf (channel, s), re, im, accumulator.re.data(), accumulator.im.data());
        }
        for (int j = 1; j <= blocksAhead; ++j)
        {
            if (i >= termsAhead[static_cast<size_t> (j - 1)])
                continue;
            // What will be at age m + i in j blocks is at age m - j + i now: with m = 33, j = 2
            // and i = 0, age 31.
            const int s = slotAge (m - j + i);
            auto& sum = accumulatorsAhead[static_cast<size_t> (j - 1)];
            multiplyAdd (state->realOf (channel, s), state->imagOf (channel, s), re, im, sum.re.data(), sum.im.data());
        }
    }
    // Both channels of one set go to the same entry; the second channel finds it already claimed.
    if (channel == 0)
    {
        store->set = &set;
        store->first = blockCounter + 1;
        store->count = blocksAhead;
    }
    for (int j = 0; j < blocksAhead; ++j)
    {
        inverseInto (accumulatorsAhead[static_cast<size_t> (j)], work.data());
        std::copy_n (work.begin(), kFft, store->sums[static_cast<size_t> (j)][static_cast<size_t> (channel)].begin());
    }
    // This comes last because the inverses ahead use work as scratch, and the caller reads this
    // block's sum from it.
    inverseOfAccumulator();
    return work.data();
}

// A count of 0 makes an entry serve no block, and its end at -1 lets tailOfBlock take it as free.
void PartitionedConvolver::forgetTailsAhead() noexcept
{
    for (auto& ahead : tailsAhead)
    {
        ahead.set = nullptr;
        ahead.first = -1;
        ahead.count = 0;
    }
}

void PartitionedConvolver::computeTailOutputs() noexcept
{
    const auto run = [this] (const PartitionSet* set, bool fading) {
        const int terms = set ? std::min (set->count, validSlots() - m + 1) : 0;
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[static_cast<size_t> (c)];
            auto& output = fading ? ch.fadingTailOutput : ch.currentTailOutput;
            auto& overlap = fading ? ch.fadingTailOverlap : ch.currentTailOverlap;
            if (! set)
            {
                output.fill (0.0f);
                overlap.fill (0.0f);
                continue;
            }
            // The history does not reach this tail yet, so only what its overlap holds plays out,
            // once.
            if (terms <= 0)
            {
                output = overlap;
                overlap.fill (0.0f);
                continue;
            }
            const float* sums = tailOfBlock (*set, c, terms);
            for (int i = 0; i < kPartition; ++i)
                output[static_cast<size_t> (i)] = sums[i] + overlap[static_cast<size_t> (i)];
            std::copy_n (sums + kPartition, kPartition, overlap.begin());
        }
    };
    run (currentTail.get(), false);
    if (fadeLeft > 0)
        run (fadingTail.get(), true);
}

// Fades from the old tail to the new while holding the loudness, however alike the two are. rho
// estimates their correlation from sums kept over the whole fade, and g makes up for the level
// that the weights h and 1 - h lose at that correlation.
void PartitionedConvolver::blendTails() noexcept
{
    if (fadeLeft == 0)
    {
        for (auto& ch : channels)
            ch.tailOutput = ch.currentTailOutput;
        return;
    }

    float rhoNew = rho;
    if (currentTail && fadingTail)
    {
        for (const auto& ch : channels)
            for (int i = 0; i < kPartition; ++i)
            {
                const double a = ch.currentTailOutput[static_cast<size_t> (i)];
                const double b = ch.fadingTailOutput[static_cast<size_t> (i)];
                sumNewOld += a * b;
                sumNewNew += a * a;
                sumOldOld += b * b;
            }
        // Near silence the quotient means little, so the former rho stays. The lower clamp keeps
        // the value under the root below at 0.5 or more, and so g at 1.41 or less.
        if (sumNewNew > 4e-20 && sumOldOld > 4e-20)
            rhoNew = static_cast<float> (std::clamp (sumNewOld / std::sqrt (sumNewNew * sumOldOld), 0.0, 1.0));
    }

    const float total = static_cast<float> (fadeTotal);
    for (int i = 0; i < kPartition; ++i)
    {
        // A fade of 2048 samples runs from 1/2048 to exactly 1. Halfway, g is 1 for r = 1 and 1.41
        // for r = 0, so each tail weighs 0.5 or 0.71. r slides across the block so that a new rho
        // makes no step in the gain.
        const float h = static_cast<float> (fadeTotal - fadeLeft + i + 1) / total;
        const float r = rho + static_cast<float> (i + 1) * (rhoNew - rho) / kPartition;
        const float g = 1.0f / std::sqrt (h * h + (1.0f - h) * (1.0f - h) + 2.0f * r * h * (1.0f - h));
        for (auto& ch : channels)
        {
            const auto at = static_cast<size_t> (i);
            ch.tailOutput[at] = ch.currentTailOutput[at] * h * g + ch.fadingTailOutput[at] * (1.0f - h) * g;
        }
    }
    rho = rhoNew;
    fadeLeft = fadeLeft < kPartition + 1 ? 0 : fadeLeft - kPartition;
}

void PartitionedConvolver::forward (const float* samples, int count, Spectrum& out) noexcept
{
    std::copy_n (samples, count, work.begin());
    std::fill (work.begin() + count, work.begin() + kFft, 0.0f);
    fft.performRealOnlyForwardTransform (work.data(), true);
    for (int b = 0; b < PartitionSet::kUsedBins; ++b)
    {
        out.re[static_cast<size_t> (b)] = work[static_cast<size_t> (2 * b)];
        out.im[static_cast<size_t> (b)] = work[static_cast<size_t> (2 * b + 1)];
    }
}

void PartitionedConvolver::inverseOfAccumulator() noexcept
{
    inverseInto (accumulator, work.data());
}

// JUCE's inverse reads just bins 0 to 512 but works in place on an array of twice the transform
// size, so out must be that long.
void PartitionedConvolver::inverseInto (const Spectrum& spectrum, float* out) noexcept
{
    for (int b = 0; b < PartitionSet::kUsedBins; ++b)
    {
        out[2 * b] = spectrum.re[static_cast<size_t> (b)];
        out[2 * b + 1] = spectrum.im[static_cast<size_t> (b)];
    }
    fft.performRealOnlyInverseTransform (out);
}

// Transforms the whole block so far again for each piece, which avoids delay at a price: a block
// cut into 8 pieces costs 8 forward and 8 inverse transforms per channel, and 8 more forward ones
// while heads switch. The last piece leaves the full block's spectra in current and windowed for
// finishBlock.
void PartitionedConvolver::directPart (float* const* io, int offset, int e) noexcept
{
    for (int c = 0; c < 2; ++c)
        std::copy_n (io[c] + offset, e, channels[static_cast<size_t> (c)].input.begin() + fill);

    const auto* bound = tableSet (previousEarly);
    const bool boundHas = bound && bound->count > 0;
    const auto* replacing = switching ? tableSet (newEarly) : nullptr;
    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[static_cast<size_t> (c)];
        forward (ch.input.data(), kFft, ch.current);
        accumulator = ch.early;
        if (boundHas)
            multiplyAdd (ch.current.re.data(), ch.current.im.data(), bound->realOf (c, 0), bound->imagOf (c, 0),
                         accumulator.re.data(), accumulator.im.data());
        if (switching)
        {
            // The block's input fades from the old head to the new one across the block.
            std::array<float, kPartition> faded;
            for (int i = 0; i < kPartition; ++i)
                faded[static_cast<size_t> (i)] = ch.input[static_cast<size_t> (i)] * window[static_cast<size_t> (i)];
            forward (faded.data(), kPartition, ch.windowed);
            if (replacing && replacing->count > 0)
                multiplyAdd (ch.windowed.re.data(), ch.windowed.im.data(), replacing->realOf (c, 0),
                             replacing->imagOf (c, 0), accumulator.re.data(), accumulator.im.data());
            if (boundHas)
                multiplySubtract (ch.windowed.re.data(), ch.windowed.im.data(), bound->realOf (c, 0),
                                  bound->imagOf (c, 0), accumulator.re.data(), accumulator.im.data());
        }
        inverseOfAccumulator();

        float* out = io[c] + offset;
        for (int k = 0; k < e; ++k)
        {
            const auto at = static_cast<size_t> (fill + k);
            out[k] = (work[at] + ch.directOverlap[at] + ch.tailOutput[at]) * 0.5f;
        }
        // Until the block is complete, its remaining pieces still need the overlap left by the
        // block before.
        if (fill + e == kPartition)
            std::copy_n (work.begin() + kPartition, kPartition, ch.directOverlap.begin());
    }
}

// Files the finished block as age 1, together with the heads it was played by. It must follow the
// directPart call that filled the block, whose spectra it stores.
void PartitionedConvolver::finishBlock() noexcept
{
    if (state)
    {
        newestSlot = (newestSlot + 1) % state->slotCount;
        const auto s = static_cast<size_t> (newestSlot);
        for (int c = 0; c < 2; ++c)
        {
            const auto& ch = channels[static_cast<size_t> (c)];
            std::copy_n (ch.current.re.data(), kBins, state->realOf (c, newestSlot));
            std::copy_n (ch.current.im.data(), kBins, state->imagOf (c, newestSlot));
        }
        // A reused slot still carries an old block's marks, so the switch fields are cleared
        // before a switch sets them.
        state->earlySet[s] = previousEarly;
        state->switchSet[s] = -1;
        state->switchSpectrum[s] = -1;
        if (switching)
        {
            state->switchSet[s] = newEarly;
            state->switchSpectrum[s] = nextSwitchSlot;
            for (int c = 0; c < 2; ++c)
            {
                const auto& ch = channels[static_cast<size_t> (c)];
                const auto at = static_cast<size_t> ((nextSwitchSlot * 2 + c) * kBins);
                std::copy_n (ch.windowed.re.data(), kBins, switchReal.data() + at);
                std::copy_n (ch.windowed.im.data(), kBins, switchImag.data() + at);
            }
            nextSwitchSlot = (nextSwitchSlot + 1) % switchSlots;
        }
        valid = std::min (state->slotCount, valid + 1);
    }

    // Restarts the m-block wait of expireHeads for each head this block was played by.
    if (previousEarly >= 0)
        earlySets[static_cast<size_t> (previousEarly)].stamp = blockCounter;
    if (switching && newEarly >= 0)
        earlySets[static_cast<size_t> (newEarly)].stamp = blockCounter;
    ++blockCounter;
    // Only this half ever takes input. The other stays zero, the padding that keeps the
    // 1023-sample product of block and partition from wrapping round.
    for (auto& ch : channels)
        std::fill_n (ch.input.begin(), kPartition, 0.0f);
    fill = 0;
    blockDone = false;
}

// The early sums are left as they are, because the next block's computeEarlySums refills them. The
// sums ahead must go, as they still hold sound from the old history.
void PartitionedConvolver::zeroTimeDomain() noexcept
{
    forgetTailsAhead();
    for (auto& ch : channels)
    {
        ch.input.fill (0.0f);
        ch.directOverlap.fill (0.0f);
        ch.tailOutput.fill (0.0f);
        ch.currentTailOutput.fill (0.0f);
        ch.currentTailOverlap.fill (0.0f);
        ch.fadingTailOutput.fill (0.0f);
        ch.fadingTailOverlap.fill (0.0f);
    }
}

} // namespace rev
