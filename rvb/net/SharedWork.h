#pragma once

#include "ggml.h"

#include <atomic>
#include <cstdint>

namespace rvb
{

/** Hands the items of one run of a custom graph operation to whichever of its threads asks next, so that
    a thread the system holds back (a busy machine) leaves its share to the others rather than making
    them all wait at the end of the operation.

    The two counters live in the operation's own tensor, in parameter words that ggml's custom operations
    leave unused (their parameters take the first 24 bytes). The last thread to finish sets them back
    to zero; the graph's barrier after the operation makes that visible to its next run.

    Every thread of the run must make one SharedWork and take items until it gets one past the end. */
class SharedWork
{
public:
    SharedWork (ggml_tensor* dst, int threads) : counters (dst->op_params + firstWord), threads (threads) {}

    ~SharedWork()
    {
        if (done().fetch_add (1, std::memory_order_acq_rel) == threads - 1)
        {
            next().store (0, std::memory_order_relaxed);
            done().store (0, std::memory_order_release);
        }
    }

    SharedWork (const SharedWork&) = delete;
    SharedWork& operator= (const SharedWork&) = delete;

    /** The next item nobody has taken; from the item count on, there are none left. */
    int64_t take() { return next().fetch_add (1, std::memory_order_relaxed); }

private:
    static constexpr int firstWord = 12;
    static_assert ((firstWord + 2) * sizeof (int32_t) <= GGML_MAX_OP_PARAMS);

    std::atomic_ref<int32_t> next() { return std::atomic_ref<int32_t> (counters[0]); }
    std::atomic_ref<int32_t> done() { return std::atomic_ref<int32_t> (counters[1]); }

    int32_t* counters;
    const int threads;
};

} // namespace rvb
