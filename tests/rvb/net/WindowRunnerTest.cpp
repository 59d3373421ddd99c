/*
 * Drives WindowRunner with a fake device to check the order in which it feeds, computes and hands
 * over windows. Windows supplies the feed and take functions and FakeSteps the device calls; the
 * order tests let both write to one log. A batch is prepared, uploaded, started, waited for,
 * fetched and applied before its windows are taken. From start to wait the computing flag marks
 * the tensors as in use, and uploading, starting or fetching in that time fails the test.
 */
#include "rvb/net/WindowRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
constexpr int chunk = 4;

/** A network that answers every window with the window itself (output 0) and the window times two
    (output 1), with one set of input and output "tensors" like the real one: the host inputs go up
    on upload, the computation reads them, the outputs are read back on fetch. It records each call
    and fails the test when the runner touches the tensors while a computation runs. */
struct FakeSteps final : rvb::WindowRunner::Steps
{
    std::vector<std::string> log;
    // Host and device inputs are separate, so a batch can be prepared while the device still works
    // on the one before. The indices travel along with the samples, which lets a fetch prove whose
    // outputs it reads.
    std::vector<float> hostInputs, deviceInputs, deviceOutputs;
    std::vector<int64_t> hostIndices, deviceIndices, computedIndices;
    bool computing = false;
    int starts = 0;
    std::function<bool (int start)> startWorks = [] (int) { return true; };
    std::function<void()> onWait = [] {};
    bool returnsWhenDone = false;

    bool startReturnsWhenDone() const override { return returnsWhenDone; }

    void prepareInputs (rvb::WindowBatch& batch) override
    {
        log.push_back ("prepare");
        // Emptied first, or a batch would carry along the windows of the one before. Each slot
        // adds left and then right, the layout applyMasks cuts apart.
        hostInputs.clear();
        for (size_t slot = 0; slot < batch.indices.size(); ++slot)
        {
            hostInputs.insert (hostInputs.end(), batch.left[slot].begin(), batch.left[slot].end());
            hostInputs.insert (hostInputs.end(), batch.right[slot].begin(), batch.right[slot].end());
        }
        hostIndices = batch.indices;
    }
    void uploadInputs() override
    {
        log.push_back ("upload");
        EXPECT_FALSE (computing) << "inputs written while the device computes";
        deviceInputs = hostInputs;
        deviceIndices = hostIndices;
    }
    bool startCompute() override
    {
        log.push_back ("start");
        EXPECT_FALSE (computing) << "two computations at once";
        // The number goes up even when the start is refused, so starts counts attempts.
        if (! startWorks (starts++))
            return false;
        computing = true;
        // The result is there at once; computing only marks that it mustn't be touched before the
        // wait.
        deviceOutputs = deviceInputs;
        computedIndices = deviceIndices;
        return true;
    }
    void waitCompute() override
    {
        log.push_back ("wait");
        // Cleared before onWait, which may throw to play a failed computation.
        computing = false;
        onWait();
    }
    void fetchOutputs (rvb::WindowBatch& batch) override
    {
        log.push_back ("fetch");
        EXPECT_FALSE (computing) << "outputs read while the device computes";
        // There is one set of output tensors, so starting the next batch before this fetch would
        // overwrite them.
        EXPECT_EQ (computedIndices, batch.indices) << "read another batch's outputs";
        batch.outputs.assign (1, { deviceOutputs });
    }
    void applyMasks (rvb::WindowBatch& batch) override
    {
        // Reads the batch's own copy of the outputs and no tensors, so it may run while the next
        // batch computes.
        log.push_back ("apply");
        batch.results.resize (batch.indices.size());
        const auto& flat = batch.outputs[0][0];
        for (size_t slot = 0; slot < batch.indices.size(); ++slot)
        {
            // A slot is 2 * 4 = 8 samples long, so slot 1 covers samples 8 to 15.
            std::vector<float> window (flat.begin() + static_cast<ptrdiff_t> (slot * 2 * chunk),
                                       flat.begin() + static_cast<ptrdiff_t> ((slot + 1) * 2 * chunk));
            auto doubled = window;
            for (auto& v : doubled)
                v *= 2;
            batch.results[slot] = { window, doubled };
        }
    }
    void settleDevice() noexcept override
    {
        log.push_back ("settle");
        computing = false;
    }
    [[noreturn]] void fail (const std::string& message) override { throw std::runtime_error (message); }
};

/** Feeds window i with i + 1 (left) and -(i + 1) (right), or with `quiet` where the pattern says
    "q", and records what the take gets. */
struct Windows
{
    explicit Windows (std::string p, float q = 0.0f) : pattern (std::move (p)), quiet (q) {}

    std::string pattern;  // per window: 'L' loud, 'q' quiet
    float quiet = 0.0f;
    std::vector<std::string>* log = nullptr;
    std::vector<int64_t> taken;
    std::vector<std::vector<std::vector<float>>> outputs;
    // Both hooks run before anything is written or recorded, so a throw at window i leaves i out
    // of taken.
    std::function<void (int64_t)> beforeFeed = [] (int64_t) {};
    std::function<void (int64_t)> beforeTake = [] (int64_t) {};

    // Counts from 1, as window 0 would otherwise be all zeros and pass for quiet.
    float level (int64_t i) const { return pattern[static_cast<size_t> (i)] == 'q' ? quiet : static_cast<float> (i + 1); }

    rvb::WindowFeed feed()
    {
        // Holds a pointer to this object, which must therefore outlive the run and stay in place.
        return [this] (int64_t i, float* left, float* right) {
            if (log)
                log->push_back ("feed " + std::to_string (i));
            beforeFeed (i);
            for (int k = 0; k < chunk; ++k)
            {
                left[k] = level (i);
                right[k] = -level (i);
            }
        };
    }
    rvb::WindowTake take()
    {
        return [this] (int64_t i, const std::vector<std::vector<float>>& out) {
            if (log)
                log->push_back ("take " + std::to_string (i));
            beforeTake (i);
            taken.push_back (i);
            outputs.push_back (out);
        };
    }
    int64_t count() const { return static_cast<int64_t> (pattern.size()); }
};

// Gives the expected answer, left before right: level 3 and factor 2 make four samples of 6, then
// four of -6.
std::vector<float> windowOf (float level, float factor)
{
    std::vector<float> w (2 * chunk, level * factor);
    std::fill (w.begin() + chunk, w.end(), -level * factor);
    return w;
}

std::vector<int64_t> upTo (int64_t n)
{
    std::vector<int64_t> v;
    for (int64_t i = 0; i < n; ++i)
        v.push_back (i);
    return v;
}
} // namespace

TEST (WindowRunner, NoWindowsNoWork)
{
    FakeSteps steps;
    int64_t skipped = 0;
    // The settings read: frames per window, number of outputs, windows per run, whether to skip
    // quiet windows.
    rvb::WindowRunner runner (steps, { chunk, 2, 1, true }, skipped);
    runner.run (0, {}, {});  // empty functions would throw if called
    EXPECT_TRUE (steps.log.empty());
    EXPECT_EQ (skipped, 0);
}

TEST (WindowRunner, HandsEveryWindowOverInOrderWithItsOwnOutputs)
{
    struct Case
    {
        int windows, perRun;
    };
    // The cases include a last batch only partly filled (7 windows by 3 leave 1) and a batch
    // larger than the signal (3 by 8).
    for (const auto& c : { Case { 1, 1 }, Case { 5, 1 }, Case { 5, 2 }, Case { 7, 3 }, Case { 8, 8 }, Case { 3, 8 } })
    {
        SCOPED_TRACE (testing::Message() << c.windows << " windows, " << c.perRun << " per run");
        FakeSteps steps;
        int64_t skipped = 0;
        Windows windows (std::string (static_cast<size_t> (c.windows), 'L'));
        rvb::WindowRunner (steps, { chunk, 2, c.perRun, false }, skipped).run (windows.count(), windows.feed(), windows.take());
        EXPECT_EQ (windows.taken, upTo (c.windows));
        for (int i = 0; i < c.windows; ++i)
            EXPECT_EQ (windows.outputs[static_cast<size_t> (i)],
                       (std::vector<std::vector<float>> { windowOf (windows.level (i), 1), windowOf (windows.level (i), 2) }));
        EXPECT_EQ (steps.starts, (c.windows + c.perRun - 1) / c.perRun);
        EXPECT_FALSE (steps.computing);
    }
}

// Window 1 is prepared while 0 computes, but its upload waits until 0 is fetched, as both use the
// same tensors. Window 0 is applied and taken only once 1 has started, so the device has work in
// the meantime.
TEST (WindowRunner, PreparesAndFinishesNeighboursWhileTheDeviceComputes)
{
    FakeSteps steps;
    int64_t skipped = 0;
    Windows windows ("LLL");
    windows.log = &steps.log;
    rvb::WindowRunner (steps, { chunk, 2, 1, false }, skipped).run (3, windows.feed(), windows.take());
    const std::vector<std::string> expected = {
        "feed 0", "prepare", "upload", "start",                                  // window 0 goes up
        "feed 1", "prepare", "wait", "fetch", "upload", "start", "apply", "take 0",  // 1 computes meanwhile
        "feed 2", "prepare", "wait", "fetch", "upload", "start", "apply", "take 1",
        "wait", "fetch", "apply", "take 2",
    };
    EXPECT_EQ (steps.log, expected);
}

// On the CPU the start returns with the result: each window reaches the take before the next one
// is computed, so that progress and the benchmark's window times are not a computation late.
TEST (WindowRunner, ADeviceThatComputesWithinTheStartHandsEachWindowOverFirst)
{
    FakeSteps steps;
    steps.returnsWhenDone = true;
    int64_t skipped = 0;
    Windows windows ("LLL");
    windows.log = &steps.log;
    rvb::WindowRunner (steps, { chunk, 2, 1, false }, skipped).run (3, windows.feed(), windows.take());
    // Apply and take move ahead of the next upload and start; the rest keeps the order of the test
    // above.
    const std::vector<std::string> expected = {
        "feed 0", "prepare", "upload", "start",
        "feed 1", "prepare", "wait", "fetch", "apply", "take 0", "upload", "start",
        "feed 2", "prepare", "wait", "fetch", "apply", "take 1", "upload", "start",
        "wait", "fetch", "apply", "take 2",
    };
    EXPECT_EQ (steps.log, expected);
}

TEST (WindowRunner, QuietWindowsPassThroughInTheirPlace)
{
    struct Case
    {
        const char* pattern;
        int perRun;
        bool skipQuiet;
        int starts;
    };
    // Quiet windows take no slot in a batch and don't split one: LqqqL with 3 per run needs a
    // single start for its two loud windows, and LqLqLqLq with 2 per run needs two for its four.
    const Case cases[] = {
        { "LqL", 1, true, 2 },
        { "qqq", 1, true, 0 },
        { "qqq", 3, true, 0 },
        { "qLLqq", 1, true, 2 },
        { "qLLqq", 2, true, 1 },
        { "LqqqL", 3, true, 1 },
        { "LqLqLqLq", 2, true, 2 },
        { "qLq", 1, false, 3 },  // without quiet skipping every window runs
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.pattern << ", " << c.perRun << " per run");
        FakeSteps steps;
        int64_t skipped = 5;  // counts on from where it stood
        // Just below the limit of 1e-4 but not 0, so output 0 shows that the window itself was
        // passed on, not silence.
        Windows windows (c.pattern, 0.99e-4f);
        rvb::WindowRunner (steps, { chunk, 3, c.perRun, c.skipQuiet }, skipped).run (windows.count(), windows.feed(), windows.take());

        EXPECT_EQ (windows.taken, upTo (windows.count()));
        EXPECT_EQ (steps.starts, c.starts);
        int64_t quiet = 0;
        for (int64_t i = 0; i < windows.count(); ++i)
        {
            const auto& out = windows.outputs[static_cast<size_t> (i)];
            // A skipped window gets as many outputs as the settings name, so the size tells which
            // way a window went.
            ASSERT_EQ (out.size(), c.skipQuiet && c.pattern[i] == 'q' ? 3u : 2u) << i;  // the fake network answers 2
            if (c.skipQuiet && c.pattern[i] == 'q')
            {
                ++quiet;
                EXPECT_EQ (out[0], windowOf (0.99e-4f, 1)) << i;
                EXPECT_EQ (out[1], std::vector<float> (2 * chunk, 0.0f)) << i;
                EXPECT_EQ (out[2], std::vector<float> (2 * chunk, 0.0f)) << i;
            }
            else
            {
                EXPECT_EQ (out[0], windowOf (windows.level (i), 1)) << i;
            }
        }
        EXPECT_EQ (skipped, 5 + quiet);
    }
}

// Only a peak strictly below 1e-4 counts as quiet, so both windows are computed although skipping
// is on.
TEST (WindowRunner, PeakOf1eMinus4IsNotQuiet)
{
    FakeSteps steps;
    int64_t skipped = 0;
    Windows windows ("qq", 1e-4f);
    rvb::WindowRunner (steps, { chunk, 2, 1, true }, skipped).run (2, windows.feed(), windows.take());
    EXPECT_EQ (skipped, 0);
    EXPECT_EQ (steps.starts, 2);
}

TEST (WindowRunner, NoErrorLeavesWhileTheDeviceComputes)
{
    struct Case
    {
        const char* name;
        std::function<void (FakeSteps&, Windows&)> arrange;
        const char* message;
        bool settles;
        int taken;
    };
    const auto throwAt = [] (int64_t at, const char* message) {
        // Captures by value, because the returned function is called after at and message have
        // gone out of scope.
        return [at, message] (int64_t i) {
            if (i == at)
                throw std::runtime_error (message);
        };
    };
    // A settle is due while a batch is on the device, and also after a failed wait or start. Take
    // 0 comes after the second start, so cancelling there needs one; take 2 finds the device idle.
    // When the second start fails, window 0 has been fetched but not yet taken, hence 0.
    const Case cases[] = {
        { "take cancels while the next batch computes", [&] (FakeSteps&, Windows& w) { w.beforeTake = throwAt (0, "cancelled"); },
          "cancelled", true, 0 },
        { "take cancels the last window", [&] (FakeSteps&, Windows& w) { w.beforeTake = throwAt (2, "cancelled"); },
          "cancelled", false, 2 },
        { "feed fails while a batch computes", [&] (FakeSteps&, Windows& w) { w.beforeFeed = throwAt (1, "feed failed"); },
          "feed failed", true, 0 },
        { "feed fails first", [&] (FakeSteps&, Windows& w) { w.beforeFeed = throwAt (0, "feed failed"); },
          "feed failed", false, 0 },
        { "computation fails", [&] (FakeSteps& s, Windows&) { s.onWait = [] { throw std::runtime_error ("device lost"); }; },
          "device lost", true, 0 },
        { "first computation does not start", [&] (FakeSteps& s, Windows&) { s.startWorks = [] (int n) { return n != 0; }; },
          "the GPU stopped", true, 0 },
        { "second computation does not start", [&] (FakeSteps& s, Windows&) { s.startWorks = [] (int n) { return n != 1; }; },
          "the GPU stopped", true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeSteps steps;
        int64_t skipped = 0;
        Windows windows ("LLL");
        c.arrange (steps, windows);
        try
        {
            rvb::WindowRunner (steps, { chunk, 2, 1, false }, skipped).run (3, windows.feed(), windows.take());
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), c.message);
        }
        EXPECT_FALSE (steps.computing);
        // After a failed wait or start computing is already false, so only the log shows that
        // settleDevice was called, and just once.
        EXPECT_EQ (std::count (steps.log.begin(), steps.log.end(), "settle"), c.settles ? 1 : 0);
        EXPECT_EQ (static_cast<int> (windows.taken.size()), c.taken);
    }
}
