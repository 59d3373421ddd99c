#pragma once

#include <cstdint>
#include <string>

namespace rvb
{

/** Refuses an overlap count that gives windows of `windowFrames` frames no step: the overlapped loop
    steps by windowFrames / overlap frames, so the count must lie between 1 and the window length.
    Throws std::runtime_error "<what> of <overlap> doesn't fit a window of <windowFrames> frames
    (1 to <windowFrames>)"; `what` names the count, for example "the de-reverb overlap". */
void checkOverlap (int overlap, int64_t windowFrames, const std::string& what = "an overlap");

} // namespace rvb
