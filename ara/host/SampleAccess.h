#pragma once

#include "ara/host/HostInterface.h"

#include <shared_mutex>

namespace rev::ara
{

/** One grant of sample access to one audio source: what every host audio reader made during the
    grant shares. It holds the host's handle of the source and the host itself only while the grant
    lasts, so that a reader that outlives its source (a worker still holding it) never reaches either.

    Threads: read from any thread; withdraw on the message thread. withdraw waits for reads already
    inside the host to return, so that none runs once the host has taken access back. */
class SampleAccess
{
public:
    SampleAccess (HostInterface& host, HostRef source);

    /** Reads through the host while the grant lasts; false once it was withdrawn. */
    bool read (std::int64_t position, int frames, float* const* channels) const noexcept;

    /** Ends the grant for good. */
    void withdraw();

    bool isValid() const;

private:
    mutable std::shared_mutex mutex;
    HostInterface* host;   // null once withdrawn
    HostRef source;
};

} // namespace rev::ara
