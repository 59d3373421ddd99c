// What the audio path publishes for the views beside the transport: the input peak, the analyser's
// last write and the time of the host position report.

#include "processor/SonavelProcessor.h"

#include <algorithm>

namespace
{
/** The framework's millisecond counter, never 0 (0 stands for "never"). */
std::uint32_t stampNow() noexcept
{
    const auto now = juce::Time::getMillisecondCounter();
    return now != 0 ? now : 1u;
}
} // namespace

void SonavelProcessor::meterInput (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = std::min ({ getTotalNumInputChannels(), buffer.getNumChannels(), 2 });
    const int n = buffer.getNumSamples();
    if (channels <= 0 || n <= 0 || buffer.hasBeenCleared())
        return;
    float peak = 0.0f;
    for (int channel = 0; channel < channels; ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, 0, n));
    float seen = inputPeak.load (std::memory_order_relaxed);
    while (peak > seen && ! inputPeak.compare_exchange_weak (seen, peak, std::memory_order_relaxed))
    {
    }
}

void SonavelProcessor::stampAnalyser() noexcept
{
    const auto count = roomEngine.analyserWriteIndex();
    if (count == analyserCountSeen)
        return;
    analyserCountSeen = count;
    analyserWriteMs.store (stampNow(), std::memory_order_release);
}

void SonavelProcessor::stampHostReport() noexcept
{
    hostReportMs.store (stampNow(), std::memory_order_release);
}
