#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rev
{

/** The last stage of every block the processor outputs: non-finite samples of the stereo pair become
    silence and, with the limiter on, the pair goes through a look-ahead peak limiter whose ceiling
    lies just below full scale. The pair is delayed by `lookAhead()` samples whether or not the limiter
    is on, and any further channels by the same amount (unlimited), so the latency the processor
    reports never changes with the limiter switch.

    prepare allocates (message thread, while no block runs); reset and process never allocate and run
    on the audio thread. `gain` is the limiter gain for the views' light: it falls at once and rises
    slowly. */
class OutputStage
{
public:
    static constexpr int ringSize = 1024;
    static constexpr float ceiling = 0.993807f; // -0.054 dBFS

    /** Sizes the stage for `rate` (clamped to 1 kHz .. 1 MHz) and `channels` channels. */
    void prepare (double rate, int channels);

    /** The state of prepare at the prepared rate; resizes nothing. */
    void reset() noexcept;

    /** In place over every channel of `buffer`. */
    void process (juce::AudioBuffer<float>& buffer, bool limiterOn) noexcept;

    /** Samples by which every channel comes out late: windowLength / 2 + 1 (0 before prepare). */
    int lookAhead() const noexcept { return windowLength > 0 ? windowLength / 2 + 1 : 0; }

    float sampleRate = 44100.0f;
    std::array<float, ringSize> envelopeHistory {};
    std::array<float, ringSize> delayLeft {};
    std::array<float, ringSize> delayRight {};
    std::array<float, ringSize> window {};
    std::int32_t writeIndex = ringSize - 1;
    std::int32_t windowLength = 0;   // 0 until prepared
    float gain = 1.0f;
    float envelope = 0.0f;
    float envelopeRelease = 0.0f;
    float gainRelease = 0.0f;
    std::vector<float> extraDelay;
    std::int32_t extraChannels = 0;
    std::int32_t extraPos = 0;
    std::int32_t extraLength = 1;

private:
    void resetPair() noexcept;
    void limitSample (float& left, float& right) noexcept;
    void delaySample (float& left, float& right) noexcept;
    void delayExtraChannels (juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept;
};

} // namespace rev
