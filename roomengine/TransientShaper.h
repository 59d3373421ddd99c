#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rev
{

/** Raises or lowers the attacks and the sustain of a part's dry signal before it reaches the new
    room. Four envelope followers run on a detector signal: the relative difference between a fast
    and a slower follower makes the attack term, that between the two others the sustain term, and
    both make one gain, G = a^3 u^3, applied to both channels. Attack and sustain are 0..1 with 0.5
    neutral (G = 1, the signal passes bit for bit); at 1 each term can reach 8 times. Above the centre
    the sustain also adds a presence boost of up to 4 dB at 4500 Hz (applyGain).

    Life cycle: construct, prepare (again on every change of block size or sample rate), then per
    stretch setParameters, process, applyGain. prepare allocates; setParameters, process, applyGain
    and resetPresence run on the audio thread (or the exporter's, or the transient view's message
    thread for its own instance) and never allocate, lock or throw. Follower state persists across a
    room engine's reset; only the presence filters are cleared then.

    prepare at a new sample rate recomputes only the coefficients whose times change, so a time that
    stays the same keeps the coefficient it had at the earlier rate; the radian step, the release
    growth and the slow release follow the new rate. */
class TransientShaper
{
public:
    TransientShaper();

    /** Sizes the buffers for stretches of blockSize samples (at least 1) and sets the neutral
        parameters and an identity presence filter. Allocates. */
    void prepare (int blockSize, double sampleRate);

    /** attack and sustain in 0..1, 0.5 neutral. */
    void setParameters (float attack, float sustain) noexcept;

    /** Writes the shaped signal of n samples to the outputs (which may be the inputs or the buffers
        outputLeft and outputRight); the detector drives the gain (both callers pass the left input).
        Stretches longer than the prepared block are shaped in pieces of the block. Before prepare
        the outputs get the inputs unchanged. */
    void process (const float* leftIn, const float* rightIn, const float* detector,
                  float* leftOut, float* rightOut, int n) noexcept;

    /** The presence boost for a sustain of 0..1, in place: (sustain - 0.5) * 8 dB at 4500 Hz above
        the centre; at or below it the filters run not at all, and their state is cleared once when
        the boost ends. */
    void applyGain (float* left, float* right, int n, float sustain) noexcept;

    /** Zeroes the presence filters' state and keeps their coefficients. */
    void resetPresence() noexcept;

    /** Buffers of the prepared block length that a caller may pass to process as outputs. */
    float* outputLeft() noexcept { return outLeft.data(); }
    float* outputRight() noexcept { return outRight.data(); }
    int bufferLength() const noexcept { return blockLength; }

private:
    struct Follower
    {
        float inputGain = 0;
        float peak = 0;
        float smoothed = 0;
        float smoothingTime = 0;
        float smoothing = 0;
        float releaseTime = 0;
        float release = 0;      // for the sustain follower: the running release, growing while it falls
        float slowRelease = 0;
        float omega = 0;        // 2 pi / sample rate
        float releaseGrowth = 0;
        float sampleRate = 0;
        float inverseRate = 0;
        uint32_t seed = 1;

        void setTimes (float smoothingSeconds, float smoothingFactor, float releaseSeconds) noexcept;
        void addSeedNoise() noexcept;
    };

    void shapePiece (const float* leftIn, const float* rightIn, const float* detector,
                     float* leftOut, float* rightOut, int n) noexcept;
    void runPeakFollower (Follower& f, const float* x, float* out, int n) noexcept;
    void runSustainFollower (Follower& f, const float* x, float* out, int n) noexcept;
    void designPresence (float linearGain) noexcept;

    static constexpr int followerCount = 4;
    std::array<Follower, followerCount> followers;
    std::array<std::vector<float>, followerCount> followerOut;
    int blockLength = 0;
    float attackAmount = 0;
    float sustainAmount = 0.5f;
    std::vector<float> outLeft, outRight;
    juce::dsp::IIR::Coefficients<float>::Ptr presence;
    juce::dsp::IIR::Filter<float> presenceLeft, presenceRight;
    double sampleRate = 48000.0;
    float lastPresenceGain = 0;
    bool presenceActive = false;
};

} // namespace rev
