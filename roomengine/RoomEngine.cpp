/*
 * Mixes a recording's separated parts with newly convolved rooms, block by block. process takes
 * over finished rooms, then works in short steps: the unprocessed signal is read, its share
 * outside the mask goes to the bus, each part is shaped, mixed and added, and the compare, trim
 * and output ramps finish the step. The steps share one set of scratch channels, so the order of
 * the calls inside a step matters. Rooms arrive through an atomic slot per part and leave through
 * the retired rings; meters, analyser data and playback position go out through atomics. ringOut
 * plays only the remaining tails.
 */
#include "roomengine/RoomEngine.h"

#include "platform/VectorMath.h"
#include "roomengine/IrRenderThread.h"
#include "rvb/signal/SampleRate.h"
#include "scene/PartParam.h"

#include <algorithm>
#include <cmath>

namespace rev
{

namespace
{
// Scratch channels of one 256-frame step.
constexpr int unprocessedL = 0, unprocessedR = 1;
constexpr int dryL = 2, dryR = 3;
constexpr int roomL = 4, roomR = 5;
constexpr int wetL = 6, wetR = 7;
constexpr int busL = 8, busR = 9;
constexpr int partL = 10, partR = 11;

// A part level at or below this counts as silence: gainOf compares strictly, so -60 dB gives a
// gain of exactly 0 instead of 0.001.
constexpr float levelFloorDb = -59.9f;
constexpr float silenceDb = -100.0f;

// Handed to an EQ whose switch is off, so the EQ is still called in every step and the switch only
// changes the bands it gets.
const Eq flatEq {};

// Converts decibels to a linear factor, such as -6 dB to about 0.501, and returns exactly 0 at or
// below the floor.
float gainOf (float db, float floorDb) noexcept
{
    return db > floorDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

float peakOf (const float* x, int n) noexcept
{
    float peak = 0;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

/** Writes a stereo stretch into a buffer at `index`: channels 0 and 1, or their mean into a
    one-channel buffer. */
void writeStereo (juce::AudioBuffer<float>& to, int index, const float* l, const float* r, int n) noexcept
{
    if (to.getNumChannels() >= 2)
    {
        std::copy (l, l + n, to.getWritePointer (0, index));
        std::copy (r, r + n, to.getWritePointer (1, index));
    }
    else if (to.getNumChannels() == 1)
    {
        float* out = to.getWritePointer (0, index);
        for (int i = 0; i < n; ++i)
            out[i] = 0.5f * (l[i] + r[i]);
    }
}

// Clears through the buffer itself, because asking for a write pointer would drop its is-clear
// flag.
void clearStereo (juce::AudioBuffer<float>& buffer, int index, int n) noexcept
{
    if (index == 0 && n == buffer.getNumSamples())
        buffer.clear();
    else
        buffer.clear (index, n);
}

// Fills both channels whatever the layout: a one-channel buffer feeds left and right alike, and
// one without channels gives silence. The range is not checked here, so `index + n` has to lie
// within the buffer.
void copyIn (const juce::AudioBuffer<float>& from, int index, int n, float* l, float* r) noexcept
{
    if (from.getNumChannels() == 0)
    {
        rev::platform::vectorClear (l, n);
        rev::platform::vectorClear (r, n);
        return;
    }
    const float* a = from.getReadPointer (0, index);
    const float* b = from.getReadPointer (from.getNumChannels() > 1 ? 1 : 0, index);
    std::copy (a, a + n, l);
    std::copy (b, b + n, r);
}

float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }
} // namespace

//==============================================================================
RoomEngine::RoomEngine (const SourceScene* scene)
    : params (scene)
{
    for (auto& part : meters)
        for (auto& m : part)
            m.store (0.0f);
    for (auto& p : outputPeaks)
        p.store (0.0f);
    maskGain.assign (stepSamples, 1.0f);
    rawMaskGain.assign (stepSamples, 1.0f);
    analyser.assign (analyserSize, 0.0f);
    // Comes last because it passes `this` on to the render thread's object: the meters and buffers
    // are set up by then.
    renderThread = IrRenderThread::registerWithInstance (this);
}

RoomEngine::~RoomEngine()
{
    // Comes before the slots are emptied: an update stored in a slot after its exchange below
    // would not be deleted here.
    renderThread->unregisterEngine (this);
    for (auto& c : chains)
        delete c.pending.exchange (nullptr, std::memory_order_acq_rel);
    // Draining reaches only what is in the rings, so updates still waiting on the producer's list
    // are freed by the separate call after it.
    freeRetired();
    retired.freeOverflow();
    const juce::SpinLock::ScopedLockType held (viewLock);
    for (auto& slot : viewSlots)
        slot.reset();
}

//==============================================================================
void RoomEngine::prepare (int blockSize, double sampleRate)
{
    // At an unchanged rate the loaded rooms stay valid, so the convolvers below only drop their
    // history. A different rate prepares them again, which frees their responses.
    const bool keepRooms = rate > 0 && rvb::sameSampleRate (sampleRate, rate);
    maxBlock = blockSize;
    const int heads = PartitionedConvolver::headPartitionsFor (sampleRate);
    const int fades = PartitionedConvolver::crossfadeBlocksFor (sampleRate);
    // Room for about 0.55 s of pre-delay: at 48000 Hz this is 26411, for which the delay line
    // takes rings of 32768 samples.
    const int ringMinimum = static_cast<int> (std::ceil (0.55 * sampleRate)) + 11;
    // 40 ms, or 1920 samples at 48000 Hz. The lower bound keeps the length above 0: PreDelayLine
    // divides by it and could not move to a new delay without it.
    const int delayFade = std::max (16, static_cast<int> (0.04 * sampleRate));
    const int ramp30 = static_cast<int> (std::floor (0.03 * sampleRate));
    const int ramp20 = static_cast<int> (std::floor (0.02 * sampleRate));

    for (auto& c : chains)
    {
        if (keepRooms && c.convolver.headPartitions() == heads && c.convolver.crossfadeBlocks() == fades)
            c.convolver.reset();
        else
        {
            c.convolver.prepare (sampleRate, heads, fades);
            c.hasIr = false;
            c.tailSeconds = 0;
            // No room is loaded any more, so takeCurrentRooms cannot mistake the version loaded
            // before for the current one.
            c.loadedVersion = -1;
        }
        c.preDelay.prepare (ringMinimum, delayFade);
        for (auto* ramp : { &c.dryGain, &c.originalGain, &c.wetGain, &c.width })
        {
            ramp->length = ramp30;
            ramp->settle();
        }
        c.level.length = ramp20;
        c.level.settle();
        c.duckEnvelope = 0;
        c.duckGain.length = ramp30;
        // Ducking rests at a gain of 1, unlike the other ramps, whose targets are set from the
        // parameters in each step. Both values are set so that no fade is left over.
        c.duckGain.current = c.duckGain.target = 1.0f;
        c.duckGain.settle();
        c.roomEq.setSampleRate (sampleRate);
        c.roomEq.reset();
        c.partEq.setSampleRate (sampleRate);
        c.partEq.reset();
        c.shaper.prepare (blockSize, sampleRate);
        c.roomEqCopy.taken = false;
        c.partEqCopy.taken = false;
    }
    outputRamp.length = ramp20;
    compareRamp.length = ramp30;
    trimRamp.length = ramp30;
    for (auto* ramp : { &outputRamp, &compareRamp, &trimRamp })
        ramp->settle();
    // Resized only when the size differs, so preparing again does not allocate here. The channels
    // above the named ones serve as spare space: 12 and 13 hold the tapped original room.
    if (scratch.getNumChannels() != 16 || scratch.getNumSamples() != stepSamples)
        scratch.setSize (16, stepSamples);
    // 1296 is the longest stretch readSignal asks for: its index limit of 1293 plus the 3 further
    // samples that the interpolation needs. The two numbers have to change together.
    if (interpolation.getNumChannels() != 2 || interpolation.getNumSamples() != 1296)
        interpolation.setSize (2, 1296);
    maskGain.assign (stepSamples, 1.0f);
    rawMaskGain.assign (stepSamples, 1.0f);
    analyser.assign (analyserSize, 0.0f);

    // Chains that kept their room still count here, while those prepared anew add 0.
    double longest = 0;
    for (auto& c : chains)
        longest = std::max (longest, static_cast<double> (c.tailSeconds));
    longestTailSeconds.store (longest, std::memory_order_release);

    rate = sampleRate;
    // Published before the wake-up, so that the render thread can find the new rate when it runs.
    atomicRate.store (sampleRate, std::memory_order_release);
    renderThread->wake();
}

void RoomEngine::reset() noexcept
{
    // Drops everything that still sounds or remembers earlier input, but keeps the loaded rooms,
    // the gain ramps and the meters. The convolver also takes sets that were waiting for their
    // block.
    for (auto& c : chains)
    {
        c.convolver.reset();
        c.preDelay.clear();
        c.duckEnvelope = 0;
        c.roomEq.reset();
        c.partEq.reset();
        c.shaper.resetPresence();
    }
}

//==============================================================================
void RoomEngine::takePendingIr (int part) noexcept
{
    // Tried on every call, even when no new room waits, so updates that once found the ring full
    // move on as soon as the render thread has drained it.
    retired.pushOverflow();
    auto& c = chains[static_cast<size_t> (part)];
    // The exchange empties the slot and takes ownership in one step, so an update never belongs to
    // both threads. Its acquire side makes the fields that the render thread wrote before storing
    // the pointer visible here.
    std::unique_ptr<IrUpdate> update (c.pending.exchange (nullptr, std::memory_order_acq_rel));
    if (update == nullptr)
        return;
    // A room made for another rate would play at the wrong pitch and length. It is retired whole,
    // and loadedVersion stays as it was, so takeCurrentRooms does not count it as taken.
    if (! rvb::sameSampleRate (update->sampleRate, rate))
    {
        retired.retire (std::move (update));
        return;
    }
    if (update->empty || update->head == nullptr)
    {
        // Loading null sets lets the old room fade instead of stopping it. isActive stays true
        // until the convolver is idle, so the chain keeps being processed meanwhile.
        c.hasIr = false;
        c.convolver.load (nullptr, nullptr, std::move (update->state));
        c.tailSeconds = 0;
    }
    else
    {
        c.tailSeconds = static_cast<float> (update->irLength / update->sampleRate);
        c.convolver.load (std::move (update->head), std::move (update->tail), std::move (update->state));
        c.hasIr = true;
    }
    c.loadedVersion = update->version;
    // The sets and the state have moved into the convolver by now, but the emptied update still
    // has to be deleted, and that is left to the render thread.
    retired.retire (std::move (update));

    // Searched again over all chains because the longest room may have become shorter: with tails
    // of 1.2 s and 3 s, replacing the second by one of 0.8 s has to give 1.2 s.
    double longest = 0;
    for (auto& other : chains)
        longest = std::max (longest, static_cast<double> (other.tailSeconds));
    longestTailSeconds.store (longest, std::memory_order_release);
}

int RoomEngine::freeRetired() noexcept
{
    // The count covers the updates only; the sets and states freed from the convolvers' own rings
    // are not in it.
    const int freed = retired.drain();
    for (auto& c : chains)
        c.convolver.drainRetired();
    return freed;
}

//==============================================================================
bool RoomEngine::takeCurrentRooms() noexcept
{
    bool current = true;
    for (int p = 0; p < kStemCount; ++p)
    {
        // Called before the comparison, so every part takes its waiting room even after an earlier
        // part has turned out to be behind. Without parameters the answer is false, but the rooms
        // are still taken.
        takePendingIr (p);
        current = current && params != nullptr
                  && loadedRoomVersion (p) == params->roomVersion[static_cast<size_t> (p)].load (std::memory_order_acquire);
    }
    return current;
}

void RoomEngine::process (const RoomBlock& block, juce::AudioBuffer<float>& output, int start, int count,
                          const RoomTaps* taps) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    // Happens before the check for an empty block, so a call with a count of 0 still takes over
    // new rooms.
    for (int p = 0; p < kStemCount; ++p)
        takePendingIr (p);
    if (count <= 0)
        return;

    // Read once for the whole block, so that all parts and steps agree on whether a solo is
    // active.
    const bool anySolo = anyPartSoloed();

    compareRamp.setTarget (block.compare ? 1.0f : 0.0f);
    trimRamp.setTarget (gainOf (block.originalTrimDb, silenceDb));
    outputRamp.setTarget (gainOf (block.outputDb, silenceDb));

    // The scratch channels hold one step, so a block of 600 frames runs as 256, 256 and 88.
    for (int offset = 0; offset < count; offset += stepSamples)
        renderStep (block, output, start + offset, offset, std::min (stepSamples, count - offset), taps, anySolo);

    // Stores the source frame that follows the block, not the one it began with. The fraction is
    // cut off.
    if (block.source != nullptr)
        block.source->playPosition.store (static_cast<std::int64_t> (block.position + count * block.rate),
                                          std::memory_order_relaxed);
}

bool RoomEngine::anyPartSoloed() const noexcept
{
    bool anySolo = false;
    if (params != nullptr)
        for (int p = 0; p < kStemCount; ++p)
            anySolo = anySolo || isSwitchOn (params->values[static_cast<size_t> (p)][PartRow::solo].load (std::memory_order_relaxed));
    return anySolo;
}

void RoomEngine::renderStep (const RoomBlock& block, juce::AudioBuffer<float>& output, int outStart, int offset, int n,
                             const RoomTaps* taps, bool anySolo) noexcept
{
    // Worked out from the block's start each time, so rounding errors do not add up over the
    // steps.
    const double position = block.position + offset * block.rate;
    const bool fromAra = readUnprocessed (block, outStart, position, n);
    float* un[2] = { scratch.getWritePointer (unprocessedL), scratch.getWritePointer (unprocessedR) };
    float* bus[2] = { scratch.getWritePointer (busL), scratch.getWritePointer (busR) };

    // With no parameters, or with neither a complete set of ARA buffers nor a processed source,
    // there are no parts to mix. The unprocessed signal then goes out with the output gain alone;
    // trim and compare do not apply, and their ramps stand still.
    if (params == nullptr || (! fromAra && (block.source == nullptr || ! block.source->processed)))
    {
        for (int i = 0; i < n; ++i)
        {
            const float o = outputRamp.next();
            un[0][i] *= o;
            un[1][i] *= o;
        }
        raise (outputPeaks[0], peakOf (un[0], n));
        raise (outputPeaks[1], peakOf (un[1], n));
        writeStereo (output, outStart, un[0], un[1], n);
        return;
    }

    if (fromAra)
    {
        // The prepared buffers are used in full, so the mask is 1 throughout and no unprocessed
        // share goes to the bus. The bus has to be cleared because renderPart adds to it.
        std::fill (maskGain.begin(), maskGain.begin() + n, 1.0f);
        rev::platform::vectorClear (bus[0], n);
        rev::platform::vectorClear (bus[1], n);
        const auto part = static_cast<int> (block.ara->part);
        if (part >= 0 && part < kStemCount)
            renderPart (block, part, outStart, position, n, taps, anySolo, true);
    }
    else
    {
        // Has to run before the parts: it fills the mask gains they read, and it overwrites the
        // bus they add to.
        maskGains (block, position, n, anySolo);
        for (int p = 0; p < kStemCount; ++p)
            if (block.source->present[static_cast<size_t> (p)])
                renderPart (block, p, outStart, position, n, taps, anySolo, false);
    }
    writeOutput (output, outStart, n);
}

bool RoomEngine::readUnprocessed (const RoomBlock& block, int outIndex, double position, int n) noexcept
{
    float* l = scratch.getWritePointer (unprocessedL);
    float* r = scratch.getWritePointer (unprocessedR);
    // The prepared buffers count only when all three are there. Otherwise the host's input comes
    // first, then the source's mix, then silence, and the false result sends the step down the
    // source path.
    const auto* ara = block.ara;
    if (ara != nullptr && ara->unprocessed != nullptr && ara->dry != nullptr && ara->room != nullptr)
    {
        copyIn (*ara->unprocessed, outIndex, n, l, r);
        return true;
    }
    if (block.hostInput != nullptr)
        copyIn (*block.hostInput, outIndex, n, l, r);
    else if (block.source != nullptr)
        readPart (*block.source, -1, n, l, r, position, block.rate);
    else
    {
        rev::platform::vectorClear (l, n);
        rev::platform::vectorClear (r, n);
    }
    return false;
}

// Computes how far each frame is processed and starts the bus with the rest of the unprocessed
// signal. With a gain of 0.25 the bus gets 0.75 of the unprocessed signal, and the parts later add
// themselves at 0.25, so the two sides of a mask edge crossfade.
void RoomEngine::maskGains (const RoomBlock& block, double position, int n, bool anySolo) noexcept
{
    const StemSource& source = *block.source;
    const double first = position / source.sampleRate;
    const double hop = block.rate / source.sampleRate;
    const double lengthSeconds = static_cast<double> (source.length) / source.sampleRate;
    const ScopeMask::Range* begin = block.mask != nullptr ? block.mask->ranges.data() : nullptr;
    const ScopeMask::Range* end = block.mask != nullptr ? begin + block.mask->ranges.size() : nullptr;
    float* un[2] = { scratch.getWritePointer (unprocessedL), scratch.getWritePointer (unprocessedR) };
    float* bus[2] = { scratch.getWritePointer (busL), scratch.getWritePointer (busR) };
    float* gain = maskGain.data();

    if (block.rangeMode)
    {
        float* raw = rawMaskGain.data();
        if (block.mask != nullptr)
            ScopeMask::gainAt (begin, end, raw, n, first, hop, lengthSeconds);
        else
            std::fill (raw, raw + n, 1.0f);
        for (int i = 0; i < n; ++i)
        {
            // Both ends of the range fade over 2 ms, and the smaller value wins. With a start at 1
            // s, the frame at 1.0005 s gets 0.25. Frames outside the source's length get 0.
            const double t = first + i * hop;
            float edge = 0;
            if (t >= 0 && t < lengthSeconds)
                edge = static_cast<float> (std::min (std::clamp ((block.rangeEnd - t) / 0.002, 0.0, 1.0),
                                                     std::clamp ((t - block.rangeStart) / 0.002, 0.0, 1.0)));
            // The unprocessed signal is faded in place, so compare playback keeps to the range
            // too. The bus below is made from it and must not be multiplied by the edge again.
            un[0][i] *= edge;
            un[1][i] *= edge;
            gain[i] = edge * raw[i];
            bus[0][i] = un[0][i] * (1.0f - raw[i]);
            bus[1][i] = un[1][i] * (1.0f - raw[i]);
        }
        return;
    }

    ScopeMask::gainAt (begin, end, gain, n, first, hop, lengthSeconds);
    for (int i = 0; i < n; ++i)
    {
        bus[0][i] = un[0][i] * (1.0f - gain[i]);
        bus[1][i] = un[1][i] * (1.0f - gain[i]);
    }
    // The rest is what the source holds beside the parts, read as part -2. A solo leaves it out.
    // It borrows the dry channels, which is possible only because no part has been read yet.
    if (! anySolo && source.restReader != nullptr)
    {
        float* restL = scratch.getWritePointer (dryL);
        float* restR = scratch.getWritePointer (dryR);
        readPart (source, -2, n, restL, restR, position, block.rate);
        for (int i = 0; i < n; ++i)
        {
            bus[0][i] += restL[i] * gain[i];
            bus[1][i] += restR[i] * gain[i];
        }
    }
}

// Runs one part through the step. The dry signal is shaped before it is mixed, since both the mix
// and the new room take it from the same scratch channels, and the finished sum is added to the
// bus last.
void RoomEngine::renderPart (const RoomBlock& block, int part, int outIndex, double position, int n,
                             const RoomTaps* taps, bool anySolo, bool fromAra) noexcept
{
    auto& c = chains[static_cast<size_t> (part)];
    readPartSignals (block, part, outIndex, position, n, fromAra);
    shapeDry (c, part, n);
    setRampTargets (c, part, anySolo);
    const auto [dryPeak, roomPeak] = mixDryAndOriginal (c, part, outIndex, n, taps);

    float wetPeak = 0;
    if (c.isActive())
    {
        // mixDryAndOriginal has already moved the level ramp through this step, so the new room
        // gets the value it ended on. Stepping the ramp again would make it run twice as fast.
        newRoom (c, part, outIndex, n, taps, c.level.current);
        wetPeak = std::max (peakOf (scratch.getReadPointer (wetL), n), peakOf (scratch.getReadPointer (wetR), n));
    }
    else
    {
        // Without a room the ramps still have to move on by the length of the step, as they would
        // have in newRoom. The tap is cleared because nothing else writes to it in this step.
        c.wetGain.skip (n);
        c.width.skip (n);
        c.duckGain.skip (n);
        if (auto* tap = taps != nullptr ? taps->at (RoomTaps::newRoom, part) : nullptr)
            clearStereo (*tap, outIndex, n);
    }

    float* out[2] = { scratch.getWritePointer (partL), scratch.getWritePointer (partR) };
    rev::platform::vectorAdd (out[0], scratch.getWritePointer (busL), n);
    rev::platform::vectorAdd (out[1], scratch.getWritePointer (busR), n);
    if (auto* tap = taps != nullptr ? taps->at (RoomTaps::fullOutput, part) : nullptr)
        writeStereo (*tap, outIndex, out[0], out[1], n);

    auto& m = meters[static_cast<size_t> (part)];
    // The peaks are only ever raised here; they fall back when takeMeter collects them.
    raise (m[0], dryPeak);
    raise (m[1], roomPeak);
    raise (m[2], wetPeak);
}

void RoomEngine::readPartSignals (const RoomBlock& block, int part, int outIndex, double position, int n,
                                  bool fromAra) noexcept
{
    float* dry[2] = { scratch.getWritePointer (dryL), scratch.getWritePointer (dryR) };
    float* room[2] = { scratch.getWritePointer (roomL), scratch.getWritePointer (roomR) };
    if (fromAra)
    {
        copyIn (*block.ara->dry, outIndex, n, dry[0], dry[1]);
        copyIn (*block.ara->room, outIndex, n, room[0], room[1]);
        return;
    }
    // The fourth-from-last choice of signal is the kind: 0 reads the part's dry signal and 1 its
    // recorded room, both at the same position and rate.
    readSignal (*block.source, part, 0, n, dry[0], dry[1], position, block.rate);
    readSignal (*block.source, part, 1, n, room[0], room[1], position, block.rate);
}

void RoomEngine::shapeDry (RoomChain& c, int part, int n) noexcept
{
    float* dry[2] = { scratch.getWritePointer (dryL), scratch.getWritePointer (dryR) };
    params->refreshPartEq (part, c.partEqCopy);
    const bool partEqOn = params->partEqOn[static_cast<size_t> (part)].load (std::memory_order_relaxed);
    c.partEq.process (partEqOn ? c.partEqCopy.bands : flatEq, dry[0], dry[1], n);

    // Point 1 of the analyser sees the dry signal after the part EQ but before the transient
    // shaper.
    if (analyserPart.load (std::memory_order_relaxed) == part && analyserPoint.load (std::memory_order_relaxed) == 1)
        appendAnalyser (dry[0], dry[1], n);

    const auto value = [this, part] (int row) { return partValue (part, row); };
    const bool shaperOn = params->shaperOn[static_cast<size_t> (part)].load (std::memory_order_relaxed);
    // Maps -100 to 100 onto 0 to 1, so a setting of 50 gives 0.75. When the shaper is off it gets
    // 0.5, the same as a setting of 0, and it keeps running.
    const float attack = shaperOn ? clamp01 (value (PartRow::tAttack) / 200.0f + 0.5f) : 0.5f;
    const float sustain = shaperOn ? clamp01 (value (PartRow::tSustain) / 200.0f + 0.5f) : 0.5f;
    // The shaper takes at most its buffer length at a time, so a longer step is cut into pieces. A
    // length of 0 has to be ruled out first, as `done` would then never advance.
    if (c.shaper.bufferLength() > 0)
        for (int done = 0; done < n;)
        {
            const int piece = std::min (c.shaper.bufferLength(), n - done);
            c.shaper.setParameters (attack, sustain);
            c.shaper.process (dry[0] + done, dry[1] + done, dry[0] + done, dry[0] + done, dry[1] + done, piece);
            c.shaper.applyGain (dry[0] + done, dry[1] + done, piece, sustain);
            done += piece;
        }
}

float RoomEngine::partValue (int part, int row) const noexcept
{
    return params->values[static_cast<size_t> (part)][static_cast<size_t> (row)].load (std::memory_order_relaxed);
}

void RoomEngine::setRoomTargets (RoomChain& c, int part, bool anySolo) noexcept
{
    const auto value = [this, part] (int row) { return partValue (part, row); };
    // Mute wins over solo, and a part without solo is silent while another one has it. Only the
    // target changes, so the level glides there.
    float level = gainOf (value (PartRow::level), levelFloorDb);
    if (isSwitchOn (value (PartRow::mute)) || (anySolo && ! isSwitchOn (value (PartRow::solo))))
        level = 0;
    c.level.setTarget (level);
    // Together with the dry gain in setRampTargets, this holds one side at full gain while the
    // other moves. A mix of 0.25 gives dry 1 and wet 0.5, 0.5 gives 1 and 1, and 0.75 gives dry
    // 0.5 and wet 1.
    c.wetGain.setTarget (roomIsOn (part) ? std::min (1.0f, 2.0f * roomMix (part)) : 0.0f);
    c.width.setTarget (std::clamp (value (PartRow::width) / 100.0f, 0.0f, 2.0f));
}

void RoomEngine::setRampTargets (RoomChain& c, int part, bool anySolo) noexcept
{
    setRoomTargets (c, part, anySolo);
    // With the room switched off the dry signal plays at full gain, whatever the mix says.
    c.dryGain.setTarget (roomIsOn (part) ? std::min (1.0f, 2.0f * (1.0f - roomMix (part))) : 1.0f);
    c.originalGain.setTarget (partValue (part, PartRow::origRoom) / 100.0f);
}

float RoomEngine::roomMix (int part) const noexcept
{
    // The part's percentage is scaled by the common factor and then capped: 60 with a factor of
    // 0.5 gives 0.3, and with a factor of 2 it gives 1.
    return std::min (100.0f, partValue (part, PartRow::mix) * params->roomsMix.load (std::memory_order_relaxed)) / 100.0f;
}

bool RoomEngine::roomIsOn (int part) const noexcept
{
    return isSwitchOn (partValue (part, PartRow::roomOn)) && params->roomsOn.load (std::memory_order_relaxed);
}

std::pair<float, float> RoomEngine::mixDryAndOriginal (RoomChain& c, int part, int outIndex, int n,
                                                       const RoomTaps* taps) noexcept
{
    const float* dry[2] = { scratch.getReadPointer (dryL), scratch.getReadPointer (dryR) };
    const float* room[2] = { scratch.getReadPointer (roomL), scratch.getReadPointer (roomR) };
    float* out[2] = { scratch.getWritePointer (partL), scratch.getWritePointer (partR) };
    const float* gain = maskGain.data();

    // The per-sample gains first (the ramps step one sample at a time), then plain loops over them.
    float* levels = rampScratch[0].data();
    float* dryGains = rampScratch[1].data();
    float* originalGains = rampScratch[2].data();
    for (int i = 0; i < n; ++i)
    {
        // Each ramp is stepped exactly once per frame. The level value is kept on its own because
        // the dry peak and the dry tap use it without the dry gain.
        const float l = c.level.next();
        levels[i] = l;
        dryGains[i] = c.dryGain.next() * l * gain[i];
        originalGains[i] = c.originalGain.next() * l * gain[i];
    }

    float dryPeak = 0, roomPeak = 0;
    for (int i = 0; i < n; ++i)
    {
        const float d = dryGains[i], o = originalGains[i];
        out[0][i] = dry[0][i] * d + room[0][i] * o;
        out[1][i] = dry[1][i] * d + room[1][i] * o;
        // The dry peak follows the part's level but neither the mix nor the mask, while the
        // original room's peak includes its own gain and the mask as well.
        dryPeak = std::max (dryPeak, std::max (std::abs (dry[0][i]), std::abs (dry[1][i])) * levels[i]);
        roomPeak = std::max (roomPeak, std::max (std::abs (room[0][i]), std::abs (room[1][i])) * o);
    }

    // The wet channels are free until the new room is made: they hold the tapped signals meanwhile.
    if (auto* dryTap = taps != nullptr ? taps->at (RoomTaps::dry, part) : nullptr)
    {
        float* tapped[2] = { scratch.getWritePointer (wetL), scratch.getWritePointer (wetR) };
        for (int i = 0; i < n; ++i)
        {
            tapped[0][i] = dry[0][i] * levels[i] * gain[i];
            tapped[1][i] = dry[1][i] * levels[i] * gain[i];
        }
        writeStereo (*dryTap, outIndex, tapped[0], tapped[1], n);
    }
    if (auto* roomTap = taps != nullptr ? taps->at (RoomTaps::originalRoom, part) : nullptr)
    {
        float* tapped[2] = { scratch.getWritePointer (12), scratch.getWritePointer (13) };
        for (int i = 0; i < n; ++i)
        {
            tapped[0][i] = room[0][i] * originalGains[i];
            tapped[1][i] = room[1][i] * originalGains[i];
        }
        writeStereo (*roomTap, outIndex, tapped[0], tapped[1], n);
    }
    return { dryPeak, roomPeak };
}

void RoomEngine::newRoom (RoomChain& c, int part, int outIndex, int n, const RoomTaps* taps, float levelEnd) noexcept
{
    const auto& v = params->values[static_cast<size_t> (part)];
    const float duck = v[PartRow::duck].load (std::memory_order_relaxed) / 100.0f;
    const float* dry[2] = { scratch.getReadPointer (dryL), scratch.getReadPointer (dryR) };
    float* wet[2] = { scratch.getWritePointer (wetL), scratch.getWritePointer (wetR) };
    float* out[2] = { scratch.getWritePointer (partL), scratch.getWritePointer (partR) };

    // The room is made in place, so it works on a copy: the ducking below still needs the dry
    // signal.
    std::copy (dry[0], dry[0] + n, wet[0]);
    std::copy (dry[1], dry[1] + n, wet[1]);
    runRoom (c, part, n);

    // Smoothing factors per sample for time constants of 5 ms and 250 ms. At 48000 Hz they are
    // about 0.9958 and 0.9999, so the envelope rises quickly and falls slowly.
    const auto attack = static_cast<float> (std::exp (-1.0 / (0.005 * rate)));
    const auto release = static_cast<float> (std::exp (-1.0 / (0.25 * rate)));
    for (int i = 0; i < n; ++i)
    {
        const float peak = std::max (std::abs (dry[0][i]), std::abs (dry[1][i]));
        const float k = peak > c.duckEnvelope ? attack : release;
        c.duckEnvelope += (1.0f - k) * (peak - c.duckEnvelope);
        float duckTarget = 1.0f;
        if (duck > 0)
        {
            // Ducking starts at an envelope of -50 dB and is complete at -20 dB. At -35 dB and
            // full duck the factor is 0.5, which gives -10 dB or a gain of about 0.316. An
            // envelope of 0 skips the logarithm, which has no finite value there.
            const float envelopeDb = c.duckEnvelope > 0 ? std::max (20.0f * std::log10 (c.duckEnvelope), -100.0f) : -100.0f;
            const float attenuationDb = -20.0f * duck * std::clamp ((envelopeDb + 50.0f) / 30.0f, 0.0f, 1.0f);
            duckTarget = gainOf (attenuationDb, silenceDb);
        }
        c.duckGain.setTarget (duckTarget);
        const float g = c.wetGain.next() * c.duckGain.next() * levelEnd;
        // Width scales only the difference between the channels. For a left of 1 and a right of 0,
        // width 0 gives 0.5 on both sides, 1 changes nothing, and 2 gives 1.5 and -0.5.
        const float mid = 0.5f * (wet[0][i] + wet[1][i]);
        const float side = c.width.next() * 0.5f * (wet[0][i] - wet[1][i]);
        wet[0][i] = (mid + side) * g;
        wet[1][i] = (mid - side) * g;
    }
    rev::platform::vectorAdd (wet[0], out[0], n);
    rev::platform::vectorAdd (wet[1], out[1], n);
    if (auto* tap = taps != nullptr ? taps->at (RoomTaps::newRoom, part) : nullptr)
        writeStereo (*tap, outIndex, wet[0], wet[1], n);
}

//==============================================================================
void RoomEngine::ringOut (float* left, float* right, int n, bool compare, float outputGain) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    // Here compare only fades the tails out: the unprocessed signal is not played, and the trim
    // ramp is left alone.
    compareRamp.setTarget (compare ? 1.0f : 0.0f);
    outputRamp.setTarget (outputGain);
    for (int p = 0; p < kStemCount; ++p)
        takePendingIr (p);

    const bool anySolo = anyPartSoloed();
    // The same 250 ms release as in newRoom, worked out once for all parts.
    const auto duckDecay = static_cast<float> (std::exp (-1.0 / (0.25 * rate)));
    float* bus[2] = { scratch.getWritePointer (busL), scratch.getWritePointer (busR) };
    for (int offset = 0; offset < n; offset += stepSamples)
    {
        const int k = std::min (stepSamples, n - offset);
        rev::platform::vectorClear (bus[0], k);
        rev::platform::vectorClear (bus[1], k);
        // Silence goes into the pre-delay lines at full gain.
        std::fill (maskGain.begin(), maskGain.begin() + k, 1.0f);
        if (params != nullptr)
            for (int p = 0; p < kStemCount; ++p)
                ringOutPart (p, k, anySolo, duckDecay);
        for (int i = 0; i < k; ++i)
        {
            const float c = compareRamp.next();
            const float o = outputRamp.next();
            // Overwrites the caller's samples rather than adding to them, so without parameters
            // the result is silence.
            left[offset + i] = bus[0][i] * (1.0f - c) * o;
            right[offset + i] = bus[1][i] * (1.0f - c) * o;
        }
    }
}

void RoomEngine::ringOutPart (int part, int n, bool anySolo, float duckDecay) noexcept
{
    auto& c = chains[static_cast<size_t> (part)];
    setRoomTargets (c, part, anySolo);
    if (! c.isActive())
        return;

    float* wet[2] = { scratch.getWritePointer (wetL), scratch.getWritePointer (wetR) };
    // The room is fed with silence, which pushes the rest of the pre-delay line and the
    // convolver's history out through the wet channels.
    rev::platform::vectorClear (wet[0], n);
    rev::platform::vectorClear (wet[1], n);
    runRoom (c, part, n);

    // Nothing feeds the chain any more: the ducking lets go and its gain returns to 1.
    c.duckGain.setTarget (1.0f);
    float* bus[2] = { scratch.getWritePointer (busL), scratch.getWritePointer (busR) };
    for (int i = 0; i < n; ++i)
    {
        c.duckEnvelope *= duckDecay;
        const float entry = c.duckGain.next();
        const float width = c.width.next();
        // The level ramp is stepped per frame here, unlike in newRoom, because no dry mix has
        // moved it in this step.
        const float g = c.level.next() * c.wetGain.next() * entry;
        const float mid = 0.5f * (wet[0][i] + wet[1][i]);
        const float side = width * 0.5f * (wet[0][i] - wet[1][i]);
        bus[0][i] += (mid + side) * g;
        bus[1][i] += (mid - side) * g;
    }
}

// Turns the signal in the wet channels into the new room, in place: pre-delay, room EQ, then
// convolver. The mask gains scale what enters the delay line, not what leaves the convolver, so a
// room goes on ringing after the mask has closed.
void RoomEngine::runRoom (RoomChain& c, int part, int n) noexcept
{
    float* wet[2] = { scratch.getWritePointer (wetL), scratch.getWritePointer (wetR) };
    const float preDelayMs = params->values[static_cast<size_t> (part)][PartRow::preDelay].load (std::memory_order_relaxed);
    // Rounds to whole samples, so 20 ms at 48000 Hz gives 960. Negative values become 0, and the
    // delay line itself limits long ones.
    const int delay = std::max (0, static_cast<int> (std::lround (preDelayMs * 0.001 * rate)));
    c.preDelay.process (wet[0], wet[1], maskGain.data(), n, delay);

    params->refreshRoomEq (part, c.roomEqCopy);
    const bool roomEqOn = params->roomEqOn[static_cast<size_t> (part)].load (std::memory_order_relaxed);
    c.roomEq.process (roomEqOn ? c.roomEqCopy.bands : flatEq, wet[0], wet[1], n);
    c.convolver.process (wet[0], wet[1], n);

    // Point 0 of the analyser sees the room as it leaves the convolver, before ducking, width and
    // gains.
    if (analyserPart.load (std::memory_order_relaxed) == part && analyserPoint.load (std::memory_order_relaxed) == 0)
        appendAnalyser (wet[0], wet[1], n);
}

void RoomEngine::writeOutput (juce::AudioBuffer<float>& output, int outIndex, int n) noexcept
{
    float* un[2] = { scratch.getWritePointer (unprocessedL), scratch.getWritePointer (unprocessedR) };
    float* bus[2] = { scratch.getWritePointer (busL), scratch.getWritePointer (busR) };
    for (int i = 0; i < n; ++i)
    {
        // One step of each ramp serves both channels of a frame. At a compare value of 0.25 the
        // output is a quarter of the trimmed unprocessed signal and three quarters of the bus, all
        // times the output gain.
        const float c = compareRamp.next();
        const float t = trimRamp.next();
        const float o = outputRamp.next();
        bus[0][i] = (un[0][i] * t * c + bus[0][i] * (1.0f - c)) * o;
        bus[1][i] = (un[1][i] * t * c + bus[1][i] * (1.0f - c)) * o;
    }
    raise (outputPeaks[0], peakOf (bus[0], n));
    raise (outputPeaks[1], peakOf (bus[1], n));
    writeStereo (output, outIndex, bus[0], bus[1], n);
}

//==============================================================================
void RoomEngine::readSignal (const StemSource& source, int part, int kind, int n, float* left, float* right,
                             double position, double rate) noexcept
{
    // Picks where the samples come from: -1 is the full mix, -2 the rest, and other numbers are
    // parts. Without stretches the part readers lie in pairs, dry then room, so the room of part 2
    // is reader 5. `kind` does not matter for the mix and the rest.
    const auto readAt = [&] (std::int64_t start, int count, float* l, float* r)
    {
        if (part == -1)
            source.readMix (start, count, l, r);
        else if (part == -2)
            readMapped (source.restReader, start, count, l, r);
        else if (! source.stretches.empty())
            source.readStretches (part, static_cast<StemSource::Part> (kind), start, count, l, r);
        else
            readMapped (source.partReaders[static_cast<size_t> (part * 2 + kind)], start, count, l, r);
    };

    // On a whole frame at normal speed the samples are copied exactly, with no interpolation.
    if (position == std::floor (position) && std::abs (rate - 1.0) <= 1e-12)
    {
        readAt (static_cast<std::int64_t> (position), n, left, right);
        return;
    }
    // Starts one frame early, because the cubic needs a neighbour before the first point. For
    // position 10.5 at rate 1 this is 9, and 256 frames give k = 257, so 260 samples are read.
    const auto s0 = static_cast<std::int64_t> (std::floor (position)) - 1;
    const auto k = static_cast<int> (std::min<std::int64_t> (
        static_cast<std::int64_t> (std::ceil ((n - 1) * rate + position)) - s0, 1293));
    float* p[2] = { interpolation.getWritePointer (0), interpolation.getWritePointer (1) };
    readAt (s0, k + 3, p[0], p[1]);
    const double base = position - static_cast<double> (s0);
    for (int i = 0; i < n; ++i)
    {
        // Position inside the samples read. In the example above the first frame lands on 1.5, so
        // j is 1 and x is 0.5, between source frames 10 and 11. Limiting j to k keeps the last
        // point, s[j + 2], inside the k + 3 samples.
        const double f = i * rate + base;
        const auto whole = static_cast<int> (f);
        const int j = whole <= 0 ? 1 : std::clamp (whole, 1, k);
        const auto x = static_cast<float> (f - j);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* s = p[ch];
            // A Catmull-Rom cubic: it gives p1 at x = 0 and p2 at x = 1, and its slopes come from
            // the outer points. The points 0, 1, 1, 0 give 1.125 in the middle.
            const float p0 = s[j - 1], p1 = s[j], p2 = s[j + 1], p3 = s[j + 2];
            const float value = p1 + 0.5f * x * ((p2 - p0) + x * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3)
                                                                  + x * (3.0f * (p1 - p2) + p3 - p0)));
            (ch == 0 ? left : right)[i] = value;
        }
    }
}

void RoomEngine::readPart (const StemSource& source, int part, int n, float* left, float* right, double position,
                           double rate) noexcept
{
    readSignal (source, part, 0, n, left, right, position, rate);
}

//==============================================================================
void RoomEngine::appendAnalyser (const float* left, const float* right, int n) noexcept
{
    // The write count runs on without wrapping, and only the index is masked, which needs
    // analyserSize to be a power of two. The release store follows the samples, so a reader that
    // acquires the count also sees the samples before it.
    auto w = analyserWrite.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i, ++w)
        analyser[w & (analyserSize - 1)] = 0.5f * (left[i] + right[i]);
    analyserWrite.store (w, std::memory_order_release);
    analyserStampMs.store (static_cast<std::int32_t> (juce::Time::getMillisecondCounter()), std::memory_order_relaxed);
}

void RoomEngine::setAnalyser (int part, int point) noexcept
{
    analyserPart.store (part, std::memory_order_relaxed);
    analyserPoint.store (point, std::memory_order_relaxed);
}

// Keeps the larger of the stored and the new value without a lock. A failed exchange reloads
// `seen`, so if takeMeter sets the meter to 0 in between, the loop compares again and the new peak
// is still stored.
void RoomEngine::raise (std::atomic<float>& meter, float value) noexcept
{
    float seen = meter.load (std::memory_order_relaxed);
    while (value > seen && ! meter.compare_exchange_weak (seen, value, std::memory_order_relaxed))
    {
    }
}

float RoomEngine::takeMeter (int part, int kind) noexcept
{
    // Reads and clears in one step, so a peak raised at the same moment is either returned now or
    // left for the next call. Kinds 0, 1 and 2 are the dry signal, the original room and the new
    // room.
    return meters[static_cast<size_t> (part)][static_cast<size_t> (kind)].exchange (0.0f);
}

float RoomEngine::takeOutputPeak (int channel) noexcept
{
    return outputPeaks[static_cast<size_t> (channel)].exchange (0.0f);
}

std::shared_ptr<const ShapedIr> RoomEngine::roomIr (int part) const
{
    // The lock covers the copying of the shared pointer. The caller's copy keeps the response
    // alive even if setRoomIr replaces it right afterwards.
    const juce::SpinLock::ScopedLockType held (viewLock);
    return viewSlots[static_cast<size_t> (part)];
}

void RoomEngine::setRoomIr (int part, std::shared_ptr<const ShapedIr> ir)
{
    const juce::SpinLock::ScopedLockType held (viewLock);
    // Gives up the slot's share of the earlier response, which is freed on this thread if nobody
    // else holds it.
    viewSlots[static_cast<size_t> (part)] = std::move (ir);
}

} // namespace rev
