#pragma once

#include "rvb/signal/DecayTrackOptions.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace rvb
{

/** How the decay time (T60) of one part's room changes along the track: one value per block of
    `hop` seconds, the first centred at `start` seconds. A value of 0 means there is none there (the
    part is silent, or no decay could be read). The empty track has `start` 0, `hop` 0 and no
    values. A plain value: built once, then shared read-only. */
struct DecayTrack
{
    double start = 0;        // seconds: time of the first value (0.05, the centre of the first block)
    double hop = 0;          // seconds between values (0.1)
    std::vector<float> t60;  // seconds, one per block; 0 where there is no value
};

/** Fills `frames` frames of both channels from `startFrame` on, zeros outside the recording. Mono
    material comes as two equal channels. */
using SignalReader = std::function<void (int64_t startFrame, int32_t frames, float* left, float* right)>;

/** Measures the decay time of a part's room along the track from the part's dry signal and its room
    signal, taken as the dry signal convolved with the room's impulse response. Each analysis frame
    is first measured with its neighbours within about 5 s, to find where the room changes; then
    each section between those changes and the dry signal's gaps is measured as a whole, short or
    doubtful sections lean towards the whole track's value, and neighbouring sections with close
    values merge. Blocks in gaps get 0.

    Returns the empty track when `lengthFrames` is not positive, the dry signal is silent (no 100 ms
    block above -100 dB), the rate is not positive, or `cancel` is seen set (it is read before
    every analysis frame). Reads both signals many times, in frames of its own choosing, on the
    calling thread. Allocates some tens of MB for its spectra; holds no state between calls. Throws
    only what the readers throw and std::bad_alloc. */
DecayTrack decayTrack (const SignalReader& dry, const SignalReader& room, int64_t lengthFrames, double sampleRate,
                       const std::atomic<bool>* cancel, const DecayTrackOptions& options);

/** The number of values a track of a signal of `lengthFrames` frames at `sampleRate` holds at most:
    one per started block of round(0.1 × rate) frames (0 for no frames). */
int64_t decayTrackBlockCount (int64_t lengthFrames, double sampleRate);

} // namespace rvb
