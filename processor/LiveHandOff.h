#pragma once

#include "live/RealtimeDereverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace rev
{

struct RtModel;

/** The conditioning values of the four strengths "low", "medium", "high" and "xhigh" of the loaded
    Live model, and whether its strength table has each. Filled on the message thread when the model
    is built, before the model is marked ready; the audio thread looks them up by index, so that no
    block builds a name. */
struct LiveStrengths
{
    std::array<float, 4> values { 1.0f, 1.0f, 1.0f, 1.0f };
    std::array<bool, 4> present {};

    static LiveStrengths of (const RtModel& model);

    /** The conditioning value Live plays for the strength index (0 "low" ... 3 "xhigh"): "xhigh" plays
        as "high" unless the model is ready and has it; the index is clamped to 0..3; 1.0 without a
        ready model or when the table lacks the name. */
    float conditioning (int strength, bool modelReady, bool xhighAvailable) const noexcept;
};

/** The three stereo signals that one Live block gives the room engine. */
struct LiveSignals
{
    juce::AudioBuffer<float>& reference;   // the input as the network saw it
    juce::AudioBuffer<float>& dry;         // the de-reverbed input
    juce::AudioBuffer<float>& room;        // reference − dry
};

/** How long an offline block waits for the de-reverb thread to let go of the step lock. */
constexpr int offlineStepWaitMs = 2000;

/** The audio thread's side of the Live de-reverb for one block of `n` samples of `input` (two
    channels, or one used for both): sets the strength, pushes the input into the input ring,
    drains it itself when rendering `offline`, pulls the ring's output into `signals` (the stand-by
    delay of the input fills what the ring has not delivered, and the shortfall is owed and skipped
    later, so the output stays on the fixed latency), counts underruns and on-time blocks, asks for a
    restart when the input ring overflows or more than four seconds are owed, and derives the room.
    With the de-reverb not running the input passes as the dry signal and the room is silent.

    Allocates only when `n` is longer than every block before (the signals grow, and a failure to
    grow throws std::bad_alloc); waits only offline, for the de-reverb's step lock, and at most
    offlineStepWaitMs. */
void handOffLive (RealtimeDereverb& dereverb, float strength, const juce::AudioBuffer<float>& input, int n,
                  bool offline, LiveSignals signals);

} // namespace rev
