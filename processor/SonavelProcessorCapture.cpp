// The audio thread's part of capturing the host's playback: the session arms, finishes and keeps the
// take; the processor hands it the host's blocks and ends it when the host's playback breaks.

#include "processor/SonavelProcessor.h"

#include <algorithm>

namespace
{
using rev::Session;

constexpr std::int64_t jumpToleranceFrames = 8192;
constexpr int jumpToleranceBlocks = 8;

/** The largest absolute sample among the first `frames` of both channels; 0 at the least. */
float peakOf (const float* left, const float* right, int frames) noexcept
{
    float peak = 0.0f;
    for (const auto* channel : { left, right })
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (channel, frames);
        peak = std::max ({ peak, range.getEnd(), -range.getStart() });
    }
    return peak;
}
} // namespace

void SonavelProcessor::prepareCapture (double rate, int maximumBlockFrames)
{
    const auto longestGap = std::max<std::int64_t> (jumpToleranceFrames, jumpToleranceBlocks * std::int64_t { std::max (1, maximumBlockFrames) });
    captureSilence.setSize (2, static_cast<int> (longestGap));
    captureSilence.clear();
    session.hostPrepared (rate);
}

void SonavelProcessor::releaseCapture() noexcept
{
    session.endCapture (Session::resourcesReleased);
}

void SonavelProcessor::captureStep (const juce::AudioBuffer<float>& input, bool playing, std::int64_t position,
                                    int loopCut, int frames) noexcept
{
    const auto state = session.captureState.load();
    if (state == Session::captureReceiving)
    {
        session.lastAudioMs = Session::captureMilliseconds();
        if (! playing)
            session.endCapture (Session::hostStopped);
        else if (position < session.lastPosition)
            session.endCapture (Session::positionWentBack);
        else if (position - session.nextPosition > std::max<std::int64_t> (jumpToleranceFrames, jumpToleranceBlocks * std::int64_t { frames }))
            session.endCapture (Session::positionJumped);
        else
            writeCapturedBlock (input, position, loopCut, frames);
        return;
    }
    if (state != Session::captureArmed || ! playing)
        return;
    session.captureStart = position;
    session.lastPosition = position;
    session.nextPosition = position;
    session.lastAudioMs = Session::captureMilliseconds();
    auto armed = static_cast<std::int32_t> (Session::captureArmed);
    if (! session.captureState.compare_exchange_strong (armed, Session::captureReceiving))
        return; // the session changed the capture meanwhile
    session.status = Session::recording;
    session.changeCounter.fetch_add (1);
    writeCapturedBlock (input, position, loopCut, frames);
}

void SonavelProcessor::writeCapturedBlock (const juce::AudioBuffer<float>& input, std::int64_t position, int loopCut,
                                           int frames) noexcept
{
    const bool loops = loopCut >= 0 && loopCut < frames;
    const int handedEnd = loops ? loopCut : frames;
    // A block that starts inside the last one's range (a host whose positions jitter) hands only its
    // frames past that range, so that every frame of the take stays where the host played it.
    const auto overlap = static_cast<int> (std::clamp<std::int64_t> (session.nextPosition - position, 0, frames));
    const int handed = handedEnd - overlap;
    if (handed >= 1)
    {
        if (! session.writerLock.tryEnter())
        {
            session.endCapture (Session::writerUnavailable);
            return;
        }
        // Silence stands for the host's frames skipped by an accepted jump ahead, so that every later
        // frame of the take lies where the host played it.
        const auto skipped = position - session.nextPosition;
        const int last = std::min (1, input.getNumChannels() - 1);
        const float* const channels[] = { input.getReadPointer (0, overlap), input.getReadPointer (last, overlap) };
        const bool written = (skipped <= 0 || writeCaptureSilence (skipped))
                             && session.writeToTake (channels, handed, isNonRealtime());
        if (written)
            session.noteTakeFrames (handed, peakOf (channels[0], channels[1], handed));
        session.writerLock.exit();
        if (! written)
        {
            session.endCapture (Session::writerUnavailable);
            return;
        }
    }
    session.lastPosition = position;
    session.nextPosition = std::max (session.nextPosition, position + frames);
    if (loops)
        session.endCapture (Session::partialBlock);
}

// Called with the writer lock held.
bool SonavelProcessor::writeCaptureSilence (std::int64_t frames) noexcept
{
    const auto chunk = captureSilence.getNumSamples();
    if (chunk == 0)
        return false; // not prepared: nothing to fill with
    const float* const zeros[] = { captureSilence.getReadPointer (0), captureSilence.getReadPointer (1) };
    for (std::int64_t left = frames; left > 0;)
    {
        const auto now = static_cast<int> (std::min<std::int64_t> (left, chunk));
        if (! session.writeToTake (zeros, now, isNonRealtime()))
            return false;
        session.noteTakeFrames (now, 0.0f);
        left -= now;
    }
    return true;
}

