/*
 * Moves one audio block through the de-reverb's rings and derives the reference, dry and room
 * signals from it. handOffLive pushes the input, drains the queue itself when offline, pulls the
 * result, fills gaps from the delayed input and only then counts, since counting needs the number
 * of samples pulled. The owed count links the blocks: countBlock raises it on a shortfall, and
 * pull withholds output until the ring covers both the debt and a whole block.
 */
#include "processor/LiveHandOff.h"

#include "live/RtModel.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace rev
{
namespace
{
    constexpr int strengthCount = 4;
    constexpr int high = 2;
    constexpr int xhigh = 3;
    constexpr const char* strengthNames[strengthCount] = { "low", "medium", "high", "xhigh" };

    // Tests the reference alone, so the three buffers must share one length. They never shrink,
    // and growing does not keep their old contents.
    void growSignals (LiveSignals& signals, int n)
    {
        if (n <= signals.reference.getNumSamples())
            return;
        for (auto* buffer : { &signals.reference, &signals.dry, &signals.room })
            buffer->setSize (2, n);
    }

    // Gives reference and dry the same samples, so the subtraction in handOffLive leaves a silent
    // room; the input passes without the stand-by delay.
    void passThrough (const float* const* input, LiveSignals& signals, int n)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            signals.reference.copyFrom (channel, 0, input[channel], n);
            signals.dry.copyFrom (channel, 0, input[channel], n);
        }
    }

    void push (RealtimeDereverb& dereverb, const float* const* input, int n)
    {
        // Samples the ring could not take would shift everything after them against the stand-by
        // delay, so a short write asks for a restart.
        if (dereverb.inputRing.write (input, n) < n)
            dereverb.restartRequested.store (true);
    }

    /** Offline the host waits for the block, so every queued sample is run through the network now;
        the de-reverb thread may hold the step lock for one step of its own (or its tuning). Past
        offlineStepWaitMs the block goes on without draining: what the network has not delivered is
        owed, as in real time. */
    void drainOffline (RealtimeDereverb& dereverb)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (offlineStepWaitMs);
        bool expected = false;
        while (! dereverb.busy.compare_exchange_weak (expected, true))
        {
            // A failed exchange writes the value it found into expected; left at true, the next
            // try would match a held lock and enter beside its holder.
            expected = false;
            if (std::chrono::steady_clock::now() >= giveUp)
                return;
            sched_yield();
        }
        dereverb.processAvailable (std::numeric_limits<int>::max());
        dereverb.busy.store (false);
    }

    /** Skips what is owed once the ring holds it and a whole block besides, so that the output
        returns to the fixed delay in one step; pulls nothing while anything stays owed. */
    int pull (RealtimeDereverb& dereverb, LiveSignals& signals, int n)
    {
        const int held = dereverb.outputRing.held();
        // With n 512 and 300 owed, 800 held samples are too few and the debt stays; at 812 the 300
        // are skipped and a full block remains to read.
        if (dereverb.owedSamples > 0 && n + dereverb.owedSamples <= held)
        {
            const auto skipped = dereverb.outputRing.skip (static_cast<int> (std::min<std::int64_t> (held, dereverb.owedSamples)));
            dereverb.owedSamples -= skipped;
        }
        if (dereverb.owedSamples != 0)
            return 0;
        float* destination[] = { signals.reference.getWritePointer (0), signals.reference.getWritePointer (1),
                                 signals.dry.getWritePointer (0), signals.dry.getWritePointer (1) };
        return dereverb.outputRing.read (destination, 4, n);
    }

    /** Runs the input through the stand-by delay, whose length is the Live latency, and plays it dry
        from sample `got` on, where the ring delivered nothing. */
    void playStandBy (RealtimeDereverb& dereverb, const float* const* input, LiveSignals& signals, int n, int got)
    {
        auto& line = dereverb.delayLine;
        const int length = line.getNumSamples();
        float* delayed[] = { line.getWritePointer (0), line.getWritePointer (1) };
        float* reference[] = { signals.reference.getWritePointer (0), signals.reference.getWritePointer (1) };
        float* dry[] = { signals.dry.getWritePointer (0), signals.dry.getWritePointer (1) };
        // Runs over the whole block even when the ring delivered everything, so the delay line is
        // current when a later block falls short.
        for (int i = 0; i < n; ++i)
        {
            const auto j = static_cast<int> ((static_cast<std::int64_t> (dereverb.delayPos) + i) % length);
            for (int channel = 0; channel < 2; ++channel)
            {
                // Reading the oldest sample before overwriting its slot makes the delay exactly
                // the line's length, also for blocks longer than the line.
                const float taken = delayed[channel][j];
                delayed[channel][j] = input[channel][i];
                if (i >= got)
                {
                    reference[channel][i] = taken;
                    dry[channel][i] = taken;
                }
            }
        }
        dereverb.delayPos = static_cast<std::int32_t> ((static_cast<std::int64_t> (dereverb.delayPos) + n) % length);
    }

    void countBlock (RealtimeDereverb& dereverb, int n, int got, bool offline)
    {
        const bool tuning = dereverb.tuning.load();
        if (dereverb.settling.load() && ! tuning)
        {
            // One full second without a shortfall ends settling: at 48000 Hz with 512-sample
            // blocks that is the 94th in a row, and one short block starts the count again.
            dereverb.onTimeSamples = dereverb.owedSamples == 0 && got == n ? dereverb.onTimeSamples + n : 0;
            if (dereverb.onTimeSamples >= static_cast<std::int64_t> (dereverb.sampleRate))
                dereverb.settling.store (false);
        }
        if (! offline && ! dereverb.settling.load() && ! tuning)
            dereverb.onTimeBlocks.fetch_add (1);
        if (got < n)
        {
            dereverb.owedSamples += n - got;
            if (! dereverb.settling.load())
                dereverb.underrunCount.fetch_add (1);
            if (dereverb.owedSamples > static_cast<std::int64_t> (4.0 * dereverb.sampleRate))
                dereverb.restartRequested.store (true);
        }
    }
} // namespace

LiveStrengths LiveStrengths::of (const RtModel& model)
{
    LiveStrengths strengths;
    for (int i = 0; i < strengthCount; ++i)
    {
        const auto found = model.strengths.find (strengthNames[i]);
        strengths.present[static_cast<std::size_t> (i)] = found != model.strengths.end();
        if (found != model.strengths.end())
            strengths.values[static_cast<std::size_t> (i)] = found->second;
    }
    return strengths;
}

float LiveStrengths::conditioning (int strength, bool modelReady, bool xhighAvailable) const noexcept
{
    if (strength == xhigh && ! (modelReady && xhighAvailable))
        strength = high;
    // The fallback to high comes first, so strength 3 without an available xhigh reads index 2; a
    // strength of -1 reads index 0.
    const auto index = static_cast<std::size_t> (std::clamp (strength, 0, strengthCount - 1));
    return modelReady && present[index] ? values[index] : 1.0f;
}

void handOffLive (RealtimeDereverb& dereverb, float strength, const juce::AudioBuffer<float>& input, int n,
                  bool offline, LiveSignals signals)
{
    // LiveSignals holds references, so growth reaches the caller's buffers. It must come before
    // any pointer into them is taken, since resizing can move the samples.
    growSignals (signals, n);
    signals.reference.setNotClear();
    signals.dry.setNotClear();
    dereverb.strength.store (strength);

    // Needs at least one input channel; with exactly one, both pointers lead to it.
    const float* channels[] = { input.getReadPointer (0), input.getReadPointer (std::min (1, input.getNumChannels() - 1)) };
    if (! dereverb.running.load())
    {
        passThrough (channels, signals, n);
    }
    else
    {
        push (dereverb, channels, n);
        if (offline)
            drainOffline (dereverb);
        const int got = pull (dereverb, signals, n);
        playStandBy (dereverb, channels, signals, n, got);
        countBlock (dereverb, n, got, offline);
    }

    // Stand-by samples are equal in reference and dry, so the room is silent wherever the ring
    // delivered nothing.
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::subtract (signals.room.getWritePointer (channel), signals.reference.getReadPointer (channel),
                                               signals.dry.getReadPointer (channel), n);
}

} // namespace rev
