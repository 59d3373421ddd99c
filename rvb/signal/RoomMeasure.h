#pragma once

#include "rvb/signal/Stereo.h"

#include <cstdint>
#include <vector>

namespace rvb
{

/** What measureRoom found out about the room lifted out of one part. A plain value. */
struct RoomMeasure
{
    double t60 = 0;                // decay time in seconds; 0 when none was measured
    double roomDb = -120;          // room over dry K-weighted power in dB; -120 for a silent dry signal.
                                   // It has no lower clamp, but is always finite.
    std::vector<double> spectrum;  // 30 third-octave levels of the dry signal in dB against its total,
                                   // each within [-120, 0]
};

/** Measures the room from a part's dry signal and its room signal (the part minus the dry signal):
    the room level from the K-weighted powers of the whole buffers; the band spectrum and the decay
    time from up to 40 frames of the common length (the loudest by dry energy), through the dry-to-room
    transfer function, its impulse response and estimateDecayTime.

    Samples that are not finite count as silence, so every member is finite whatever the input.
    Changes neither buffer. Each call owns its FFT plan and buffers (about 10 MB for a long part), so
    several calls may run at once on different threads. Throws only std::bad_alloc. */
RoomMeasure measureRoom (const Stereo& dry, const Stereo& room, double sampleRateHz);

/** The frames measureRoom analyses for a common length of `frames` samples. */
struct RoomFrames
{
    int64_t length = 0;            // dry samples per frame (the FFT is twice as long); 0: no frame
    std::vector<int64_t> offsets;  // frame starts, ascending
};

/** Under 16385 frames: none. Under 524288: frames of 65536 at 0 and every multiple of 16384 that
    leaves more than 16384 frames behind it (the last ones may run past the end). From 524288 on:
    frames of 131072 at every multiple of 131072 whose FFT of 262144 lies wholly inside. */
RoomFrames roomFrames (int64_t frames);

/** The offsets whose frames hold the most dry energy (both channels, the first `length` samples of
    each frame), at most 40, loudest first. When 40 or fewer are given they all stay, in their own
    order. Frames of equal energy are ranked by their offset, the earlier first, so that which frame
    enters at the 40th place never depends on the sorting algorithm. */
std::vector<int64_t> loudestFrames (const Stereo& dry, const std::vector<int64_t>& offsets, int64_t length);

/** The third-octave band (0..29, centres 25 x 2^(b/3) Hz, edges a sixth of an octave each side, the
    lower edge inside) that holds `frequencyHz`, or -1 when none does. */
int thirdOctaveBand (double frequencyHz);

inline constexpr int roomBandCount = 30;

} // namespace rvb
