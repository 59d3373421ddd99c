/*
 * Gates rendering on preparation and cuts oversized blocks into pieces for the virtual
 * renderBlock. prepareToPlay stores the block size and rate that processBlock relies on until
 * releaseResources.
 */
#include "ara/host/Renderer.h"

#include <algorithm>

namespace rev::ara
{

Renderer::Renderer (DocumentController& owner) : controller (owner)
{
}

Renderer::~Renderer() = default;

void Renderer::prepareToPlay (double rate, int blockSize, int channels, Precision, AlwaysNonRealtime)
{
    sampleRate = rate;
    // At least 1, because processBlock advances by this value and would never finish with 0.
    maximumBlockSize = std::max (1, blockSize);
    channelCount = channels;
    prepared = true;
    didPrepareToPlay();
}

void Renderer::releaseResources()
{
    if (! prepared)
        return;
    // Runs while isPrepared() is still true.
    willReleaseResources();
    prepared = false;
}

bool Renderer::processBlock (juce::AudioBuffer<float>& buffer, Realtime realtime,
                             const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (! prepared)
    {
        buffer.clear();
        return false;
    }
    const int total = buffer.getNumSamples();
    if (total <= maximumBlockSize)
        return renderBlock (buffer, realtime, position);

    bool rendered = true;
    auto piecePosition = position;
    const auto start = position.getTimeInSamples().orFallback (0);
    // With a maximum of 512, a block of 1200 becomes pieces of 512, 512 and 176 frames at offsets
    // 0, 512 and 1024.
    for (int offset = 0; offset < total; offset += maximumBlockSize)
    {
        const int frames = std::min (maximumBlockSize, total - offset);
        // Refers to the caller's channels; for up to 32 channels this allocates nothing.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, frames);
        piecePosition.setTimeInSamples (start + offset);
        // Without a usable rate the caller's time in seconds stays as it was.
        if (sampleRate > 0.0)
            piecePosition.setTimeInSeconds ((double) (start + offset) / sampleRate);
        // renderBlock stands left of && so that later pieces are still rendered after one has
        // failed.
        rendered = renderBlock (piece, realtime, piecePosition) && rendered;
    }
    return rendered;
}

bool Renderer::renderBlock (juce::AudioBuffer<float>& buffer, Realtime, const juce::AudioPlayHead::PositionInfo&) noexcept
{
    buffer.clear();
    return true;
}

} // namespace rev::ara
