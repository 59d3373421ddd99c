/*
 * Computes window counts from lengths alone, and a network's hop and fade from its window size.
 */
#include "engine/WindowEstimate.h"

#include <algorithm>

namespace engine
{
namespace
{
    int64_t ceilDiv (int64_t a, int64_t b) { return (a + b - 1) / b; }
}

int64_t estimateWindowCount (int64_t frames, NominalWindow nominal, int overlap)
{
    if (frames <= 0)
        return 0;

    if (overlap <= 0)
        return frames <= nominal.window ? 1 : 1 + ceilDiv (frames - nominal.window, nominal.hop);

    // For 1000000 frames, a window of 261120 and overlap 2, the hop is 130560 and the padding
    // 261120, which makes 10 windows.
    const int64_t hop = nominal.window / overlap;
    const int64_t edge = 2 * nominal.window - 2 * hop;
    const int64_t pad = (overlap != 1 && edge < frames) ? edge : 0;
    return ceilDiv (frames + pad, hop);
}

rvb::Join defaultJoin (int windowFrames, NominalWindow nominal)
{
    const auto fade = std::min<int64_t> (windowFrames / 2, nominal.fade);
    const auto hop = std::min<int64_t> (windowFrames - fade, nominal.hop);
    return { (int) hop, (int) fade };
}

} // namespace engine
