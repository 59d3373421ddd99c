#pragma once

#include "session/Session.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fixtures
{

/** Plays the part of a processor's audio path towards a session's capture, so that the session can
    be tested without a processor: the preparation and release steps (on the caller's thread, as a
    host calls them) and, per block, the arm, receive, stop and write rules with the try-lock on the
    writer lock, on a thread of its own that poses as the host's audio thread.

    Host audio is real: every block carries hostSample of its host positions, so a take's
    "source.wav" can be compared frame by frame with what was played. */
class CaptureDriver
{
public:
    /** One host block: whether the transport runs, the host position of its first frame and its
        length. */
    struct Block
    {
        bool playing = true;
        std::int64_t position = 0;
        int frames = 512;
    };

    static constexpr int maxBlockFrames = 4096;

    /** `offline`: the host renders faster than real time, so a full writer is retried. */
    explicit CaptureDriver (rev::Session& session, bool offline = false);
    ~CaptureDriver();

    CaptureDriver (const CaptureDriver&) = delete;
    CaptureDriver& operator= (const CaptureDriver&) = delete;

    /** Runs the blocks in order on the driver's thread and returns once the last one is done. */
    void play (const std::vector<Block>& blocks);

    /** Playing blocks of `blockFrames` (the last one shorter) covering `frames` frames from host
        position `start`. */
    static std::vector<Block> span (std::int64_t start, std::int64_t frames, int blockFrames = 512);

    /** The host's preparation to play at `rate`. */
    void prepare (double rate);

    /** The host's release of the audio resources. */
    void release();

    /** Sample of channel 0 or 1 of the host's track at host position `position`. */
    static float hostSample (int channel, std::int64_t position);

private:
    void runOnAudioThread (const std::function<void()>& work);
    void audioThreadLoop();
    void processBlock (const Block& block);
    void write (const Block& block);

    rev::Session& session;
    const bool offline;
    std::vector<float> left, right;

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> pending; // guarded by mutex
    bool quit = false;             // guarded by mutex
    std::thread audioThread;
};

} // namespace fixtures
