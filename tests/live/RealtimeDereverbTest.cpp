/*
 * Checks the real-time de-reverb from its latency figures to the life of its thread, with a model
 * that hands its input through so that the output can be compared with the input. Step tests
 * prepare, stop the thread and call processAvailable themselves, so the rings change only under
 * their own hand. Streaming tests leave the thread running and reach it through inputRing and
 * outputRing. Tuning tests set the core count and often the clock in tuningEnvironment before
 * prepare, then poll tuneOutcome until it leaves 0. A clock that refers to a test's locals
 * requires the thread to be finished before that test returns.
 */
#include "app/OwnedJob.h"
#include "live/RealtimeDereverb.h"
#include "platform/FileLock.h"
#include "platform/Folders.h"
#include "rvb/model/ModelFile.h"
#include "tests/live/LiveModelFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LogLines.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tools/modelmaker/ModelMaker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

using testing::HasSubstr;

namespace
{
// Members are built in the order they are declared and destroyed in reverse: the isolated home and
// the environment exist before the de-reverb is created and outlast the fixture's hold on it. The
// reference dereverb is bound to *owner, so it may not be used once the object has gone.
class LiveDereverb : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the model is built, so that its pool starts with one thread and no workers.
        environment.set ("SONAVEL_RT_THREADS", std::string ("1"));
        const auto path = home.path() + "/rt.vxm";
        modelmaker::writeLiveModel (livetest::identityDefaultFraming(), path);
        rev::buildRtModel (*dereverb.model, rvb::loadModel (path));
        // prepare returns false while this is false, so it has to be set before a test starts
        // anything.
        dereverb.modelReady = true;
        // A fingerprint nobody measured and one core: no benchmark, so the tests start at once.
        dereverb.tuningEnvironment.physicalCores = 1;
    }

    void TearDown() override
    {
        // One test releases the owner itself, so the pointer can be null here. Otherwise the
        // thread is stopped while the home folder and the environment still exist; a running
        // thread also holds the object, so dropping the pointer alone would not end it.
        if (owner != nullptr)
            owner->stop();
    }

    /** Prepares without the thread, for step-by-step tests. */
    void prepareStopped (int block, double rate)
    {
        // A failed ASSERT leaves only this helper, not the calling test. After the stop, the
        // latency, the step size and the primed silence set by prepare are still in place, which
        // lets the test run steps by hand.
        ASSERT_TRUE (dereverb.prepare (block, rate));
        dereverb.stop();
    }

    testsupport::IsolatedHome home;
    testsupport::ScopedEnvironment environment;
    std::shared_ptr<rev::RealtimeDereverb> owner = rev::RealtimeDereverb::create();
    rev::RealtimeDereverb& dereverb = *owner;
};

/** In the two-process test the children must share one support folder: the parent names it. */
struct SharedHomeForChildren
{
    SharedHomeForChildren()
    {
        // Without the variable, folder stays empty and the fixture's own home remains in force.
        // With it, XDG_DATA_HOME is set again after the fixture has chosen its home, so this has
        // to be constructed after SetUp and before prepare starts the tuning.
        if (const char* shared = std::getenv ("SONAVEL_TEST_SHARED_HOME"))
        {
            folder = shared;
            environment.set ("XDG_DATA_HOME", folder + "/data");
        }
    }

    /** Waits (up to 10 s) until both children have arrived, so that their tunings overlap. */
    void meetTheOther() const
    {
        // The process id keeps the two marker files apart. Each process counts its own marker too,
        // so two means that both are there. The folder must exist, since directory_iterator throws
        // otherwise.
        std::ofstream (folder + "/ready-" + std::to_string (getpid())) << "ready";
        for (int i = 0; i < 1000; ++i)
        {
            int ready = 0;
            // rfind with position 0 can match only at the start of the name, so other entries in
            // the shared folder are not counted.
            for (const auto& entry : std::filesystem::directory_iterator (folder))
                ready += entry.path().filename().string().rfind ("ready-", 0) == 0 ? 1 : 0;
            if (ready >= 2)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    std::string folder;
    testsupport::ScopedEnvironment environment;
};

// Uniform noise within ±0.5. A fixed seed gives the same samples on each run, and different seeds
// for left and right make swapped channels show up in a comparison.
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> v (static_cast<std::size_t> (n));
    for (auto& x : v)
        x = uniform (random);
    return v;
}
} // namespace

TEST (RtLatency, FollowsTheFramingRateAndBlock)
{
    // At 44100 Hz blocks of 256 and 512 share one latency, while 2048 adds 1536 samples, which is
    // 2048 − 512. The primed silence equals the latency there; at 48000 Hz it is 209 samples
    // shorter (12801 − 12592) and at 96000 Hz 318 shorter.
    struct Case { double rate; int block; int latency, primed; };
    const Case cases[] = {
        { 44100, 256, 11776, 11776 }, { 44100, 512, 11776, 11776 }, { 44100, 2048, 13312, 13312 },
        { 48000, 512, 12801, 12592 }, { 96000, 1024, 23453, 23135 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " " + std::to_string (c.block));
        const auto l = rev::rtLatency (4096, 1024, 4, c.rate, c.block);
        EXPECT_EQ (l.latency, c.latency);
        EXPECT_EQ (l.primed, c.primed);
    }
}

TEST_F (LiveDereverb, PrepareSetsLatencyPrimedSilenceAndStepSize)
{
    // The step is one hop of 1024 at 44100 Hz converted to the host's rate and rounded up: 48000
    // Hz gives 1114.6, so 1115, and 44100.4 Hz gives 1024.01, so 1025. A rate 0.4 Hz off still
    // counts as the network's own, while 0.6 Hz off turns resampling on.
    struct Case { double rate; int block; int latency, primed, step; bool resampling; };
    const Case cases[] = {
        { 44100, 256, 11776, 11776, 1024, false }, { 44100, 2048, 13312, 13312, 1024, false },
        { 48000, 512, 12801, 12592, 1115, true }, { 96000, 1024, 23453, 23135, 2230, true },
        { 44100.4, 512, 11777, 11777, 1025, false }, { 44100.6, 512, 11977, 11777, 1025, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " " + std::to_string (c.block));
        // The same object is prepared again for each case, so the exact ring count below also
        // shows that nothing of the previous case's silence is left over.
        prepareStopped (c.block, c.rate);
        EXPECT_EQ (dereverb.latency.load(), c.latency);
        EXPECT_EQ (dereverb.outputRing.held(), c.primed);
        EXPECT_EQ (dereverb.stepSize, c.step);
        EXPECT_EQ (dereverb.resampling, c.resampling);
        EXPECT_EQ (dereverb.delayLine.getNumSamples(), c.latency);
    }
}

TEST_F (LiveDereverb, WithoutAReadyModelPrepareStartsNothing)
{
    prepareStopped (512, 44100);
    // The first prepare left a latency of 11776. A refused prepare at 48000 Hz must keep that
    // value instead of setting 12801.
    dereverb.modelReady = false;
    EXPECT_FALSE (dereverb.prepare (512, 48000));
    EXPECT_FALSE (dereverb.isRunning());
    EXPECT_FALSE (dereverb.running.load());
    EXPECT_EQ (dereverb.latency.load(), 11776);
}

TEST_F (LiveDereverb, StepCases)
{
    prepareStopped (512, 44100);
    const int primed = dereverb.outputRing.held();

    // Nothing queued: neither the model nor the output ring is touched.
    dereverb.processAvailable (1024);
    // inputTotal counts the samples the model has taken in, so 0 shows that the empty step
    // returned before reaching it.
    EXPECT_EQ (dereverb.model->inputTotal, 0);
    EXPECT_EQ (dereverb.outputRing.held(), primed);

    // A step that finishes no sample still feeds the model and the histories.
    const auto input = noise (300, 1);
    // Both channels point at one buffer. 300 samples are less than a hop of 1024, so no frame is
    // completed and the output ring keeps its primed count.
    const float* channels[] = { input.data(), input.data() };
    dereverb.inputRing.write (channels, 300);
    dereverb.strength = 0.4f;
    dereverb.processAvailable (1024);
    EXPECT_EQ (dereverb.model->inputTotal, 300);
    EXPECT_EQ (dereverb.history0.size(), 300u);
    EXPECT_EQ (dereverb.outputRing.held(), primed);
    // Compared exactly: the new strength is taken over within one step, even one that produces no
    // output.
    EXPECT_EQ (dereverb.appliedStrength, 0.4f);

    // The largest step drains everything queued in one call.
    const auto more = noise (20000, 2);
    const float* moreChannels[] = { more.data(), more.data() };
    dereverb.inputRing.write (moreChannels, 20000);
    // The largest int as the step size: the amount taken is bounded by what the ring holds, and
    // arithmetic on the argument must not overflow.
    dereverb.processAvailable (2147483647);
    EXPECT_EQ (dereverb.inputRing.held(), 0);
    EXPECT_GT (dereverb.outputRing.held(), primed);
}

TEST_F (LiveDereverb, AFullOutputRingDropsTheStepsOutput)
{
    prepareStopped (512, 44100);
    // Asks for a whole ring although the primed silence already fills part of it. The ASSERT below
    // makes sure that the ring is exactly full before the step runs.
    dereverb.outputRing.writeZeros (rev::RealtimeDereverb::ringCapacity);
    ASSERT_EQ (dereverb.outputRing.freeSlots(), 0);

    const auto input = noise (20000, 3);
    const float* channels[] = { input.data(), input.data() };
    dereverb.inputRing.write (channels, 20000);
    dereverb.processAvailable (2147483647);

    EXPECT_EQ (dereverb.outputRing.freeSlots(), 0);
    // A full ring keeps one slot unused, because equal positions mean empty: with 8 slots and the
    // reader at 0, the writer stops at 7. If the dropped output had moved the writer on, the ring
    // would look empty or the reader's data would be overwritten.
    EXPECT_EQ ((dereverb.outputRing.writePosition() + 1) % dereverb.outputRing.capacity(), dereverb.outputRing.readPosition());
}

// Offline the host's thread runs the steps itself: from the first one on, a step allocates nothing,
// at the network's rate and at another rate through the resamplers.
TEST_F (LiveDereverb, StepsAllocateNothingFromTheFirstOn)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        prepareStopped (512, rate);
        const auto input = noise (512, 4);
        const float* channels[] = { input.data(), input.data() };
        std::size_t allocations = 0;
        // Forty blocks are 20480 samples. At 96000 Hz that is still 9408 samples at the network's
        // rate, more than nine hops, so frames are computed within the counted steps.
        for (int block = 0; block < 40; ++block)
        {
            dereverb.inputRing.write (channels, 512);
            // Created after the ring write and anew for each block, so that only the step itself
            // is counted.
            testsupport::AllocationCounter counter;
            dereverb.processAvailable (512);
            allocations += counter.count();
        }
        EXPECT_EQ (allocations, 0u);
        EXPECT_GT (dereverb.outputRing.held(), 0);
    }
}

TEST (RtResampler, WaitsForEnoughInputAndKeepsChannelsAligned)
{
    rev::RtResampler resampler;
    // The ratio is input samples per output sample, about 1.088 here. The first call therefore
    // needs 4 + 2 · 1.088 ≈ 6.2 pending samples; with 5 it returns 0 and keeps them for the next
    // call.
    resampler.init (2, 48000.0 / 44100.0);
    std::vector<std::vector<float>> out;
    const std::vector<float> few (5, 0.25f);
    const float* inputs[] = { few.data(), few.data() };
    EXPECT_EQ (resampler.process (inputs, 5, out), 0);   // fewer than 4 + 2 · ratio pending
    EXPECT_EQ (resampler.pending[0].size(), 5u);

    const auto signal = noise (4000, 4);
    const float* more[] = { signal.data(), signal.data() };
    const int produced = resampler.process (more, 4000, out);
    // The 5 kept samples and the 4000 new ones make 4005, and 4005 / 1.088 is about 3680. The
    // bound leaves room for the input that stays pending.
    EXPECT_GT (produced, 3600);
    // Equal inputs must give bit-equal outputs; a read position that drifted between the channels
    // would break this.
    EXPECT_EQ (out[0], out[1]);
}

namespace
{
/** Feeds the running de-reverb noise and drains it block by block at real-time pace, as the audio
    path will; returns the four output channels. */
std::vector<std::vector<float>> streamThrough (rev::RealtimeDereverb& d, const std::vector<float>& left,
                                               const std::vector<float>& right, double rate)
{
    const int block = 512;
    std::vector<std::vector<float>> out (4);
    std::vector<float> a (block), b (block), c (block), e (block);
    const auto blockTime = std::chrono::duration<double> (block / rate);
    // Deadlines are added up from one starting time, so a late wake-up does not push back the
    // blocks after it, as a plain sleep per block would.
    auto next = std::chrono::steady_clock::now();
    const int total = static_cast<int> (left.size());
    // A last partial block is left out.
    for (int pos = 0; pos + block <= total; pos += block)
    {
        const float* in[] = { left.data() + pos, right.data() + pos };
        d.inputRing.write (in, block);
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
        std::this_thread::sleep_until (next);
        float* dest[] = { a.data(), b.data(), c.data(), e.data() };
        // The ring may hold less than a block. Only what was read is appended, so a late thread
        // makes the output shorter but puts no gap into it, and comparing by index stays valid.
        const int got = d.outputRing.read (dest, 4, block);
        for (int ch = 0; ch < 4; ++ch)
            out[static_cast<std::size_t> (ch)].insert (out[static_cast<std::size_t> (ch)].end(), dest[ch], dest[ch] + got);
    }
    return out;
}
} // namespace

TEST_F (LiveDereverb, AtTheNetworksRateTheOutputIsTheInputDelayedByTheLatency)
{
    ASSERT_TRUE (dereverb.prepare (512, 44100));
    const auto left = noise (44100 * 3 / 2, 5), right = noise (44100 * 3 / 2, 6);
    const auto out = streamThrough (dereverb, left, right, 44100);
    const int latency = dereverb.latency.load();
    // Makes sure that the loop below compares more than 10000 samples after the leading silence.
    ASSERT_GT (static_cast<int> (out[0].size()), latency + 10000);

    // The first latency samples are the primed silence, so output i belongs to input i − latency:
    // with 11776, output 11776 is input 0. Channels 0 and 1 must match bit for bit; channels 2 and
    // 3 get a small tolerance for rounding in the model's path.
    for (std::size_t i = static_cast<std::size_t> (latency); i < out[0].size(); ++i)
    {
        const auto source = i - static_cast<std::size_t> (latency);
        ASSERT_EQ (out[0][i], left[source]) << i;
        ASSERT_EQ (out[1][i], right[source]) << i;
        ASSERT_NEAR (out[2][i], out[0][i], 1e-4) << i;
        ASSERT_NEAR (out[3][i], out[1][i], 1e-4) << i;
    }
}

TEST_F (LiveDereverb, AtAnotherRateBothPairsStayAlignedNearTheLatency)
{
    ASSERT_TRUE (dereverb.prepare (512, 48000));
    const auto left = noise (48000 * 3 / 2, 7), right = noise (48000 * 3 / 2, 8);
    const auto out = streamThrough (dereverb, left, right, 48000);
    const int latency = dereverb.latency.load();
    ASSERT_GT (static_cast<int> (out[0].size()), latency + 16000);

    // Both pairs are compared from index 0, the leading silence included, so a shift of even one
    // sample between them would fail.
    for (std::size_t i = 0; i < out[0].size(); ++i)
    {
        ASSERT_NEAR (out[2][i], out[0][i], 1e-4) << i;
        ASSERT_NEAR (out[3][i], out[1][i], 1e-4) << i;
    }

    // Finds the real delay by correlation. Over 12000 samples of variance 1/12 the sum reaches up
    // to about 1000 at the matching lag and scatters by about 10 where the noise is unrelated, so
    // the peak is clear. The window starts 2000 samples after the latency, which keeps i − lag at
    // 1980 or more, and it ends within the length asserted above.
    int bestLag = 0;
    double best = -1.0;
    for (int lag = latency - 20; lag <= latency + 20; ++lag)
    {
        double sum = 0.0;
        for (int i = latency + 2000; i < latency + 14000; ++i)
            sum += static_cast<double> (out[0][static_cast<std::size_t> (i)]) * left[static_cast<std::size_t> (i - lag)];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    std::printf ("measured offset at 48000 Hz: %d samples (latency %d)\n", bestLag - latency, latency);
    // The latency is a whole number of samples, while a resampled path can have a fractional
    // delay, so a small difference is allowed.
    EXPECT_LE (std::abs (bestLag - latency), 2);
}

TEST (RtTuning, CandidatesFollowThePhysicalCores)
{
    // Indexed by cores − 1. From five cores on, the largest candidate is two below the core count:
    // 5 cores go up to 3 threads and 8 cores up to 6. A list with one entry leaves nothing to
    // compare, so no benchmark is run.
    const std::vector<std::vector<int>> expected = { { 1 }, { 2 }, { 2 }, { 2 }, { 1, 2, 3 }, { 1, 2, 3, 4 }, { 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 6 } };
    for (int cores = 1; cores <= 8; ++cores)
        EXPECT_EQ (rev::rtTuningCandidates (cores, rev::RtIsa::avx2), expected[static_cast<std::size_t> (cores - 1)]) << cores;
    EXPECT_EQ (rev::rtTuningCandidates (16, rev::RtIsa::accelerate), std::vector<int> { 1 });
}

TEST (RtTuning, AMoreThreadedCountMustCostMoreThanFourPercentLessCoreTime)
{
    // Each entry holds the thread count, the median and the longest frame time in ms; core time is
    // threads × median. Against one thread at 12.0, two threads at 5.7 cost 11.4, which is 5 %
    // less, and win; at 5.8 they cost 11.6, only 3.3 % less, and lose.
    struct Case { const char* name; std::vector<rev::RtCandidateTimes> measured; int expected; };
    const Case cases[] = {
        { "each added thread a little faster but a core dearer", { { 2, 10.0, 11.0 }, { 3, 9.7, 11.0 }, { 4, 9.5, 11.0 }, { 6, 9.2, 11.0 } }, 2 },
        { "the measured network: one thread", { { 1, 13.3, 14.0 }, { 2, 9.0, 10.0 }, { 3, 8.1, 9.0 }, { 4, 6.5, 7.0 }, { 6, 5.7, 6.0 } }, 1 },
        { "two threads at less than half the time", { { 1, 12.0, 13.0 }, { 2, 5.7, 6.0 } }, 2 },
        { "two threads at half the time are not worth it", { { 1, 12.0, 13.0 }, { 2, 5.8, 6.0 } }, 1 },
        { "nothing measured: the current count", {}, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The arguments after the measurements are the current count, returned when nothing was
        // measured, and the hop in ms: 1024 / 44.1 ≈ 23.2.
        EXPECT_EQ (rev::rtChooseWorkerCount (c.measured, 3, 23.2), c.expected);
    }
}

TEST (RtTuning, ACountThatMightNotKeepPaceIsNeverChosen)
{
    // A 20-ms hop: a median of at most 14 ms and no frame over 20 ms.
    struct Case { const char* name; std::vector<rev::RtCandidateTimes> measured; int expected; };
    // Counts that break a limit drop out before core time is compared. If none is left, the
    // smallest longest frame decides: 19.0 beats 24.0 and 21.0, so three threads are taken. In the
    // last case both limits are met exactly, and two threads lose because 2 × 7.9 = 15.8 is more
    // than 14.0.
    const Case cases[] = {
        { "one thread stalls now and then", { { 1, 12.0, 25.0 }, { 2, 8.0, 12.0 }, { 3, 5.0, 30.0 }, { 6, 2.0, 40.0 } }, 2 },
        { "only the fewest threads keep pace", { { 2, 13.0, 16.0 }, { 3, 9.0, 21.0 }, { 4, 8.0, 25.0 } }, 2 },
        { "a median too close to the hop", { { 1, 15.0, 19.0 }, { 2, 8.0, 10.0 } }, 2 },
        { "none fits: the steadiest", { { 2, 20.0, 24.0 }, { 3, 15.0, 19.0 }, { 4, 12.0, 21.0 } }, 3 },
        { "exactly at both limits fits", { { 1, 14.0, 20.0 }, { 2, 7.9, 14.0 } }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::rtChooseWorkerCount (c.measured, 1, 20.0), c.expected);
    }
}

namespace
{
void writeProfileText (const juce::File& file, const juce::String& text)
{
    // A fresh home may not have the folder yet. The nullptr below leaves line endings as they are,
    // so the CR LF and LF cases and the exact byte counts reach the disk unchanged.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}
} // namespace

TEST_F (LiveDereverb, ProfilesAreReadAsTheyMustBe)
{
    const auto file = dereverb.profileFile();
    const juce::String valid = "sonavel-rt-profile 1\r\nfingerprint=abc\r\nthreads=3\r\nmeasured=2:1.00\r\n";
    struct Case { const char* name; juce::String text; bool ok; int threads; };
    // The thread count must be within 1 to 16 and the size at most 4096 bytes; the measured line
    // may be missing. The fingerprint abc belongs to no real machine and is still accepted, so
    // reading checks the form and not whether the profile fits. The filler is plain ASCII, which
    // makes length() equal to the bytes written.
    const Case cases[] = {
        { "CR LF lines", valid, true, 3 },
        { "16 threads", "sonavel-rt-profile 1\nfingerprint=abc\nthreads=16\n", true, 16 },
        { "0 threads", "sonavel-rt-profile 1\nfingerprint=abc\nthreads=0\n", false, 0 },
        { "17 threads", "sonavel-rt-profile 1\nfingerprint=abc\nthreads=17\n", false, 0 },
        { "no fingerprint", "sonavel-rt-profile 1\nthreads=3\nmeasured=\n", false, 0 },
        { "another format", "sonavel-rt-profile 2\nfingerprint=abc\nthreads=3\n", false, 0 },
        { "4096 bytes", valid + juce::String::repeatedString ("x", 4096 - valid.length()), true, 3 },
        { "4097 bytes", valid + juce::String::repeatedString ("x", 4097 - valid.length()), false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeProfileText (file, c.text);
        rev::RealtimeDereverb::Profile profile;
        EXPECT_EQ (dereverb.readProfile (profile), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (profile.threads, c.threads);
        }
    }
}

TEST_F (LiveDereverb, TheFingerprintNamesMachineBackEndAndFraming)
{
    // Brand and core counts are fixed, so the expected parts do not depend on the test machine.
    // The spaces around the brand must be trimmed.
    dereverb.tuningEnvironment.processorBrand = "  Test CPU  ";
    dereverb.tuningEnvironment.physicalCores = 8;
    dereverb.tuningEnvironment.logicalCores = 16;
    const auto parts = juce::StringArray::fromTokens (dereverb.fingerprint(), "|", "");
    ASSERT_EQ (parts.size(), 8);
    EXPECT_EQ (parts[0], "sonavel-rt-profile 1");
    EXPECT_EQ (parts[1], "Test CPU");
    EXPECT_EQ (parts[2], "8/16");
    EXPECT_EQ (parts[3], rev::rtIsaName (rev::rtIsa()));
    EXPECT_EQ (parts[4], "rt 1024/8192");
    EXPECT_EQ (parts[5], "1024");
    EXPECT_EQ (parts[6], "1.01");
    EXPECT_EQ (parts[7], "x86");
}

TEST_F (LiveDereverb, TuningMeasuresWritesTheProfileAndLaterAppliesIt)
{
    if (rev::rtIsa() == rev::RtIsa::accelerate)
        GTEST_SKIP() << "the accelerate back end has a single candidate";

    // Every clock reading one millisecond later: every frame takes 1 ms, so one thread wins.
    std::atomic<double> now { 0.0 };
    // Read on the de-reverb's thread, hence the atomic. The lambda refers to a local, so the
    // helper below stops the thread after each run.
    dereverb.tuningEnvironment.clockMs = [&now] { return now = now + 1.0; };
    dereverb.tuningEnvironment.physicalCores = 6;
    const auto tunedOnItsThread = [&] {
        EXPECT_TRUE (dereverb.prepare (512, 44100));
        for (int i = 0; i < 1000 && dereverb.tuneOutcome.load() == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        dereverb.stop();
    };

    tunedOnItsThread();
    // The outcomes these tests rely on: 1 a stored profile was applied, 2 measured and written, 3
    // another tuner holds the lock, 4 nothing to compare or stopped midway, 0 no result yet.
    EXPECT_EQ (dereverb.tuneOutcome.load(), 2);
    EXPECT_EQ (dereverb.workerCount.load(), 1);
    EXPECT_TRUE (dereverb.settling.load());
    EXPECT_FALSE (dereverb.tuning.load());
    const auto text = dereverb.profileFile().loadFileAsString();
    // Six cores give the candidates 1 to 4, each listed with its median to two decimals. At equal
    // times their core times are 1, 2, 3 and 4 ms, so one thread is chosen.
    EXPECT_THAT (text.toStdString(), HasSubstr ("\r\nthreads=1\r\nmeasured=1:1.00,2:1.00,3:1.00,4:1.00\r\n"));

    // Moves the pool away from the stored count, so the second run has to bring it back. The
    // calling thread counts as one: workerCount 1 means a pool with no workers.
    dereverb.model->pool.resize (3);
    tunedOnItsThread();
    EXPECT_EQ (dereverb.tuneOutcome.load(), 1);
    EXPECT_EQ (dereverb.workerCount.load(), 1);
    EXPECT_EQ (dereverb.model->pool.workerCount(), 0);
}

TEST_F (LiveDereverb, OneCandidateOrAnotherTunerMeansNoBenchmark)
{
    prepareStopped (512, 44100);
    const int poolBefore = dereverb.model->pool.workerCount();
    // Four cores give the single candidate 2, yet the pool must stay as it was: the tuning leaves
    // without applying it.
    dereverb.tuningEnvironment.physicalCores = 4;
    dereverb.tune();
    EXPECT_EQ (dereverb.tuneOutcome.load(), 4);
    EXPECT_EQ (dereverb.model->pool.workerCount(), poolBefore);
    EXPECT_FALSE (dereverb.profileFile().existsAsFile());

    dereverb.tuningEnvironment.physicalCores = 8;
    // Takes the lock under the name and folder the tuning uses. Eight cores would give several
    // candidates, so only the held lock prevents the benchmark.
    rev::platform::FileLock other (rev::platform::userSupportFolder() / "SonavelLiveTuning");
    ASSERT_TRUE (other.isLocked());
    dereverb.tune();
    EXPECT_EQ (dereverb.tuneOutcome.load(), 3);
    EXPECT_FALSE (dereverb.profileFile().existsAsFile());
}

TEST_F (LiveDereverb, AnExitRequestStopsTheTuning)
{
    if (rev::rtIsa() == rev::RtIsa::accelerate)
        GTEST_SKIP() << "the accelerate back end has a single candidate";
    dereverb.tuningEnvironment.physicalCores = 8;

    // While waiting for the step lock: nothing changes, outcome 0. The thread's own tuning (one
    // core: nothing to measure) is over before the test tunes beside it.
    dereverb.tuningEnvironment.physicalCores = 1;
    ASSERT_TRUE (dereverb.prepare (512, 44100));
    for (int i = 0; i < 1000 && dereverb.tuneOutcome.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_EQ (dereverb.tuneOutcome.load(), 4);
    // Cleared by hand, because tune is called directly below and the 4 from the thread's own run
    // would hide its result.
    dereverb.tuneOutcome = 0;
    dereverb.tuningEnvironment.physicalCores = 8;
    // The test holds the step lock itself, so tune has to wait. The pause of 50 ms gives it time
    // to get there before the exit request arrives.
    dereverb.busy = true;
    std::thread tuner ([this] { dereverb.tune(); });
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    dereverb.signalThreadShouldExit();
    tuner.join();
    dereverb.stop();
    EXPECT_EQ (dereverb.tuneOutcome.load(), 0);
    dereverb.busy = false;

    // In the middle of the benchmark: the best count so far stays, outcome 4, the old profile untouched.
    const juce::String old = "sonavel-rt-profile 1\r\nfingerprint=another machine\r\nthreads=5\r\nmeasured=\r\n";
    // The foreign fingerprint makes the profile unusable here, so the benchmark does start, and
    // the unchanged text afterwards shows that a stopped tuning writes nothing.
    writeProfileText (dereverb.profileFile(), old);
    std::atomic<int> readings { 0 };
    dereverb.tuningEnvironment.clockMs = [&] {
        // Runs on the thread that is tuning. The request only sets a flag, so it does not block,
        // and the equality makes it happen once.
        if (++readings == 24)   // well into the second candidate
            dereverb.signalThreadShouldExit();
        return static_cast<double> (readings.load());
    };
    ASSERT_TRUE (dereverb.prepare (512, 44100));
    for (int i = 0; i < 1000 && dereverb.tuneOutcome.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    dereverb.stop();
    EXPECT_EQ (dereverb.tuneOutcome.load(), 4);
    EXPECT_EQ (dereverb.workerCount.load(), 1);
    EXPECT_EQ (dereverb.profileFile().loadFileAsString(), old);
}

// Run by the test below in two child processes at once that share one home folder.
TEST_F (LiveDereverb, DISABLED_TunesAsOneOfTwoProcesses)
{
    SharedHomeForChildren shared;
    dereverb.tuningEnvironment.physicalCores = 8;
    // The pause in each clock reading stretches the benchmark, so the other process meets the lock
    // while it is held.
    dereverb.tuningEnvironment.clockMs = [] {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return juce::Time::getMillisecondCounterHiRes();
    };
    shared.meetTheOther();
    ASSERT_TRUE (dereverb.prepare (512, 44100));
    for (int i = 0; i < 3000 && dereverb.tuneOutcome.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    dereverb.stop();
    // The parent finds its result by this text, so the format has to match the search there.
    std::printf ("outcome=%d\n", dereverb.tuneOutcome.load());
}

TEST (RtTuningAcrossProcesses, OneProcessMeasuresTheOtherKeepsItsCount)
{
    if (rev::rtIsa() == rev::RtIsa::accelerate)
        GTEST_SKIP() << "the accelerate back end has a single candidate";
    testsupport::IsolatedHome home;
    // The children share this home folder: their own fixtures point theirs elsewhere, so pass it on.
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_TEST_SHARED_HOME", home.path());

    testsupport::ProgramRun runs[2];
    std::thread children[2];
    // One thread per child, because runProgram comes back only with the finished run; called in
    // turn, the two processes would not overlap. Each thread writes its own entry of runs, which
    // is read after both joins.
    for (int i = 0; i < 2; ++i)
        children[i] = std::thread ([&runs, i] {
            // A filter that names a disabled test does not run it without the first option.
            runs[i] = testsupport::runProgram (testsupport::thisProgram(),
                                               { "--gtest_also_run_disabled_tests", "--gtest_filter=LiveDereverb.DISABLED_TunesAsOneOfTwoProcesses" });
        });
    for (auto& child : children)
        child.join();

    std::vector<std::string> outcomes;
    for (const auto& run : runs)
    {
        ASSERT_EQ (run.status, 0) << run.out << run.err;
        const auto at = run.out.find ("outcome=");
        ASSERT_NE (at, std::string::npos) << run.out;
        // Nine characters are "outcome=" and one digit. Sorting below removes the order of the
        // children, so two pairs cover the allowed results.
        outcomes.push_back (run.out.substr (at, 9));
    }
    // Exactly one measures; the other finds the lock taken (3) or, when it comes to the lock only
    // after the first has finished, the profile the first wrote (1).
    std::sort (outcomes.begin(), outcomes.end());
    EXPECT_TRUE (outcomes == (std::vector<std::string> { "outcome=2", "outcome=3" })
                 || outcomes == (std::vector<std::string> { "outcome=1", "outcome=2" }))
        << outcomes[0] << " " << outcomes[1];
}

namespace
{
/** Feeds a second of silence and waits (at most 20 s) until the output ring holds more than `held`. */
bool outputGrowsPast (rev::RealtimeDereverb& d, int held)
{
    // One second is far more than the latency, so a working thread must produce output. Nothing
    // reads the ring meanwhile, so its count can only grow.
    const std::vector<float> silence (44100, 0.0f);
    const float* in[] = { silence.data(), silence.data() };
    d.inputRing.write (in, 44100);
    for (int i = 0; i < 2000 && d.outputRing.held() <= held; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return d.outputRing.held() > held;
}
} // namespace

TEST_F (LiveDereverb, PrepareFreesAStepLockLeftTakenSoTheThreadSteps)
{
    // If prepare left this set, the thread could not take a step and the ring would stay at its
    // primed count.
    dereverb.busy = true; // as a step cut short would have left it
    ASSERT_TRUE (dereverb.prepare (512, 44100));
    EXPECT_TRUE (dereverb.running.load());
    EXPECT_TRUE (outputGrowsPast (dereverb, dereverb.outputRing.held()));
}

TEST_F (LiveDereverb, AThreadThatCannotStartLeavesLiveOffAndIsLogged)
{
    // Log lines are counted as a difference, so records written earlier in the same program do not
    // matter.
    const int before = testsupport::logLinesWithCode (rev::RealtimeDereverb::threadNotStartedRecord);
    rev::OwnedJob::failNextStartForTesting();
    EXPECT_FALSE (dereverb.prepare (512, 44100));
    EXPECT_FALSE (dereverb.running.load()) << "the audio path passes its input through";
    EXPECT_FALSE (dereverb.isRunning());
    EXPECT_EQ (testsupport::logLinesWithCode (rev::RealtimeDereverb::threadNotStartedRecord), before + 1);

    EXPECT_TRUE (dereverb.prepare (512, 44100)) << "the next prepare starts it";
    EXPECT_TRUE (dereverb.running.load());
}

TEST_F (LiveDereverb, AThreadThatDoesNotStopInTimeIsLeftToFinishAndKeepsWhatItUses)
{
    if (rev::rtIsa() == rev::RtIsa::accelerate)
        GTEST_SKIP() << "the accelerate back end has a single candidate";
    // The tuning's first clock reading blocks until the test lets it go: the thread is stuck in its
    // tuning, as a very slow machine would leave it, holding the step lock.
    std::mutex mutex;
    // The clock below refers to these locals, so the thread must have left it for good before the
    // test returns; the wait for the object's end covers that.
    std::condition_variable changed;
    bool inside = false, open = false;
    dereverb.tuningEnvironment.physicalCores = 8;
    dereverb.tuningEnvironment.clockMs = [&] {
        std::unique_lock<std::mutex> held (mutex);
        inside = true;
        changed.notify_all();
        changed.wait (held, [&] { return open; });
        return juce::Time::getMillisecondCounterHiRes();
    };
    ASSERT_TRUE (dereverb.prepare (512, 44100));
    {
        std::unique_lock<std::mutex> held (mutex);
        // Going on before the thread is inside the clock could let stop succeed at once, and the
        // case would not be tested.
        ASSERT_TRUE (changed.wait_for (held, std::chrono::seconds (20), [&] { return inside; }));
    }

    const int leftBefore = testsupport::logLinesWithCode (rev::OwnedJob::leftRunningRecord);
    EXPECT_FALSE (dereverb.stop()) << "waited stopWaitMs, then left it";
    EXPECT_TRUE (dereverb.isRunning());
    EXPECT_EQ (testsupport::logLinesWithCode (rev::OwnedJob::leftRunningRecord), leftBefore + 1);
    EXPECT_FALSE (dereverb.prepare (512, 44100)) << "nothing is set up under a thread that still runs";
    EXPECT_FALSE (dereverb.running.load());

    // The owner lets go; the thread keeps the object until it has finished, then it goes.
    const std::weak_ptr<rev::RealtimeDereverb> watched = owner;
    // From here only the thread keeps the object alive, so dereverb must not be used any more; the
    // weak pointer watches without holding it.
    owner.reset();
    EXPECT_FALSE (watched.expired());
    {
        // Set under the mutex, so the waiting thread cannot miss the change between its check and
        // its sleep. It stays true, so later readings pass straight through.
        const std::lock_guard<std::mutex> held (mutex);
        open = true;
    }
    changed.notify_all();
    // The weak pointer expires when the thread drops the last reference, which shows that it has
    // finished and that the object was released.
    for (int i = 0; i < 2000 && ! watched.expired(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (watched.expired());
}
