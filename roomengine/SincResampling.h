#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace rev
{

/** The two channels of `buffer` resampled by `ratio` (output samples per input sample, above 0) with
    a Blackman-windowed sinc read from a table of 512 points per input sample: max(1, ceil(n x ratio))
    samples, the cutoff at 0.96 x min(ratio, 1) of the input's Nyquist frequency, ceil(16 / min(ratio,
    1)) input samples either side of each output sample. Allocates; for background threads. */
juce::AudioBuffer<float> resampleBySinc (const juce::AudioBuffer<float>& buffer, double ratio);

} // namespace rev
