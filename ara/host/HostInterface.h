#pragma once

#include "ara/host/AraTypes.h"
#include "ara/host/PlaybackController.h"

namespace rev::ara
{

class PlaybackRegion;

/** The host's side of the ARA layer: what the plug-in may ask of the host. A host implements it and
    hands it to the plug-in's document controller when it makes one; it must outlive the controller.

    Threads: readAudioSamples on any thread, possibly several at once (the layer never calls it for a
    source whose sample access was withdrawn or that is being destroyed); the rest on the message
    thread. */
class HostInterface
{
public:
    virtual ~HostInterface() = default;

    /** Reads `frames` frames from `position` of the audio source the host knows as `source` into
        `channels` (one pointer per channel of the source, each with room for `frames` samples). The
        layer has checked the range against the source's sample count. False when the host cannot
        deliver the samples; the contents of `channels` are then undefined. */
    virtual bool readAudioSamples (HostRef source, std::int64_t position, int frames,
                                   float* const* channels) noexcept = 0;

    /** The plug-in tells the host that the content of a playback region changed. */
    virtual void notifyPlaybackRegionContentChanged (HostRef region, ContentUpdateScopes scopes) = 0;

    /** The host's transport controls; null when the host offers none. */
    virtual PlaybackController* getPlaybackController() { return nullptr; }
};

} // namespace rev::ara
