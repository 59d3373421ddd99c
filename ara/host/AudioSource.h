#pragma once

#include "ara/host/AraTypes.h"

#include <memory>
#include <vector>

namespace rev::ara
{

class AudioModification;
class Document;
class DocumentController;
class SampleAccess;

/** One piece of audio that the host shares with the plug-in: its name (the host may give none), its
    persistent id, its sample count, rate and channel count, whether the host grants sample access,
    and its audio modifications in the order they were made. The document owns it; the plug-in may
    derive its own kind through the document controller's factory.

    Message thread. Read the samples through a HostAudioReader. */
class AudioSource
{
public:
    AudioSource (Document& document, HostRef hostRef, const AudioSourceProperties& properties);
    virtual ~AudioSource();

    AudioSource (const AudioSource&) = delete;
    AudioSource& operator= (const AudioSource&) = delete;

    Document& getDocument() const noexcept { return document; }
    HostRef getHostRef() const noexcept { return hostRef; }

    const std::optional<juce::String>& getName() const noexcept { return properties.name; }
    const juce::String& getPersistentId() const noexcept { return properties.persistentId; }
    std::int64_t getSampleCount() const noexcept { return properties.sampleCount; }
    double getSampleRate() const noexcept { return properties.sampleRate; }
    int getChannelCount() const noexcept { return properties.channelCount; }
    const AudioSourceProperties& getProperties() const noexcept { return properties; }

    bool isSampleAccessEnabled() const noexcept { return sampleAccess != nullptr; }

    const std::vector<std::unique_ptr<AudioModification>>& getAudioModifications() const noexcept { return modifications; }

    /** The current grant (null without access); readers share it. */
    std::shared_ptr<const SampleAccess> currentSampleAccess() const { return sampleAccess; }

private:
    friend class DocumentController;

    Document& document;
    HostRef hostRef;
    AudioSourceProperties properties;
    std::shared_ptr<SampleAccess> sampleAccess;
    std::vector<std::unique_ptr<AudioModification>> modifications;
};

} // namespace rev::ara
