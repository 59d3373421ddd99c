#pragma once

#include "platform/HugePageAllocator.h"

#include <memory>
#include <vector>

namespace rev
{

struct RtModel;

/** The packed panels of a model: every weight of them is read once per frame, tens of megabytes. */
using RtPackedBuffer = std::vector<float, platform::HugePageAllocator<float>>;

/** Packs the eight layer linears of every layer of `model`, each band's input and output linear
    and the filter and gate heads into 16-column panels (the layout the packed products read) in
    one buffer shared by every model built from the same file, sets each linear's panels and
    returns the buffer; the model keeps it alive.

    The buffer is keyed by the model's name, its file's size and its modification time in seconds
    (0 and 0 when the file cannot be examined). A key whose buffer is still alive and of the length
    this model needs is reused without packing. Entries hold weak references, so the buffer goes with
    the last model. Any thread: the cache's map and the packing run under one process-wide mutex. */
std::shared_ptr<RtPackedBuffer> rtPackedWeightCache (RtModel& model);

/** How many buffers the cache has packed in this process. */
int rtPackedWeightPackCount();

} // namespace rev
