/*
 * Turns a signal into overlapping windowed spectra and rebuilds a signal from such spectra. The
 * forward path mirrors the signal into `padded`, multiplies each frame by the window and
 * transforms it. The inverse path transforms each frame back, applies the window a second time,
 * adds it into `sum` and divides by the summed squared windows. Both use `frame` and `frameBins`,
 * which only prepare() sizes, so it must run again whenever nFft or bins change.
 */
#include "rvb/net/Stft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace rvb
{

Stft::Stft()
{
    prepare();
}

void Stft::prepare()
{
    window.resize (static_cast<size_t> (nFft));
    windowSquared.resize (window.size());
    for (int32_t j = 0; j < nFft; ++j)
    {
        const auto w = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / nFft));
        window[static_cast<size_t> (j)] = w;
        windowSquared[static_cast<size_t> (j)] = w * w;
    }
    frame.resize (window.size());
    frameBins.resize (static_cast<size_t> (bins));
    cachedFrames = -1;
    fft.reset (nFft);
}

void Stft::forward (const float* x, int64_t n, std::complex<float>* out)
{
    const int64_t half = nFft / 2;
    // The mirror reads up to x[1024] on the left and down to x[n - 1025] on the right, so 1025
    // samples are the fewest that stay in bounds.
    if (n <= half)
        throw std::runtime_error ("R625");

    // Mirror without repeating the edge sample, as a reflection about samples 0 and n - 1.
    padded.resize (static_cast<size_t> (n + nFft));
    for (int64_t k = 0; k < half; ++k)
        padded[static_cast<size_t> (k)] = x[half - k];
    std::copy (x, x + n, padded.begin() + half);
    for (int64_t k = 0; k < half; ++k)
        padded[static_cast<size_t> (half + n + k)] = x[n - 2 - k];

    const int64_t frames = framesFor (n);
    for (int64_t t = 0; t < frames; ++t)
    {
        const float* p = padded.data() + hop * t;
        for (int32_t j = 0; j < nFft; ++j)
            frame[static_cast<size_t> (j)] = p[j] * window[static_cast<size_t> (j)];
        fft.forward (frame.data(), frameBins.data());
        for (int32_t k = 0; k < bins; ++k)
            out[k * frames + t] = frameBins[static_cast<size_t> (k)];
    }
}

void Stft::inverse (const std::complex<float>* spectrum, int64_t frames, float* out)
{
    const auto length = static_cast<size_t> (hop * (frames - 1) + nFft);
    sum.assign (length, 0.0f);
    // The envelope depends on the window, the hop and the frame count, but not on the spectrum, so
    // one count can reuse it.
    if (frames != cachedFrames)
    {
        envelope.assign (length, 0.0f);
        for (int64_t t = 0; t < frames; ++t)
            for (int32_t j = 0; j < nFft; ++j)
                envelope[static_cast<size_t> (hop * t + j)] += windowSquared[static_cast<size_t> (j)];
        cachedFrames = frames;
    }

    const float factor = 1.0f / static_cast<float> (nFft);
    for (int64_t t = 0; t < frames; ++t)
    {
        for (int32_t k = 0; k < bins; ++k)
            frameBins[static_cast<size_t> (k)] = spectrum[k * frames + t];
        fft.inverse (frameBins.data(), frame.data(), factor);
        float* s = sum.data() + hop * t;
        for (int32_t j = 0; j < nFft; ++j)
            s[j] += frame[static_cast<size_t> (j)] * window[static_cast<size_t> (j)];
    }

    const int64_t half = nFft / 2;
    const int64_t samples = hop * (frames - 1);
    for (int64_t k = 0; k < samples; ++k)
    {
        // Adding `half` skips the mirrored lead-in. Where four frames overlap e is about 1.5;
        // towards the ends fewer do, hence a division per sample.
        const float e = envelope[static_cast<size_t> (k + half)];
        out[k] = e != 0.0f ? sum[static_cast<size_t> (k + half)] / e : 0.0f;
    }
}

} // namespace rvb
