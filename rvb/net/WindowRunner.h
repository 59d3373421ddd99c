#pragma once

#include "rvb/net/WindowBatch.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rvb
{

/** Fills the two buffers (left, right) of one window of `chunk` samples each, completely. */
using WindowFeed = std::function<void (int64_t window, float* left, float* right)>;

/** Receives one window's outputs: one vector per network output, `chunk` left samples followed by
    `chunk` right samples. Called exactly once per window, in increasing window order. */
using WindowTake = std::function<void (int64_t window, const std::vector<std::vector<float>>& outputs)>;

/** Takes a number of windows through a network, batch by batch, keeping the device busy: while the
    device computes one batch, the CPU feeds and prepares the next one and then finishes the
    previous one. Windows go to the take strictly in window order, including the quiet windows that
    a network passes through without running them.

    Everything runs on the calling thread; the only parallelism is the device's asynchronous
    computation. No exception leaves run() while the device may still be computing: it settles
    the device first. */
class WindowRunner
{
public:
    /** What the runner asks of a network for one batch, in the order it asks. */
    class Steps
    {
    public:
        virtual ~Steps() = default;
        /** Transforms the batch's windows and writes the host input buffers. */
        virtual void prepareInputs (WindowBatch& batch) = 0;
        /** Copies the host input buffers to the device. */
        virtual void uploadInputs() = 0;
        /** Starts the graph computation; false when it does not start. */
        virtual bool startCompute() = 0;
        /** Waits for the computation; throws when it did not end well. */
        virtual void waitCompute() = 0;
        /** Reads every network output back into the batch's host copies. */
        virtual void fetchOutputs (WindowBatch& batch) = 0;
        /** Turns the host copies into the batch's per-window results. */
        virtual void applyMasks (WindowBatch& batch) = 0;
        /** Waits for whatever the device still does; never throws. */
        virtual void settleDevice() noexcept = 0;
        /** True when startCompute returns only once the computation has ended (the CPU). */
        virtual bool startReturnsWhenDone() const { return false; }
        /** Raises a device failure with `message`. */
        [[noreturn]] virtual void fail (const std::string& message) = 0;
    };

    struct Shape
    {
        int chunk = 0;          // samples per window and channel
        int outputCount = 0;    // network outputs
        int windowsPerRun = 1;  // windows one graph computation takes
        bool skipQuiet = false; // pass windows whose peak is below 1e-4 through without running them
    };

    /** `skippedWindows` goes up by one for every window passed through as quiet. */
    WindowRunner (Steps& steps, Shape shape, int64_t& skippedWindows);

    /** Returns when the take has had all `count` windows. Passes on every exception of the feed, the
        take and the steps, and "the GPU stopped" when a computation does not start. */
    void run (int64_t count, const WindowFeed& feed, const WindowTake& take);

private:
    void collect (WindowBatch& batch);
    void start();
    void deliver (WindowBatch& batch);
    void handOver (int64_t window, const std::vector<std::vector<float>>& outputs);
    void handOverQueued();

    Steps& steps;
    Shape shape;
    int64_t& skippedWindows;

    // one run's state
    const WindowFeed* feed = nullptr;
    const WindowTake* take = nullptr;
    int64_t count = 0;
    int64_t nextFeed = 0;
    int64_t nextTake = 0;
    std::map<int64_t, std::vector<std::vector<float>>> queued;  // finished, waiting for an earlier window
};

} // namespace rvb
