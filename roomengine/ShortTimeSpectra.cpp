/*
 * Turns a response into overlapping windowed spectra and back. analyse sets the frame layout,
 * sizes the storage through resizeFrames and transforms each frame; a caller may then change
 * frames or their number before synthesise transforms them back, windows them a second time and
 * adds them up. Both directions must use the same window, hop and frame position for the round
 * trip to restore the samples.
 */
#include "roomengine/ShortTimeSpectra.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{

// Dividing by size rather than size - 1 makes the squares of copies a quarter frame apart add up
// to a constant: for size 4 the window is 0, 0.5, 1, 0.5 and the squares sum to 1.5.
std::vector<float> periodicHann (int size)
{
    std::vector<float> w ((size_t) size);
    for (int k = 0; k < size; ++k)
        w[(size_t) k] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / size));
    return w;
}

// 2048 gives 11. The size must be a power of two, or the transform would be longer than the frame.
int orderOf (int fftSize)
{
    int order = 0;
    while ((1 << order) < fftSize)
        ++order;
    return order;
}

} // namespace

int ShortTimeSpectra::fftSizeFor (double sampleRate) noexcept
{
    // Doubling the size keeps the frame near 43 ms at both 48 and 96 kHz.
    return sampleRate <= 70000.0 ? 2048 : 4096;
}

ShortTimeSpectra ShortTimeSpectra::analyse (const juce::AudioBuffer<float>& buffer, int fftSize)
{
    ShortTimeSpectra s;
    s.fftSize = fftSize;
    s.hop = fftSize / 4;
    s.bins = fftSize / 2 + 1;
    const int64_t n = buffer.getNumSamples();
    // The extra fftSize lets the last samples have all four of their frames: 48000 samples at size
    // 2048 give 98 frames.
    s.resizeFrames ((n + fftSize) / s.hop + 1);

    const bool silent = buffer.getNumChannels() == 0 || buffer.hasBeenCleared();
    if (silent)
        return s;

    const juce::dsp::FFT fft (orderOf (fftSize));
    const auto window = periodicHann (fftSize);
    std::vector<float> work (2 * (size_t) fftSize);
    const int sourceChannels[] = { 0, std::min (2, buffer.getNumChannels()) - 1 };
    for (int c = 0; c < 2; ++c)
    {
        const float* in = buffer.getReadPointer (sourceChannels[c]);
        for (int64_t f = 0; f < s.frames; ++f)
        {
            // Negative for the first two frames, -1024 and -512 at size 2048; kFrom then skips the
            // part before the buffer, which stays zero.
            const int64_t first = f * s.hop - fftSize / 2;
            // The transform works in place, so the previous frame's spectrum has to be wiped
            // first.
            std::fill (work.begin(), work.end(), 0.0f);
            const int64_t kFrom = std::max<int64_t> (0, -first);
            const int64_t kTo = std::min<int64_t> (fftSize, n - first);
            for (int64_t k = kFrom; k < kTo; ++k)
                work[(size_t) k] = in[first + k] * window[(size_t) k];
            fft.performRealOnlyForwardTransform (work.data(), true);
            auto* out = s.frame (c, f);
            for (int b = 0; b < s.bins; ++b)
                out[b] = { work[2 * (size_t) b], work[2 * (size_t) b + 1] };
        }
    }
    return s;
}

juce::AudioBuffer<float> ShortTimeSpectra::synthesise() const
{
    const int64_t length = std::max<int64_t> (1, fftSize / 2 + (frames - 1) * hop);
    juce::AudioBuffer<float> out (2, static_cast<int> (length));
    out.clear();

    const juce::dsp::FFT fft (orderOf (fftSize));
    const auto window = periodicHann (fftSize);
    std::vector<float> work (2 * (size_t) fftSize);
    for (int c = 0; c < 2; ++c)
    {
        float* o = out.getWritePointer (c);
        for (int64_t f = 0; f < frames; ++f)
        {
            const auto* in = frame (c, f);
            std::fill (work.begin(), work.end(), 0.0f);
            for (int b = 0; b < bins; ++b)
            {
                work[2 * (size_t) b] = in[b].real();
                work[2 * (size_t) b + 1] = in[b].imag();
            }
            fft.performRealOnlyInverseTransform (work.data());
            const int64_t first = f * hop - fftSize / 2;
            const int64_t kFrom = std::max<int64_t> (0, -first);
            const int64_t kTo = std::min<int64_t> (fftSize, length - first);
            for (int64_t k = kFrom; k < kTo; ++k)
                o[first + k] += work[(size_t) k] * window[(size_t) k] * 0.6666667f;
        }
        // The squared windows of four overlapping frames sum to 1.5, which the factor 2/3 undoes; the
        // first hop samples lack the frame before frame 0 (its window reaches them from its last
        // quarter), so they get the share that is missing instead of coming out up to 1.6 dB low.
        for (int64_t j = 0; j < std::min<int64_t> (hop, length); ++j)
        {
            // At j = 0 the window is 0.5, so the factor is 1.5 / 1.25 = 1.2; it falls towards 1.5
            // / 0.5 = 3 as the missing window rises to 1.
            const float missing = window[(size_t) (j + 3 * fftSize / 4)];
            o[j] *= 1.5f / (1.5f - missing * missing);
        }
    }
    return out;
}

// Frames lie one after another, so existing ones keep their content and the change happens at the
// end. bins must be set before, and pointers from frame may become invalid.
void ShortTimeSpectra::resizeFrames (int64_t count)
{
    frames = count;
    for (auto& c : channels)
        c.resize ((size_t) (count * bins));
}

} // namespace rev
