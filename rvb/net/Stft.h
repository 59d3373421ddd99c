#pragma once

#include "rvb/signal/RealFft.h"

#include <complex>
#include <vector>

namespace rvb
{

/** The short-time spectrum framing of one network: a 2048-point periodic Hann window with a hop of
    512, its square for the overlap-add envelope, the real FFT plan, and work buffers that grow to
    the largest window and are reused. One network object, one thread. */
struct Stft
{
    static constexpr int nFft = 2048;
    static constexpr int hop = 512;
    static constexpr int bins = nFft / 2 + 1;

    /** Makes the window and its square, forgets the cached envelope and plans the FFT. */
    void prepare();

    std::vector<float> window;         // 0.5 - 0.5 cos(2 pi j / 2048), computed in double
    std::vector<float> windowSquared;  // window[j] * window[j], in float
    int cachedFrames = -1;             // frame count the envelope was last built for
    RealFft fft;

    // Work buffers, sized on use.
    std::vector<float> padded;
    std::vector<float> frame;
    std::vector<std::complex<float>> frameBins;
    std::vector<float> overlapSum;
    std::vector<float> envelope;
};

} // namespace rvb
