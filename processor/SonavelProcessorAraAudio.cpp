#include "processor/SonavelProcessor.h"

#include "ara/host/EditorRenderer.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/PlaybackRenderer.h"

#include <algorithm>

namespace
{

using PositionInfo = juce::AudioPlayHead::PositionInfo;

/** `position` moved to host sample `samples`, with its time in seconds to match. */
PositionInfo movedTo (PositionInfo position, std::int64_t samples, double rate) noexcept
{
    position.setTimeInSamples (samples);
    position.setTimeInSeconds (static_cast<double> (samples) / std::max (rate, 1.0));
    return position;
}

} // namespace

PositionInfo SonavelProcessor::notedAraBlock() noexcept
{
    const auto now = juce::Time::getMillisecondCounter();
    lastRenderMs.store (now != 0 ? now : 1u);

    auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<PositionInfo>();
    if (! position.hasValue())
        return {};
    // The piece of a block longer than prepared starts this far into the host's block.
    const auto start = position->getTimeInSamples();
    const auto piece = pieceOffset > 0 && start.hasValue() ? movedTo (*position, *start + pieceOffset, sampleRate) : *position;
    isPlaying.store (piece.getIsPlaying());
    hostSeconds.store (piece.getTimeInSeconds().orFallback (0.0));
    stampHostReport();
    return piece;
}

void SonavelProcessor::playAra (juce::AudioBuffer<float>& buffer, const PositionInfo& position) noexcept
{
    if (! aaxRenderer)
    {
        renderWithRenderers (buffer, position);
        return;
    }

    // Render ahead by the output stage's delay, so that the delay is not latency the host must make
    // up for: the block's audio is rendered a samples later on the timeline and comes out of the
    // stage a samples late, in place.
    const int h = outputStage.windowLength / 2;
    const int a = h + 1;
    const std::int64_t x = position.getTimeInSamples().orFallback (0);
    if (x != expectedHostPosition && h < aheadBuffer.getNumSamples())
    {
        // After a jump the stage still holds audio of the old place: fill its delay with the audio
        // from x on instead.
        outputStage.reset();
        const int channels = std::min (aheadBuffer.getNumChannels(), buffer.getNumChannels());
        juce::AudioBuffer<float> preroll (aheadBuffer.getArrayOfWritePointers(), channels, 0, a);
        preroll.clear();
        renderWithRenderers (preroll, movedTo (position, x, sampleRate));
        outputStage.process (preroll, limiterOn());
    }
    expectedHostPosition = x + buffer.getNumSamples();
    renderWithRenderers (buffer, movedTo (position, x + a, sampleRate));
}

void SonavelProcessor::renderWithRenderers (juce::AudioBuffer<float>& buffer, const PositionInfo& position) noexcept
{
    const auto realtime = isNonRealtime() ? rev::ara::Realtime::no : rev::ara::Realtime::yes;
    if (auto* playback = getPlaybackRenderer())
        playback->processBlock (buffer, realtime, position);
    if (auto* editor = getEditorRenderer())
        editor->processBlock (buffer, realtime, position);
}

void SonavelProcessor::sizeAheadBuffer()
{
    const int total = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    const int channels = total >= 3 ? total : 2;
    const int length = outputStage.windowLength / 2 + 9;
    if (aheadBuffer.getNumChannels() != channels || aheadBuffer.getNumSamples() != length)
        aheadBuffer.setSize (channels, length);
}

void SonavelProcessor::prepareRenderers()
{
    const auto precision = getProcessingPrecision() == doublePrecision ? rev::ara::Precision::doubleFloat
                                                                       : rev::ara::Precision::singleFloat;
    const int channels = getMainBusNumOutputChannels();
    for (rev::ara::Renderer* renderer : { static_cast<rev::ara::Renderer*> (getPlaybackRenderer()),
                                          static_cast<rev::ara::Renderer*> (getEditorRenderer()) })
        if (renderer != nullptr)
            renderer->prepareToPlay (sampleRate, blockSize, channels, precision, rev::ara::AlwaysNonRealtime::no);
}

void SonavelProcessor::releaseRenderers()
{
    for (rev::ara::Renderer* renderer : { static_cast<rev::ara::Renderer*> (getPlaybackRenderer()),
                                          static_cast<rev::ara::Renderer*> (getEditorRenderer()) })
        if (renderer != nullptr)
            renderer->releaseResources();
}

double SonavelProcessor::boundTailSeconds() const
{
    const auto* playback = getPlaybackRenderer();
    if (playback == nullptr)
        return 0.0;
    double tail = 0.0;
    for (const auto* region : playback->getPlaybackRegions())
        tail = std::max (tail, region->getHeadAndTail().tailSeconds);
    return tail;
}
