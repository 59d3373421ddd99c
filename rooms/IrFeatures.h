#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace rev
{

/** The feature vector of an impulse response: 90 values that describe how it decays, how its energy
    spreads over time, frequency and the two channels, and how dense its echoes are. The factory
    rooms carry vectors of the same layout, so imported and factory rooms compare with each other.

    | position | meaning                                                                        |
    |----------|--------------------------------------------------------------------------------|
    | 0        | version, 1                                                                     |
    | 1-7      | decay time (s, at most 60) of the octave bands at 125 Hz ... 8 kHz             |
    | 8        | early decay time, mean of the 500 Hz and 1 kHz bands (s)                       |
    | 9, 10    | clarity over the first 50 and 80 ms (dB, -30 to 40)                            |
    | 11       | centre time (s)                                                                |
    | 12-36    | third-octave levels from 63 Hz over the first 80 ms (dB relative to their mean)|
    | 37-61    | the same from 80 ms to the decay's end                                         |
    | 62, 63   | cross-correlation of the channels over the first 80 ms and from 80 ms to 1 s   |
    | 64-67    | echo density at 10, 20, 40 and 80 ms (0 to 1.5)                                |
    | 68       | mixing time (s, 0.01 to 0.3)                                                   |
    | 69-88    | energy profile at 20 times from 5 ms to 5 s (dB relative to its largest, >= -80)|
    | 89       | pre-delay of the stereo mix (ms)                                               |

    Times in positions 1-88 count from the onset of the stereo mix (the first sample above 5% of its
    peak); at most 20 s after it are analysed. Positions a step cannot measure keep their defaults:
    0, except 1 at positions 0, 62 and 63.

    Every function here is pure and works in double precision; any thread. They allocate. */
namespace irfeatures
{
constexpr int size = 90;
constexpr int bandCount = 25;          // third-octave bands from 63 Hz
constexpr int predelayPosition = 89;
} // namespace irfeatures

/** The vector for a buffer of one or two channels (one counts as two identical ones) at `rate` Hz.
    An empty buffer or a rate of 0 or less gives the defaults; fewer than 16 samples from the onset
    give the defaults with the pre-delay set. */
std::vector<float> irFeatures (const juce::AudioBuffer<float>& samples, double rate);

/** The unnormalised forward real FFT of `signal` zero-padded to `size` values (it holds at most that many):
    size/2 + 1 bins. */
std::vector<std::complex<double>> realSpectrum (std::span<const double> signal, int32_t size);

/** The first `length` samples (fewer than `size`) of the band around `centreHz` of a spectrum that
    realSpectrum made with `size`: each bin is weighted by cos^2 of half pi times its distance from
    the centre in octaves, 0 from one octave away, then transformed back and scaled by 1/size. */
std::vector<double> octaveBandSignal (std::span<const std::complex<double>> spectrum, int32_t size, int64_t length,
                                      double rate, double centreHz);

/** The sample at which a decay sinks into its noise floor: the end of the first 5-ms block, from the
    loudest one on, where the mean level of three blocks falls within 5 dB of the floor (the mean
    power of the last tenth of the blocks, at least two). The signal's length when it has fewer than
    20 blocks, when its peak stands less than 20 dB above the floor, or when it never gets there. */
int64_t decayEndSample (std::span<const double> signal, double rate);

/** The 25 levels (dB) of the third-octave bands from 63 Hz of x[from, to), each the mean power of
    its bins, less the mean over the bands measured. The stretch is padded with zeros to a power of
    two of at least 64; a band above the Nyquist frequency copies the band below it and does not
    count in the mean; a band narrower than a bin takes the bin nearest its centre. */
std::array<double, irfeatures::bandCount> thirdOctaveLevels (std::span<const double> x, int64_t from, int64_t to, double rate);

} // namespace rev
