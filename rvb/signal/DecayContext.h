#pragma once

#include "rvb/signal/RealFft.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace rvb
{

/** What estimateDecayTime needs beside the sums, fixed for one measurement: the sizes and rate, the
    FFT plan and the buffers that every estimate reuses. The caller makes one per measurement and
    may use `fft` for its own forward transforms between estimates. One thread at a time; the
    constructor allocates, estimates only lend the buffers. */
struct DecayContext
{
    struct Settings
    {
        int32_t windowLength = 0;  // samples of each frame's dry signal; the impulse response's length
        int32_t fftSize = 0;       // transform length, at least windowLength
        double sampleRate = 0;     // Hz
        // A short track: fewer frames to average, so a wider regulariser keeps weak bins from
        // adding noise, and the response is cut at its quietest 100 ms.
        bool shortMode = false;
        bool extrapolateTail = false;  // add the decay's energy hidden under the noise floor
    };

    /** Plans the FFT and sizes the buffers. Throws std::invalid_argument when windowLength is
        below 1 or above fftSize. A rate that is not positive gives estimates of 0. */
    explicit DecayContext (const Settings& s);

    Settings settings;
    RealFft fft;
    std::vector<std::complex<float>> transfer;  // one per bin: the transfer estimate
    std::vector<float> response;                // fftSize samples: its inverse transform
    std::vector<double> autoRunning;            // bins + 1: running sum of max(0, auto sum), short mode
};

} // namespace rvb
