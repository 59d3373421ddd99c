/*
 * Removes reverb from a live stream on a thread of its own, with ring buffers between it and the
 * audio side. Each step takes about one hop of input, resamples it to 44100 Hz if needed, runs the
 * model and writes four channels: the input delayed to match, then the dry signal. `prepare` must
 * succeed before anything runs, and it stops the old thread before it touches shared state. The
 * `busy` flag keeps two callers from stepping at once.
 */
#include "live/RealtimeDereverb.h"

#include "app/DiagnosticLog.h"
#include "platform/CpuInfo.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace rev
{
namespace
{
    constexpr double networkRate = 44100.0;
    constexpr const char* threadName = "Sonavel realtime de-reverb";
    constexpr std::size_t scratchSamples = 262144;
    constexpr uint64_t historyEraseAfter = 65536;

    void reserveAtLeast (std::vector<float>& values, std::size_t count)
    {
        if (values.capacity() < count)
            values.reserve (count);
    }

    // NaN counts as different even from itself, so a NaN strength is handed to the model again at
    // each step.
    bool differs (float a, float b)
    {
        return a != b || std::isnan (a) || std::isnan (b);
    }
} // namespace

// With an FFT of 2048, a hop of 512, no lookahead and blocks of 256 at 48000 Hz, the core is 2787
// samples. A block counts as at least 512 and the resampler as 209, so the latency is 5556 and
// `primed`, which leaves the resampler out, is 5347.
RtLatency rtLatency (int fftSize, int hopSize, int lookaheadFrames, double hostSampleRate, int blockSize)
{
    const double x = hostSampleRate / networkRate;
    const bool resampling = std::abs (hostSampleRate - networkRate) > 0.5;

    RtLatency result;
    result.core = static_cast<int> (std::ceil (static_cast<double> (fftSize / 2 + hopSize * (lookaheadFrames + 3)) * x));
    const int block = blockSize > 512 ? blockSize : 512;
    const int resamplerDelay = resampling ? static_cast<int> (std::round ((x + 1.0) * 100.0)) : 0;
    result.latency = result.core + block + resamplerDelay + 2048;
    result.primed = result.core + block + 2048;
    return result;
}

// The object has to live in a shared pointer: `prepare` gives the thread a weak reference to it,
// which would be empty otherwise.
std::shared_ptr<RealtimeDereverb> RealtimeDereverb::create()
{
    return std::shared_ptr<RealtimeDereverb> (new RealtimeDereverb());
}

RealtimeDereverb::RealtimeDereverb() : model (std::make_unique<RtModel>())
{
    tuningEnvironment.clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    tuningEnvironment.idleMs = [] (double ms) { std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (ms)); };
    tuningEnvironment.processorBrand = platform::processorBrand();
    tuningEnvironment.physicalCores = platform::physicalCoreCount();
    // `hardware_concurrency` may return 0 when the count is unknown.
    tuningEnvironment.logicalCores = std::max (1, static_cast<int> (std::thread::hardware_concurrency()));
}

RealtimeDereverb::~RealtimeDereverb()
{
    stop(); // on the thread itself when its step let go of the last reference: returns at once
}

// Returns false when the thread could not be stopped, which makes `prepare` give up. Without a
// worker there is nothing to wait for, and the result is true.
bool RealtimeDereverb::stop()
{
    running.store (false);
    stopRequested.store (true);
    return worker == nullptr || worker->stop();
}

bool RealtimeDereverb::isRunning() const
{
    return worker != nullptr && worker->isRunning();
}

bool RealtimeDereverb::prepare (int blockSize, double hostSampleRate)
{
    if (! stop())
        return false; // the old thread still runs its step: nothing may be set up under it
    // No thread runs now: a step lock left taken would stall the offline drain for good.
    busy.store (false);
    if (! modelReady.load())
        return false;

    sampleRate = hostSampleRate;
    resampling = std::abs (hostSampleRate - networkRate) > 0.5;

    inputRing.reset (2, ringCapacity);
    outputRing.reset (4, ringCapacity);

    for (auto* v : { &in0, &in1, &history0, &history1, &dry0, &dry1, &ref0, &ref1 })
        reserveAtLeast (*v, scratchSamples);
    // History and model start empty together, since frame n of the model's output is later paired
    // with frame n of this history.
    history0.clear();
    history1.clear();
    historyPos = 0;

    downResampler.init (2, hostSampleRate / networkRate);
    upResampler.init (4, networkRate / hostSampleRate);
    // Sized here for every channel the resamplers write, so that no step grows them (offline the
    // steps run on the host's audio thread).
    downOut.resize (2);
    upOut.resize (4);
    for (auto* outputs : { &downOut, &upOut })
        for (auto& channel : *outputs)
            reserveAtLeast (channel, scratchSamples);

    model->reset();
    // Makes the first step pass the current strength to the reset model.
    appliedStrength = -1.0f;

    const auto delay = rtLatency (model->fftSize, model->hopSize, model->lookaheadFrames, hostSampleRate, blockSize);
    latency.store (delay.latency);
    // Silence written ahead gives the reader something to take until the model delivers its first
    // frames.
    outputRing.writeZeros (std::min (outputRing.freeSlots(), delay.primed));

    underrunCount.store (0);
    restartRequested.store (false);
    delayPos = 0;
    owedSamples = 0;
    onTimeSamples = 0;

    const int delayLength = std::max (delay.latency, 1);
    if (delayLine.getNumChannels() != 2 || delayLine.getNumSamples() != delayLength)
        delayLine.setSize (2, delayLength);
    delayLine.clear();

    // One model hop in host samples, rounded up: a hop of 512 at 48000 Hz gives 558.
    stepSize = static_cast<int32_t> (std::ceil (static_cast<double> (model->hopSize) * hostSampleRate / networkRate));

    slowSteps.store (0);
    slowStepMicros.store (0);
    slowStepMaxMicros.store (0);
    onTimeBlocks.store (0);
    tuning.store (false);
    settling.store (false);
    tuneOutcome.store (0);
    workerCount.store (0);
    tuneMillis.store (0);

    // `stop` above left the flag set; it has to be cleared before the new thread starts, not
    // after.
    stopRequested.store (false);
    // The thread gets a weak reference, so it does not keep the object alive by itself.
    worker = OwnedJob::startOrNull (threadName, [owner = weak_from_this()] (const std::atomic<bool>& cancel) {
        run (owner, cancel);
    }, stopWaitMs);
    if (worker == nullptr)
    {
        diag::logIntegers (threadNotStartedRecord, {});
        return false;
    }
    running.store (true);
    return true;
}

// Runs one step on at most `maxSamples` host samples. The caller must hold `busy`, because the
// scratch buffers, the history and the model are used here without a lock of their own.
void RealtimeDereverb::processAvailable (int maxSamples)
{
    const int n = std::min (maxSamples, inputRing.held());
    if (n < 1)
        return;

    in0.resize (static_cast<std::size_t> (n));
    in1.resize (static_cast<std::size_t> (n));
    float* taken[] = { in0.data(), in1.data() };
    inputRing.read (taken, 2, n);

    const float* a = in0.data();
    const float* b = in1.data();
    int m = n;
    if (resampling)
    {
        const float* inputs[] = { in0.data(), in1.data() };
        m = downResampler.process (inputs, n, downOut);
        a = downOut[0].data();
        b = downOut[1].data();
    }

    // Applied between blocks by whoever runs the step, so other threads need to touch just the
    // atomic value and not the model.
    if (const float wanted = strength.load(); differs (wanted, appliedStrength))
    {
        model->setStrength (wanted);
        appliedStrength = wanted;
    }

    // The resampler may return no frames for a short input. Whatever reaches the model is also
    // added to the history, which keeps the two in step.
    if (m > 0)
    {
        model->processFrames (a, b, m);
        history0.insert (history0.end(), a, a + m);
        history1.insert (history1.end(), b, b + m);
    }

    const auto finished = model->finishedOutput();
    if (finished < 1)
        return;
    takeModelOutput (static_cast<int> (finished));
}

// Copies `u` finished frames and the input frames they were made from, then hands both on. The
// history must still hold `u` frames from `historyPos`, so the model may not finish more frames
// than it was fed.
void RealtimeDereverb::takeModelOutput (int u)
{
    const auto count = static_cast<std::size_t> (u);
    const auto consumed = static_cast<std::ptrdiff_t> (model->outputConsumed);
    dry0.assign (model->output[0].begin() + consumed, model->output[0].begin() + consumed + u);
    dry1.assign (model->output[1].begin() + consumed, model->output[1].begin() + consumed + u);
    model->consumeOutput (u);

    const auto from = static_cast<std::ptrdiff_t> (historyPos);
    ref0.assign (history0.begin() + from, history0.begin() + from + u);
    ref1.assign (history1.begin() + from, history1.begin() + from + u);
    historyPos += count;
    // Erasing moves all later samples to the front, so it waits until more than 65536 are used up
    // instead of happening at each step.
    if (historyPos > historyEraseAfter)
    {
        history0.erase (history0.begin(), history0.begin() + static_cast<std::ptrdiff_t> (historyPos));
        history1.erase (history1.begin(), history1.begin() + static_cast<std::ptrdiff_t> (historyPos));
        historyPos = 0;
    }

    const float* channels[] = { ref0.data(), ref1.data(), dry0.data(), dry1.data() };
    if (! resampling)
    {
        writeOutput (channels, u);
        return;
    }
    // All four channels go through one resampler, so input and dry signal keep the same delay and
    // length.
    const int k = upResampler.process (channels, u, upOut);
    const float* resampled[] = { upOut[0].data(), upOut[1].data(), upOut[2].data(), upOut[3].data() };
    writeOutput (resampled, k);
}

void RealtimeDereverb::writeOutput (const float* const* channels, int count)
{
    if (count < 1)
        return;
    // What does not fit is dropped: the audio path fell far behind and will ask for a restart.
    outputRing.write (channels, std::min (count, outputRing.freeSlots()));
}

void RealtimeDereverb::run (const std::weak_ptr<RealtimeDereverb>& owner, const std::atomic<bool>& cancel)
{
    platform::raiseCurrentThreadPriority();
    if (auto self = owner.lock())
        self->tune();

    for (;;)
    {
        bool stepped = false;
        {
            // A strong reference is held for a single step and released before the sleep, so an
            // owner that lets go is not kept waiting for the loop. If this was the last one, the
            // destructor runs on this thread.
            const auto self = owner.lock();
            if (self == nullptr || cancel.load() || self->threadShouldExit())
                return;
            stepped = self->stepIfInputWaits();
        }
        if (! stepped)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

bool RealtimeDereverb::stepIfInputWaits()
{
    bool expected = false;
    // The cheap test for input comes first, so an idle thread does not take `busy`. If another
    // caller holds it, this one returns false and tries again later rather than waiting.
    if (inputRing.held() < 1 || ! busy.compare_exchange_strong (expected, true))
        return false;

    const double t0 = juce::Time::getMillisecondCounterHiRes();
    processAvailable (stepSize);
    const double t1 = juce::Time::getMillisecondCounterHiRes();
    busy.store (false);

    // Steps of up to 1 ms leave the statistics alone; one of 2.5 ms adds 1 to the count and 2500
    // to the microseconds.
    if (const double d = t1 - t0; d > 1.0)
    {
        const auto micros = static_cast<int64_t> (d * 1000.0);
        slowSteps.fetch_add (1);
        slowStepMicros.fetch_add (micros);
        if (slowStepMaxMicros.load() < micros)
            slowStepMaxMicros.store (micros);
    }
    return true;
}

} // namespace rev
