#pragma once

#include "ara/host/AraTypes.h"

#include <memory>
#include <vector>

namespace rev::ara
{

class AudioSource;
class PlaybackRegion;

/** One edit of an audio source, with its persistent id and the playback regions that play it. Its
    audio source owns it; the plug-in may derive its own kind through the factory. Message thread. */
class AudioModification
{
public:
    AudioModification (AudioSource& source, HostRef hostRef, const AudioModificationProperties& properties);
    virtual ~AudioModification();

    AudioModification (const AudioModification&) = delete;
    AudioModification& operator= (const AudioModification&) = delete;

    AudioSource& getAudioSource() const noexcept { return source; }
    HostRef getHostRef() const noexcept { return hostRef; }
    const std::optional<juce::String>& getName() const noexcept { return properties.name; }
    const juce::String& getPersistentId() const noexcept { return properties.persistentId; }

    const std::vector<std::unique_ptr<PlaybackRegion>>& getPlaybackRegions() const noexcept { return regions; }

private:
    friend class DocumentController;

    AudioSource& source;
    HostRef hostRef;
    AudioModificationProperties properties;
    std::vector<std::unique_ptr<PlaybackRegion>> regions;
};

} // namespace rev::ara
