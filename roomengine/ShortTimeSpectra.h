#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace rev
{

/** The short-time spectra of a two-channel response, as the decay reshaping works on them: frames
    of `fftSize` samples under a periodic Hann window, a hop of fftSize / 4, frame f centred on
    sample f x hop, and bins 0 .. fftSize / 2 of each frame. Everything is held in memory (about 16 MB
    per minute of a 48 kHz response), so it belongs on a background thread; every call may allocate.
    One object serves one thread at a time. */
struct ShortTimeSpectra
{
    /** 2048 up to 70 kHz, 4096 above. */
    static int fftSizeFor (double sampleRate) noexcept;

    /** Frames (n + fftSize) / hop + 1 of the buffer's channel 0 and of its second channel (its first
        again for a mono buffer); a buffer without channels, or one marked clear, reads as silence. */
    static ShortTimeSpectra analyse (const juce::AudioBuffer<float>& buffer, int fftSize);

    /** Overlap-add of every frame into fftSize / 2 + (frames - 1) x hop samples (at least 1). Without
        changes to the frames this gives back the analysed samples; the first hop samples, which lack
        the frame before frame 0, are scaled by the window sum that is present. */
    juce::AudioBuffer<float> synthesise() const;

    /** Changes the frame count; new frames are silent. */
    void resizeFrames (int64_t count);

    std::complex<float>* frame (int channel, int64_t f) noexcept { return channels[(size_t) channel].data() + f * bins; }
    const std::complex<float>* frame (int channel, int64_t f) const noexcept { return channels[(size_t) channel].data() + f * bins; }

    int fftSize = 2048;
    int hop = 512;
    int bins = 1025;
    int64_t frames = 0;
    std::array<std::vector<std::complex<float>>, 2> channels; // frames x bins each
};

} // namespace rev
