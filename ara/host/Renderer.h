#pragma once

#include "ara/host/AraTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace rev::ara
{

class DocumentController;

/** What playback and editor renderers share: preparation for rendering and the block call.

    prepareToPlay and releaseResources run on the message thread while no block is being rendered;
    processBlock on the audio thread, where it never allocates, locks or throws. Blocks longer than
    the prepared size are rendered in pieces of at most that size, each at its own position. */
class Renderer
{
public:
    explicit Renderer (DocumentController& controller);
    virtual ~Renderer();

    Renderer (const Renderer&) = delete;
    Renderer& operator= (const Renderer&) = delete;

    DocumentController& getDocumentController() const noexcept { return controller; }

    void prepareToPlay (double sampleRate, int maximumBlockSize, int channelCount, Precision precision,
                        AlwaysNonRealtime alwaysNonRealtime);
    void releaseResources();

    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlockSize() const noexcept { return maximumBlockSize; }
    int getChannelCount() const noexcept { return channelCount; }

    /** Renders `buffer` at `position`. Without preparation the buffer is cleared and the result is
        false; otherwise the result of every piece's render, all true. */
    bool processBlock (juce::AudioBuffer<float>& buffer, Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& position) noexcept;

protected:
    virtual void didPrepareToPlay() {}
    virtual void willReleaseResources() {}
    /** One piece of at most getMaximumBlockSize() frames. The default renders silence. */
    virtual bool renderBlock (juce::AudioBuffer<float>& buffer, Realtime realtime,
                              const juce::AudioPlayHead::PositionInfo& position) noexcept;

private:
    DocumentController& controller;
    bool prepared = false;
    double sampleRate = 0.0;
    int maximumBlockSize = 0;
    int channelCount = 0;
};

} // namespace rev::ara
