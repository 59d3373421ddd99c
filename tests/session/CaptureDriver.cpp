/*
 * Feeds a session generated host audio from a dedicated thread and applies the capture rules to
 * each block. A caller hands over one job under the mutex and sleeps until the thread has cleared
 * it, so play returns with its blocks fully processed. Per block, the capture state decides
 * between starting a take, writing on, ending the capture and ignoring the block.
 */
#include "tests/session/CaptureDriver.h"

#include "tests/session/SessionFixtures.h"

#include <algorithm>
#include <cmath>

namespace fixtures
{

namespace
{
    using rev::Session;

    constexpr int hostTag = 7;
    constexpr std::int64_t jumpToleranceFrames = 8192;
    } // namespace

// The thread is the last member declared, so it starts after the mutex, the condition and the
// flags it uses are built.
CaptureDriver::CaptureDriver (rev::Session& s, bool renderOffline)
    : session (s),
      offline (renderOffline),
      left (maxBlockFrames),
      right (maxBlockFrames),
      audioThread ([this] { audioThreadLoop(); })
{
}

CaptureDriver::~CaptureDriver()
{
    {
        const std::lock_guard<std::mutex> held (mutex);
        quit = true;
    }
    // The loop tests quit before pending, so it leaves without starting another job, and join
    // keeps the members alive until then.
    changed.notify_all();
    audioThread.join();
}

float CaptureDriver::hostSample (int channel, std::int64_t position)
{
    return taggedSample (hostTag, channel, position);
}

std::vector<CaptureDriver::Block> CaptureDriver::span (std::int64_t start, std::int64_t frames, int blockFrames)
{
    std::vector<Block> blocks;
    // For 1200 frames in blocks of 512 this gives 512, 512 and 176; zero frames give no blocks.
    for (std::int64_t done = 0; done < frames; done += blockFrames)
        blocks.push_back ({ true, start + done, static_cast<int> (std::min<std::int64_t> (blockFrames, frames - done)) });
    return blocks;
}

void CaptureDriver::play (const std::vector<Block>& blocks)
{
    // Capturing blocks by reference holds because the call waits for the job to finish.
    runOnAudioThread ([this, &blocks] {
        for (const auto& block : blocks)
            processBlock (block);
    });
}

void CaptureDriver::runOnAudioThread (const std::function<void()>& work)
{
    std::unique_lock<std::mutex> held (mutex);
    // There is room for one job, so calls must not overlap.
    pending = work;
    changed.notify_all();
    changed.wait (held, [this] { return ! pending; });
}

void CaptureDriver::audioThreadLoop()
{
    std::unique_lock<std::mutex> held (mutex);
    for (;;)
    {
        changed.wait (held, [this] { return quit || pending; });
        if (quit)
            return;
        held.unlock();
        // Runs unlocked; pending stays set meanwhile, and clearing it afterwards is what tells the
        // caller that the job is done.
        pending();
        held.lock();
        pending = nullptr;
        changed.notify_all();
    }
}

void CaptureDriver::prepare (double rate)
{
    session.hostPrepared (rate);
}

void CaptureDriver::release()
{
    session.endCapture (Session::resourcesReleased);
}

void CaptureDriver::processBlock (const Block& block)
{
    // The buffers are never resized, so a block may have at most maxBlockFrames frames.
    for (int i = 0; i < block.frames; ++i)
    {
        left[static_cast<std::size_t> (i)] = hostSample (0, block.position + i);
        right[static_cast<std::size_t> (i)] = hostSample (1, block.position + i);
    }
    const auto now = Session::captureMilliseconds();
    const auto state = session.captureState.load();
    if (state == Session::captureArmed && block.playing)
    {
        session.captureStart = block.position;
        session.lastPosition = session.nextPosition = block.position;
        session.lastAudioMs = now;
        auto armed = static_cast<std::int32_t> (Session::captureArmed);
        // The positions are set before this exchange; if the state has left captureArmed
        // meanwhile, it fails and the block is dropped.
        if (session.captureState.compare_exchange_strong (armed, Session::captureReceiving))
        {
            session.status = Session::recording;
            session.changeCounter.fetch_add (1);
            write (block);
        }
        return;
    }
    if (state != Session::captureReceiving)
        return;
    session.lastAudioMs = now;
    // A repeated position is not a step back. The allowed gap is 8192 frames for blocks of 512 (8
    // * 512 is less), but 16384 for blocks of 2048.
    if (! block.playing)
        session.endCapture (Session::hostStopped);
    else if (session.lastPosition > block.position)
        session.endCapture (Session::positionWentBack);
    else if (block.position - session.nextPosition > std::max<std::int64_t> (8 * block.frames, jumpToleranceFrames))
        session.endCapture (Session::positionJumped);
    else
        write (block);
}

void CaptureDriver::write (const Block& block)
{
    if (! session.writerLock.tryEnter())
    {
        session.endCapture (Session::writerUnavailable);
        return;
    }
    const float* const channels[] = { left.data(), right.data() };
    const bool written = session.writeToTake (channels, block.frames, offline);
    if (written)
    {
        float peak = 0.0f;
        for (int i = 0; i < block.frames; ++i)
            peak = std::max ({ peak, std::abs (left[static_cast<std::size_t> (i)]), std::abs (right[static_cast<std::size_t> (i)]) });
        session.noteTakeFrames (block.frames, peak);
    }
    // Released before endCapture is called for a failed write; the positions advance only after a
    // successful one.
    session.writerLock.exit();
    if (! written)
    {
        session.endCapture (Session::writerUnavailable);
        return;
    }
    session.lastPosition = block.position;
    session.nextPosition = block.position + block.frames;
}

} // namespace fixtures
