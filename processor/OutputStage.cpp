#include "processor/OutputStage.h"

#include <algorithm>
#include <cmath>

namespace rev
{

namespace
{
constexpr int ringMask = OutputStage::ringSize - 1;

// The release rates: after these many seconds a value has covered 89.1 % of a step.
constexpr double envelopeReleaseSeconds = 0.05;
constexpr double gainReleaseSeconds = 0.6;
constexpr double releaseResidue = 0.109;

float releaseCoefficient (float rate, double seconds)
{
    return static_cast<float> (1.0 - std::pow (releaseResidue, 1.0 / (seconds * rate)));
}

/** Infinite or NaN samples become 0. */
void scrub (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
            x[i] = 0.0f;
}
} // namespace

void OutputStage::prepare (double rate, int channels)
{
    sampleRate = static_cast<float> (std::clamp (rate, 1000.0, 1000000.0));
    resetPair();
    extraLength = windowLength / 2 + 1;
    extraChannels = std::max (channels, 2) - 2;
    extraDelay.assign (static_cast<size_t> (extraChannels * extraLength), 0.0f);
    extraPos = 0;
}

void OutputStage::reset() noexcept
{
    resetPair();
    std::fill (extraDelay.begin(), extraDelay.end(), 0.0f);
    extraPos = 0;
}

void OutputStage::resetPair() noexcept
{
    envelopeHistory.fill (0.0f);
    delayLeft.fill (0.0f);
    delayRight.fill (0.0f);
    gain = 1.0f;
    envelope = 0.0f;

    const auto truncated = static_cast<std::int32_t> (0.001 * sampleRate);
    windowLength = truncated | 1;
    writeIndex = ringSize - 1;
    const int half = truncated / 2;
    window.fill (0.0f);
    for (int i = 0; i < windowLength; ++i)
        window[static_cast<size_t> (i)] = static_cast<float> (
            std::pow (0.5 + 0.5 * std::cos ((i - half) * 6.283 / windowLength), 0.7071));

    envelopeRelease = releaseCoefficient (sampleRate, envelopeReleaseSeconds);
    gainRelease = releaseCoefficient (sampleRate, gainReleaseSeconds);
}

void OutputStage::process (juce::AudioBuffer<float>& buffer, bool limiterOn) noexcept
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (channels <= 0 || n <= 0)
        return;
    const juce::ScopedNoDenormals noDenormals;
    buffer.setNotClear();

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (channels >= 2 ? 1 : 0);
    scrub (left, n);
    if (right != left)
        scrub (right, n);

    for (int i = 0; i < n; ++i)
    {
        // A mono buffer runs as both sides of the pair; its side R is the same sample.
        float l = left[i], r = right[i];
        if (limiterOn)
            limitSample (l, r);
        else
            delaySample (l, r);
        left[i] = l;
        right[i] = r;
        writeIndex = (writeIndex + 1) & ringMask;
    }

    delayExtraChannels (buffer, channels, n);
}

void OutputStage::limitSample (float& left, float& right) noexcept
{
    const int w = writeIndex;
    const float peak = std::max (std::abs (left), std::abs (right));
    envelope = peak > envelope ? peak : envelope + (peak - envelope) * envelopeRelease;
    delayLeft[static_cast<size_t> (w)] = left;
    delayRight[static_cast<size_t> (w)] = right;
    envelopeHistory[static_cast<size_t> (w)] = envelope;

    // Every peak of the last windowLength samples, weighted by the window: the gain starts to fall
    // half a window before a peak leaves the delay and recovers along the window after it.
    float held = envelope;
    for (int v = 0; v < windowLength; ++v)
        held = std::max (held, window[static_cast<size_t> (v)] * envelopeHistory[static_cast<size_t> ((w - v) & ringMask)]);

    const auto out = static_cast<size_t> ((w - windowLength / 2 - 1) & ringMask);
    const float target = held > ceiling ? ceiling / held : 1.0f;
    // The window weighs a peak below 1 by the time it leaves the delay (and the envelope has begun
    // to fall), so a lone peak would pass slightly above the ceiling: the gain never lets the sample
    // that leaves now exceed it.
    const float leaving = std::max (std::abs (delayLeft[out]), std::abs (delayRight[out]));
    const double applied = static_cast<double> (leaving) * target > ceiling ? static_cast<double> (ceiling) / leaving : target;
    const auto appliedGain = static_cast<float> (applied);
    gain = gain > appliedGain ? appliedGain : gain + (appliedGain - gain) * gainRelease;

    left = static_cast<float> (static_cast<double> (delayLeft[out]) * applied);
    right = static_cast<float> (static_cast<double> (delayRight[out]) * applied);
}

void OutputStage::delaySample (float& left, float& right) noexcept
{
    const int w = writeIndex;
    envelope = 1.0f;
    delayLeft[static_cast<size_t> (w)] = left;
    delayRight[static_cast<size_t> (w)] = right;
    envelopeHistory[static_cast<size_t> (w)] = 1.0f;
    const auto out = static_cast<size_t> ((w - windowLength / 2 - 1) & ringMask);
    left = delayLeft[out];
    right = delayRight[out];
    gain = 1.0f;
}

void OutputStage::delayExtraChannels (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    const int lines = std::min (channels - 2, extraChannels);
    for (int k = 0; k < lines; ++k)
    {
        float* x = buffer.getWritePointer (2 + k);
        float* line = extraDelay.data() + static_cast<size_t> (k * extraLength);
        int q = extraPos;
        for (int i = 0; i < n; ++i)
        {
            std::swap (x[i], line[q]);
            q = q + 1 == extraLength ? 0 : q + 1;
        }
    }
    extraPos = static_cast<std::int32_t> ((extraPos + static_cast<std::int64_t> (n)) % extraLength);
}

} // namespace rev
