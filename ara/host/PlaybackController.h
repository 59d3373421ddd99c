#pragma once

namespace rev::ara
{

/** The host's transport, as far as the plug-in may steer it: it asks the host to start, to stop and
    to move its playhead, and the host decides whether and when it follows. Not every host offers
    one (HostInterface::getPlaybackController). Message thread. */
class PlaybackController
{
public:
    virtual ~PlaybackController() = default;

    virtual void requestStartPlayback() = 0;
    virtual void requestStopPlayback() = 0;
    /** `seconds` on the host's timeline. */
    virtual void requestSetPlaybackPosition (double seconds) = 0;
};

} // namespace rev::ara
