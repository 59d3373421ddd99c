#pragma once

#include "roomengine/ConvolverState.h"
#include "roomengine/PartitionSet.h"

#include <cstdint>
#include <memory>

namespace rev
{

/** One part's new room as the render thread hands it to a room chain: the partition sets and,
    when the chain's delay line is too small for it, a larger convolver state. Owned by whoever holds
    it: the render thread builds it, a chain's pending slot passes it to the audio thread, which
    moves the sets into its convolver and hands the emptied record back through the engine's retired
    ring for the render thread to free. */
struct IrUpdate
{
    std::unique_ptr<PartitionSet> head;      // may be null
    std::unique_ptr<PartitionSet> tail;      // null when the response fits in the head
    std::unique_ptr<ConvolverState> state;   // null when the chain's state is large enough
    std::int32_t irLength = 0;               // samples
    double sampleRate = 0;                   // the rate the response was shaped for
    bool empty = true;                       // the part has no room
    std::int32_t version = 0;                // the scene's room version it was built from

    /** The link of the engine's retired ring's waiting list (RetiredRing); owns nothing. */
    IrUpdate* nextRetired = nullptr;
};

} // namespace rev
