/*
 * Runs a take from arming to its finished recording. Arming opens a file and a buffered writer,
 * blocks go to that writer, and a user's stop, a silent host or a changed sample rate ends the
 * take. Steps of captureState are compare-exchanges, so when two callers compete for one, a single
 * caller carries it out. endCapture merely marks the end; the slow file work waits for
 * finishCapture, which recordTake calls directly and captureTick calls on a later pass. A take
 * that is kept joins `takes`, and may then be queued for analysis.
 */
#include "session/Session.h"

#include "analysis/AnalysisCache.h"
#include "app/DiagnosticLog.h"
#include "platform/OwnPaths.h"
#include "session/SessionFiles.h"
#include "telemetry/ErrorCode.h"

#include <cmath>
#include <utility>

namespace rev
{

namespace
{
    constexpr std::uint16_t armRecord = 519;
    constexpr std::uint16_t finishRecord = 520;
    constexpr std::uint16_t endRecord = 522;

    constexpr int tooShortCode = 205;
    constexpr double writerBufferSeconds = 10.0;
    constexpr double shortestTakeSeconds = 1.0;
    constexpr std::int32_t allParts = 63;
    constexpr int offlineRetries = 2000;
    constexpr int offlineRetryMs = 1;
    // An armed take writes nothing until the host plays, for as long as the user waits: its file's
    // time is kept far inside the age at which a starting copy takes a side file for a crash's leftover.
    constexpr std::int64_t armedFileFreshMs = platform::ownpaths::leftoverAgeMs / 60;

    std::uint32_t frameworkMilliseconds()
    {
        return juce::Time::getMillisecondCounter();
    }

    std::atomic<std::uint32_t (*)()> captureClock { frameworkMilliseconds };
} // namespace

std::uint32_t Session::captureMilliseconds() noexcept
{
    return captureClock.load()();
}

// Passing null puts the framework's clock back.
void Session::setCaptureClockForTesting (std::uint32_t (*clock)())
{
    captureClock = clock != nullptr ? clock : frameworkMilliseconds;
}

bool Session::endCapture (std::int32_t reason) noexcept
{
    // Succeeds only from captureReceiving, so the first reason to end a take wins and later calls
    // leave it unchanged. An armed take is not ended here.
    auto expected = static_cast<std::int32_t> (captureReceiving);
    if (! captureState.compare_exchange_strong (expected, captureEnded))
        return false;
    endReason = reason;
    return true;
}

void Session::hostPrepared (double rate) noexcept
{
    // The exchange stores the new rate and yields the old one, so a host that prepares again at
    // the same rate does not disturb the take.
    const auto previous = hostRate.exchange (rate);
    if (StemSource::sameRate (rate, previous))
        return;
    // A take has one rate. One that is receiving ends here and keeps its audio; one that is merely
    // armed holds none, so captureTick is asked to make it anew.
    endCapture (rateChanged);
    if (captureState.load() == captureArmed)
        restartCapture = true;
}

bool Session::writeToTake (const float* const* channels, int frames, bool offline) noexcept
{
    if (writer == nullptr)
        return false;
    for (int retry = 0;; ++retry)
    {
        if (writer->write (channels, frames))
            return true;
        // A realtime block gets one attempt, because waiting would stall the host. An offline
        // render can wait: after the first refusal it sleeps 1 ms up to 2000 times, roughly two
        // seconds or more, before giving up.
        if (! offline || retry == offlineRetries)
            return false;
        juce::Thread::sleep (offlineRetryMs);
    }
}

void Session::noteTakeFrames (int frames, float peak) noexcept
{
    // Counts frames, not frames times channels; finishCapture divides this by captureRate to get
    // seconds.
    samplesWritten.fetch_add (frames);
    if (peak > inputLevel.load())
        inputLevel = peak;
}

void Session::recordTake (bool start)
{
    if (! start)
    {
        // Stopping while still armed discards the take. If the exchange fails, the calls below end
        // a receiving take, finish an ended one, and do nothing when idle.
        auto armed = static_cast<std::int32_t> (captureArmed);
        if (captureState.compare_exchange_strong (armed, captureIdle))
        {
            diag::logIntegers (armRecord, { 0, 1 });
            {
                // The writer goes before takeFile, whose file it writes into, and the folder is
                // deleted after both.
                const juce::SpinLock::ScopedLockType held (writerLock);
                writer.reset();
            }
            takeFile.reset();
            sessionfiles::deleteInsideCacheRoot (folder, ownerLocks); // the take never received audio
            status = restingStatus();
            bumpChangeCounter();
            return;
        }
        endCapture (userStopped);
        finishCapture();
        return;
    }

    if ((job != nullptr && job->isThreadRunning()) || captureState.load() != captureIdle)
        return;
    errorText.clear();
    if (name.isEmpty())
        name = "Recorded track";
    original = juce::File();
    folder = AnalysisCache::sourceFolder ("Take", claimTracksFolder());
    // Fixed for the whole take: the file, the buffer size and the later conversions to seconds use
    // this copy, even if hostRate changes meanwhile.
    captureRate = hostRate.load();
    auto file = std::make_unique<SourceFileWriter> (folder, captureRate);
    if (! file->isOpen())
    {
        diag::logIntegers (armRecord, { 1, 0 });
        file.reset();
        sessionfiles::deleteInsideCacheRoot (folder, ownerLocks);
        errorText = sessionfiles::cannotWriteMessage();
        status = error;
        bumpChangeCounter();
        return;
    }
    // The replaced writer, if any, writes into the replaced file: that goes only after the writer.
    std::unique_ptr<SourceFileWriter> replacedFile;
    {
        // The buffer holds ten seconds, for example 480000 frames at 48000 Hz. It is built before
        // the spin lock is taken, so the lock covers just the swap.
        auto threaded = std::make_unique<TakeWriter> (file->releaseWriter().release(), captureThread,
                                                      static_cast<int> (captureRate * writerBufferSeconds));
        {
            const juce::SpinLock::ScopedLockType held (writerLock);
            writer.swap (threaded);
        }
        replacedFile = std::exchange (takeFile, std::move (file));
        // The replaced writer, if any, is flushed and closed by `threaded` here, after the lock is let go.
    }
    samplesWritten = 0;
    endReason = 0;
    status = readyToRecord;
    bumpChangeCounter();
    // Arming comes last, once the writer is in place and the counters are zero.
    auto idleState = static_cast<std::int32_t> (captureIdle);
    captureState.compare_exchange_strong (idleState, captureArmed);
    diag::logIntegers (armRecord, { 1, 1 });
}

void Session::finishCapture()
{
    // Only the caller that moves ended to idle finishes the take; a second call returns here.
    auto ended = static_cast<std::int32_t> (captureEnded);
    if (! captureState.compare_exchange_strong (ended, captureIdle))
        return;
    {
        const juce::SpinLock::ScopedLockType held (writerLock);
        writer.reset(); // writes out what is still buffered and closes the take's file
    }
    const auto frames = samplesWritten.load();
    const auto seconds = static_cast<double> (frames) / std::max (captureRate, 1.0);
    diag::logArgs (endRecord, { diag::integerArg (endReason.load()), diag::realArg (seconds) });
    const auto processed = publishedSourceIsProcessed();

    // The take's file is put under "source.wav" only now that it is complete.
    const bool kept = seconds >= shortestTakeSeconds && takeFile != nullptr && takeFile->finish();
    takeFile.reset();
    if (seconds >= shortestTakeSeconds && ! kept)
    {
        diag::logArgs (finishRecord, { diag::realArg (seconds), diag::integerArg (0), diag::integerArg (takes.size()) });
        sessionfiles::deleteInsideCacheRoot (folder, ownerLocks);
        errorText = sessionfiles::cannotWriteMessage();
        status = processed ? ready : error;
        bumpChangeCounter();
        return;
    }
    // At 48000 Hz, 47999 frames are rejected and 48000 are enough. Results already published stay
    // usable, so the status returns to ready beside the error text.
    if (seconds < shortestTakeSeconds)
    {
        diag::logArgs (finishRecord, { diag::realArg (seconds), diag::integerArg (0), diag::integerArg (takes.size()) });
        sessionfiles::deleteInsideCacheRoot (folder, ownerLocks);
        errorText = withErrorCode ("The recording was too short. Play at least a second of the track.", tooShortCode);
        status = processed ? ready : error;
        bumpChangeCounter();
        return;
    }

    Take take;
    take.recording = folder;
    // captureStart is in frames: 96000 at 48000 Hz places the take at 2.0 seconds.
    take.start = static_cast<double> (captureStart.load()) / captureRate;
    take.rate = captureRate;
    take.length = frames;
    takes.add (take);
    diag::logArgs (finishRecord, { diag::realArg (seconds), diag::integerArg (1), diag::integerArg (takes.size()) });
    // The new take has no results yet. If nothing analysed is published, the rebuild can offer the
    // raw recording; otherwise the processed source stays.
    if (! processed)
        rebuildSource();
    status = takeReady;
    bumpChangeCounter();
    if (quality == 1)
        queueNewTake (takes.size() - 1);
}

// Studio mode analyses a finished take at once, on its own and for every part.
void Session::queueNewTake (int index)
{
    options.single = true;
    options.parts = allParts;
    queue.add (index);
    queueTotal = 1;
    queueDone = 0;
    runNext();
}

void Session::captureTick()
{
    if (captureState.load() == captureArmed && takeFile != nullptr)
        takeFile->keepFresh (armedFileFreshMs);
    // A host that stops sending blocks gives no other sign of the end, so the silence limit ends
    // the take. The check below then finishes it in the same tick.
    if (captureState.load() == captureReceiving
        && captureMilliseconds() - lastAudioMs.load() > captureSilenceLimitMs)
        endCapture (noAudio);
    if (captureState.load() == captureEnded)
        finishCapture();
    // The exchange clears the request even when the take is no longer armed, so it can't restart a
    // later one.
    if (restartCapture.exchange (false) && captureState.load() == captureArmed)
    {
        // The armed take was made at the old rate: drop it and arm again at the current one.
        recordTake (false);
        recordTake (true);
    }
}

std::int32_t Session::restingStatus() const
{
    if (publishedSourceIsProcessed())
        return ready;
    return takes.isEmpty() ? idle : takeReady;
}

} // namespace rev
