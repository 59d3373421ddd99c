#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace rev
{

/** A small multi-channel sample-rate converter for the Live de-reverb: one windowed-sinc
    interpolator per channel, all driven alike so the channels stay aligned sample for sample. Input
    not yet consumed waits in `pending`; each call produces what the pending input allows while
    keeping margins of four input samples and one output sample. The interpolator delays the signal
    by 100 input samples.

    Used by the de-reverb thread only. `init` allocates; `process` allocates only when its input or
    output outgrows 262144 samples. */
class RtResampler
{
public:
    /** Forgets everything and makes `channelCount` fresh interpolators for `ratio` input samples
        per output sample. */
    void init (int channelCount, double newRatio);

    /** Appends `count` samples of each channel and writes what can be produced into the first
        channel-count buffers of `outputs` (grown as needed); returns how many samples each got. */
    int process (const float* const* inputs, int count, std::vector<std::vector<float>>& outputs);

    double ratio = 1.0;
    std::vector<std::unique_ptr<juce::WindowedSincInterpolator>> interpolators;
    std::vector<std::vector<float>> pending;
};

} // namespace rev
