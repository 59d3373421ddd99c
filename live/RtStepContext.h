#pragma once

#include "live/RtLayer.h"
#include "live/RtTimeCache.h"

namespace rev
{

/** What one dispatch of a network step needs besides its task index: the layer it works in with
    that layer's time cache, the frame's rotary cosines and sines (headWidth/2 values each) and the
    attention scale. Lives on the stack of the frame for the length of the dispatch; steps only
    read it. */
struct RtStepContext
{
    const RtLayer* layer = nullptr;
    RtTimeCache* cache = nullptr;
    const float* cosines = nullptr;
    const float* sines = nullptr;
    float scale = 1.0f;
};

} // namespace rev
