#pragma once

#include "rvb/Join.h"
#include "rvb/SoundUnit.h"
#include "rvb/net/Bsr.h"
#include "rvb/net/UnitWindow.h"
#include "rvb/net/WindowRunner.h"
#include "rvb/signal/Stereo.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace rvb
{

/** Turns whole recordings into network windows of `chunk` frames and the windows' outputs back into
    whole recordings, in one of three ways:

    - joined: windows a fixed hop apart, crossfaded linearly over the join's fade;
    - overlapped: windows chunk / overlap apart over a mirror-padded copy of the input, with linear
      edge fades of chunk / 10 chosen per group of `batchSize` windows;
    - units: the joined scheme over sound units, stretches of the input that the network sees back
      to back as one signal; frames outside every unit keep the input in output 0 and silence in
      the others.

    Each loop lists its windows, hands a feed and a take to `run` (the network's window runner),
    sums the weighted window outputs, divides by the summed weights, reports progress after every
    window and stores the measured seconds per window. A loop never touches the device.

    One call at a time, on the calling thread; every buffer belongs to the call. Throws
    std::runtime_error "cancelled" when the progress function returns false (after that window,
    returning nothing), and passes on every exception of `run`. */
class WindowLoops
{
public:
    using Run = std::function<void (int64_t count, const WindowFeed& feed, const WindowTake& take)>;

    /** `secondsPerWindow` receives the run time per window of every call that ran a window. */
    WindowLoops (int chunk, int outputCount, Run run, double& secondsPerWindow);

    std::vector<Stereo> demixJoined (const Stereo& input, Join join, const Bsr::Progress& progress);
    /** Throws when `overlap` or `batchSize` is below 1 or `overlap` exceeds the chunk. */
    std::vector<Stereo> demix (const Stereo& input, int batchSize, int overlap, const Bsr::Progress& progress);
    /** Throws when a unit's spans lie outside the input or do not add up to its frames. */
    std::vector<Stereo> demixUnits (const Stereo& input, const std::vector<SoundUnit>& units, Join join,
                                    const Bsr::Progress& progress);

    /** Windows of the joined loop for `frames` frames. */
    static int64_t joinedWindowCount (int64_t frames, int64_t chunk, int64_t hop) noexcept;
    /** Windows of the overlapped loop for `frames` frames (0 when the step chunk / overlap is 0). */
    static int64_t overlappedWindowCount (int64_t frames, int64_t chunk, int64_t overlap) noexcept;
    /** The overlapped loop's window shape: 1, with linear ramps from exactly 0 to exactly 1 over
        chunk / 10 frames at both ends (all 1 for a chunk below 10 frames). */
    static std::vector<float> edgeFadeShape (int64_t chunk);
    /** The unit loop's windows, unit by unit in list order. */
    static std::vector<UnitWindow> unitWindows (const std::vector<SoundUnit>& units, int64_t chunk, int64_t hop);

private:
    void runTimed (int64_t count, const WindowFeed& feed, const WindowTake& take);

    int chunk;
    int outputCount;
    Run run;
    double& secondsPerWindow;
};

} // namespace rvb
