#pragma once

#include "rvb/signal/RealFft.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace rvb
{

/** The network's short-time spectra: FFT size 2048, hop 512, 1025 bins, periodic Hann window.

    A channel of n samples (n > 1024) becomes T = n / 512 + 1 frames. Frames are centred: the signal
    is mirrored by 1024 samples on both sides (without repeating the edge sample), so frame t is
    centred on sample 512 t. Spectra are bin-major: bin k of frame t is element k T + t.

    One object per network: its work buffers are shared by every window, so one thread transforms
    one channel at a time. The buffers grow to the largest length used and are then reused; the
    overlap-add envelope is rebuilt only when the frame count changes. */
struct Stft
{
    /** Ready for use: prepare() has run. */
    Stft();

    /** Makes the window and its square, forgets the cached envelope and plans the FFT. */
    void prepare();

    /** Frames of a signal of `samples` samples. */
    static int64_t framesFor (int64_t samples) noexcept { return samples / 512 + 1; }

    /** Centred transform of `n` samples of `x` into `out`, which holds framesFor (n) x 1025 bins.
        Throws std::runtime_error "R625" when n is 1024 or less (the mirror needs 1025 samples). */
    void forward (const float* x, int64_t n, std::complex<float>* out);

    /** Inverse transform with overlap-add of a spectrum of `frames` frames (at least 1) into
        512 (frames - 1) samples of `out`. The imaginary parts of bins 0 and 1024 are ignored. */
    void inverse (const std::complex<float>* spectrum, int64_t frames, float* out);

    int32_t nFft = 2048;
    int32_t hop = 512;
    int32_t bins = 1025;
    std::vector<float> window;         // periodic Hann, computed in double
    std::vector<float> windowSquared;  // window[j] x window[j], in float
    int64_t cachedFrames = -1;         // frame count of `envelope`; -1 before the first inverse

    // work buffers
    std::vector<float> padded;                   // input + 2048 mirrored samples
    std::vector<float> frame;                    // nFft samples
    std::vector<std::complex<float>> frameBins;  // bins of one frame
    std::vector<float> sum;                      // overlap-add sum, hop (T - 1) + nFft
    std::vector<float> envelope;                 // summed squared windows, same length
    RealFft fft;
};

} // namespace rvb
