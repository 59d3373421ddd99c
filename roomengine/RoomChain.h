#pragma once

#include "roomengine/IrUpdate.h"
#include "roomengine/LinearRamp.h"
#include "roomengine/PartitionedConvolver.h"
#include "roomengine/RoomEq.h"
#include "roomengine/TransientShaper.h"
#include "scene/SourceScene.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace rev
{

/** A delay line of two float rings whose delay moves with an equal-power crossfade: a new delay
    starts a crossfade of `fadeLength` samples from the old tap to the new one, and a further change
    waits until it has finished. */
struct PreDelayLine
{
    std::vector<float> left, right;
    int mask = 0;
    int write = 0;
    int current = 0;
    int target = 0;
    int fadeLeft = 0;
    int fadeLength = 0;

    /** Rings of the smallest power of two above `minimumSamples`; indices and delays 0. Allocates. */
    void prepare (int minimumSamples, int crossfadeSamples);
    void clear() noexcept;

    /** Writes x (scaled by gain[i]) and reads the delayed value, n samples in place, asking for
        `delaySamples` (clamped to the ring). */
    void process (float* l, float* r, const float* gain, int n, int delaySamples) noexcept;
};

/** One part's room: its convolver, pre-delay line, gain ramps, ducking, both EQs and the transient
    shaper, plus the pending slot through which the render thread hands it new rooms. A record of the
    RoomEngine; the processor's Live path also works on it directly (wet ramp, room EQ, convolver).

    Threads: the render thread writes `pending` (exchange) and reads the convolver's state size; the
    audio thread does everything else. */
struct RoomChain
{
    PartitionedConvolver convolver;
    PreDelayLine preDelay;
    LinearRamp dryGain, originalGain, wetGain, level, width;
    float duckEnvelope = 0;
    LinearRamp duckGain;
    bool hasIr = false;
    std::atomic<IrUpdate*> pending { nullptr };
    float tailSeconds = 0;
    int loadedVersion = -1;      // the room version of the last update taken (-1: none since prepare)
    RoomEq roomEq;
    SourceScene::EqCopy roomEqCopy;
    RoomEq partEq;
    SourceScene::EqCopy partEqCopy;
    TransientShaper shaper;

    RoomChain() = default;
    RoomChain (const RoomChain&) = delete;
    RoomChain& operator= (const RoomChain&) = delete;

    /** True while the convolver has a room or still rings out something. Audio thread. */
    bool isActive() const noexcept { return hasIr || ! convolver.isIdle(); }
};

} // namespace rev
