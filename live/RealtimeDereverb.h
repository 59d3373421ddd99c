#pragma once

#include "app/OwnedJob.h"
#include "live/RtIsa.h"
#include "live/RtModel.h"
#include "live/RtResampler.h"
#include "live/RtRing.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <memory>
#include <vector>

namespace rev
{

/** The Live de-reverb between the audio thread and the Live network. The audio path writes its input
    into the input ring (2 channels) and reads the output ring (4 channels: reference left and right,
    de-reverbed left and right, aligned sample by sample); this object's thread takes the input a hop
    at a time, converts it to 44100 Hz where the host runs at another rate, runs the network, converts
    back and fills the output ring. The output ring starts with primed silence, so the audio path sees
    the fixed delay published as `latency`.

    Threads: the message thread creates, prepares, stops and lets go of it (prepare must not overlap
    an audio block that uses the rings); the audio thread feeds and drains the rings and writes
    `strength` (and, rendering offline, runs steps itself under `busy`); the de-reverb thread tunes
    and runs the steps. `busy` is the only lock: whoever holds it is the only caller of the model.

    It is always owned through a shared pointer (create), which its thread holds while it tunes or
    runs a step. Stopping is cooperative: a thread that has not ended within stopWaitMs is never
    killed but left to finish its step, holding the object alive, and the log records it (0x0A47);
    the object then goes with the thread's last reference. */
class RealtimeDereverb : public std::enable_shared_from_this<RealtimeDereverb>
{
public:
    static constexpr int ringCapacity = 262144;
    static constexpr int stopWaitMs = 4000;
    static constexpr std::uint16_t threadNotStartedRecord = 0x010D;

    static std::shared_ptr<RealtimeDereverb> create();
    /** Stops the thread (see stop). */
    ~RealtimeDereverb();

    RealtimeDereverb (const RealtimeDereverb&) = delete;
    RealtimeDereverb& operator= (const RealtimeDereverb&) = delete;

    /** Stops the thread, frees the step lock, sets everything up for the block size and host rate,
        publishes `latency` and starts the thread again, and only then sets `running`. False without
        a ready model (then nothing changes), while a thread that was asked to stop still runs, or
        when the system has no thread to give (logged as 0x010D); `running` then stays false and
        the audio path passes its input through. Message thread; allocates. */
    bool prepare (int blockSize, double hostSampleRate);

    /** Clears `running`, asks the thread to stop and waits up to stopWaitMs: true once no thread
        runs, false when it was left to finish on its own. Message thread. */
    bool stop();

    /** True from a successful prepare until the thread has ended. */
    bool isRunning() const;

    /** Asks the thread to stop without waiting for it. Any thread. */
    void signalThreadShouldExit() noexcept { stopRequested.store (true); }

    /** True once the thread has been asked to stop; the tuning looks at it between measurements. */
    bool threadShouldExit() const noexcept { return stopRequested.load(); }

    /** One step: takes at most `maxSamples` samples from the input ring through the network into the
        output ring. The caller holds `busy`. */
    void processAvailable (int maxSamples);


    /** What the tuning profile "rt_perf.profile" holds. */
    struct Profile
    {
        std::string fingerprint;
        int threads = 0;
        std::string measured;
    };

    /** The once-per-start choice of the worker count, on the de-reverb thread before it takes any
        input: a profile measured for this machine and model is applied; otherwise candidate counts
        are measured on silence at the pace of the audio (one frame per hop, the workers idle between
        them as they are when playing; one process of the user at a time), the count of least core
        time that keeps pace with a margin (`rtChooseWorkerCount`) is applied and the profile written. Sets
        `tuneOutcome`, `workerCount`, `tuneMillis`, `tuning` and `settling`. */
    void tune();

    /** Reads and checks the profile file; false when it is missing, a folder, over 4096 bytes or
        not a valid profile. */
    bool readProfile (Profile& profile) const;

    /** Applies the stored profile when it was measured for `print` (tuneOutcome 1); false when there
        is none to apply. */
    bool useStoredProfile (const std::string& print);

    /** The profile's path in the per-user support folder, which is made when missing. */
    juce::File profileFile() const;

    /** The machine and model this process would tune for, as the profile's fingerprint. */
    std::string fingerprint() const;

    /** What the tuning reads of the machine; tests replace them. */
    struct TuningEnvironment
    {
        std::function<double()> clockMs;   // high-resolution clock in ms
        std::function<void (double)> idleMs;   // sleeps about that many ms
        std::string processorBrand;
        int physicalCores = 1;
        int logicalCores = 1;
    };
    TuningEnvironment tuningEnvironment;

    std::unique_ptr<RtModel> model;
    std::atomic<bool> modelReady { false };
    std::atomic<bool> running { false };
    std::atomic<bool> busy { false };
    std::atomic<bool> xhighAvailable { false };
    std::atomic<float> strength { 1.0f };
    float appliedStrength = -1.0f;
    std::atomic<int32_t> latency { 0 };
    std::atomic<int32_t> underrunCount { 0 };
    std::atomic<bool> restartRequested { false };
    std::atomic<bool> tuning { false };
    std::atomic<bool> settling { false };
    std::atomic<int32_t> tuneOutcome { 0 };
    std::atomic<int32_t> workerCount { 0 };
    std::atomic<int32_t> tuneMillis { 0 };
    std::atomic<int64_t> slowSteps { 0 };
    std::atomic<int64_t> slowStepMicros { 0 };
    std::atomic<int64_t> slowStepMaxMicros { 0 };
    std::atomic<int64_t> onTimeBlocks { 0 };
    juce::AudioBuffer<float> delayLine;
    int32_t delayPos = 0;
    int64_t owedSamples = 0;
    int64_t onTimeSamples = 0;
    double sampleRate = 44100.0;
    bool resampling = false;
    int32_t stepSize = 1024;
    RtRing inputRing;
    RtRing outputRing;
    std::vector<float> in0, in1;
    std::vector<std::vector<float>> downOut, upOut;
    std::vector<float> history0, history1;
    uint64_t historyPos = 0;
    std::vector<float> dry0, dry1, ref0, ref1;
    RtResampler downResampler;
    RtResampler upResampler;

private:
    RealtimeDereverb();

    /** The thread body: tunes once, then steps whenever input waits, polling every millisecond. It
        holds the object only while it tunes or runs a step, and ends when cancelled or when the
        object is gone. */
    static void run (const std::weak_ptr<RealtimeDereverb>& owner, const std::atomic<bool>& cancel);

    /** One step of the thread, when input waits and `busy` is free; true when it ran. */
    bool stepIfInputWaits();
    void takeModelOutput (int count);
    void writeOutput (const float* const* channels, int count);

    std::unique_ptr<OwnedJob> worker;            // the thread of the last prepare (null before)
    std::atomic<bool> stopRequested { false };
};

/** The delay of the de-reverbed signal in host samples for a model's framing (FFT size, hop,
    lookahead), the host rate and block size, and the part of it the output ring is primed with. */
struct RtLatency
{
    int core = 0;
    int latency = 0;
    int primed = 0;
};
RtLatency rtLatency (int fftSize, int hopSize, int lookaheadFrames, double hostSampleRate, int blockSize);

/** The worker counts the tuning measures: 1 alone for the accelerate back end, else 1 and the distinct
    values of min(n, 2), min(n, 3), min(n, 4), min(n, 6) with n = max(cores − 2, min(cores, 2)); a
    single count (1 or n) where those values are one. */
std::vector<int> rtTuningCandidates (int physicalCores, RtIsa isa);

/** What the tuning measured for one worker count: the median and the slowest of its kept frame times. */
struct RtCandidateTimes
{
    int count = 0;
    double medianMs = 0.0;
    double slowestMs = 0.0;
};

/** The share of a hop's duration that a candidate's median frame may take: the rest is the margin for
    a busy machine. A single frame may take up to the hop: the output ring's spare samples (the block
    and 2048 more) absorb it. */
constexpr double rtFrameBudgetShare = 0.7;

/** The tuning's choice over the candidates in ascending count: the least core time that keeps pace.
    A count keeps pace when its median frame takes at most `rtFrameBudgetShare` of `hopMs` and its
    slowest at most `hopMs`. Only those take part (when none does, the count with the fastest slowest
    frame is the answer); among them, with a count's core time its count times its median frame time,
    a count replaces the best when its core time is more than 4 % less, or when it is smaller and at
    most 4 % more. `current` is the answer when the list is empty. */
int rtChooseWorkerCount (const std::vector<RtCandidateTimes>& measured, int current, double hopMs);

} // namespace rev
