#include "rvb/net/WindowRunner.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rvb
{

WindowRunner::WindowRunner (Steps& s, Shape sh, int64_t& skipped) : steps (s), shape (sh), skippedWindows (skipped)
{
}

void WindowRunner::run (int64_t windows, const WindowFeed& f, const WindowTake& t)
{
    feed = &f;
    take = &t;
    count = windows;
    nextFeed = 0;
    nextTake = 0;
    queued.clear();

    WindowBatch batches[2];
    WindowBatch* current = &batches[0];
    WindowBatch* next = &batches[1];

    collect (*current);
    handOverQueued();  // quiet windows at the start
    if (! current->empty())
    {
        steps.prepareInputs (*current);
        start();
    }

    // The input and output tensors exist once: the next batch can go up only after this one's
    // outputs have been read, so the CPU work on both sides wraps around that point.
    while (! current->empty())
    {
        try
        {
            collect (*next);
            if (! next->empty())
                steps.prepareInputs (*next);
            steps.waitCompute();
        }
        catch (...)
        {
            steps.settleDevice();
            throw;
        }

        steps.fetchOutputs (*current);
        // A device whose start returns only with the result gains nothing from computing the next
        // batch first, and this batch's windows would then reach the take a whole computation late.
        const bool hasNext = ! next->empty();
        const bool nextFirst = hasNext && ! steps.startReturnsWhenDone();
        if (nextFirst)
            start();

        try
        {
            deliver (*current);
        }
        catch (...)
        {
            if (nextFirst)
                steps.settleDevice();
            throw;
        }
        if (hasNext && ! nextFirst)
            start();
        std::swap (current, next);
    }
    handOverQueued();  // quiet windows at the end
}

void WindowRunner::start()
{
    steps.uploadInputs();
    if (! steps.startCompute())
    {
        steps.settleDevice();
        steps.fail ("the GPU stopped");
    }
}

void WindowRunner::collect (WindowBatch& batch)
{
    batch.indices.clear();
    const auto chunk = static_cast<size_t> (shape.chunk);
    while (nextFeed < count && static_cast<int> (batch.indices.size()) < shape.windowsPerRun)
    {
        const size_t slot = batch.indices.size();
        if (batch.left.size() <= slot)
        {
            batch.left.resize (slot + 1);
            batch.right.resize (slot + 1);
        }
        auto& left = batch.left[slot];
        auto& right = batch.right[slot];
        left.resize (chunk);
        right.resize (chunk);
        (*feed) (nextFeed, left.data(), right.data());

        if (shape.skipQuiet)
        {
            float peak = 0.0f;
            for (size_t i = 0; i < chunk; ++i)
                peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
            if (peak < 1e-4f)
            {
                std::vector<std::vector<float>> outputs (static_cast<size_t> (shape.outputCount),
                                                         std::vector<float> (2 * chunk, 0.0f));
                if (! outputs.empty())
                {
                    std::copy (left.begin(), left.end(), outputs[0].begin());
                    std::copy (right.begin(), right.end(), outputs[0].begin() + static_cast<ptrdiff_t> (chunk));
                }
                queued[nextFeed] = std::move (outputs);
                ++skippedWindows;
                ++nextFeed;
                continue;
            }
        }
        batch.indices.push_back (nextFeed++);
    }
}

void WindowRunner::deliver (WindowBatch& batch)
{
    steps.applyMasks (batch);
    for (size_t slot = 0; slot < batch.indices.size(); ++slot)
        handOver (batch.indices[slot], batch.results[slot]);
}

void WindowRunner::handOver (int64_t window, const std::vector<std::vector<float>>& outputs)
{
    // Every earlier window was either in an earlier batch or passed through as quiet when it was
    // collected, so a batch window is normally next in line and goes out without a copy.
    if (window != nextTake)
    {
        queued[window] = outputs;
        return;
    }
    (*take) (window, outputs);
    ++nextTake;
    handOverQueued();
}

void WindowRunner::handOverQueued()
{
    while (! queued.empty() && queued.begin()->first == nextTake)
    {
        auto node = queued.extract (queued.begin());
        (*take) (node.key(), node.mapped());
        ++nextTake;
    }
}

} // namespace rvb
