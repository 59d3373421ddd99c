#pragma once

#include "session/StemSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

namespace rev
{

/** The powers of an impulse response in the 30 third-octave bands from 25 Hz that a part's measured
    room spectrum uses. */
using IrBandPowers = std::array<float, 30>;

/** The band powers of an impulse response: each channel (the first one twice when there is one)
    scaled to a total energy of 0.25, zero-padded to the next power of two from 2^8 to 2^22 samples
    (longer responses are cut there), its power spectrum halved and summed over the channels, then
    the mean over the bins of each band (0.25 for a band that holds no bin). Nothing for fewer than 16
    samples per channel or a rate that is not above 0. Any thread; allocates. */
std::optional<IrBandPowers> irBandPowers (const juce::AudioBuffer<float>& samples, double sampleRate);

/** The level in dB of band powers as heard through a part's recorded room: their mean weighted by
    the room's band levels, 10·log10 of it (at least −120 dB); 0 when the room was not measured or
    its weights do not add up to more than 0. */
float levelThroughRoom (const IrBandPowers& bands, const StemSource::RoomInfo& room);

/** The mix percentage (0..100) that makes a new room of level `irDb` as loud as a recorded room of
    `roomDb`: 50 at equal levels, 50·10^(d/20) for d = roomDb − irDb ≤ 0, 100 − 50·10^(−d/20) above. */
float levelPercent (float roomDb, float irDb);

} // namespace rev
