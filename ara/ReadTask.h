#pragma once

#include <atomic>

namespace rev
{

/** The handle of one background task of an audio source (a read of the host's audio, or the
    preparation of a stretch), shared between the document controller and the task's job. The
    controller sets `cancelled` when it gives the task up; the job writes `progress` for the views.
    Made with std::make_shared. Any thread. */
struct ReadTask
{
    std::atomic<bool> cancelled { false };
    std::atomic<float> progress { 0.0f };   // 0 to 1
};

} // namespace rev
