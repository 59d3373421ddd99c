#include "engine/WindowEstimate.h"

#include <stdexcept>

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

    const int64_t hop = nominal.window / overlap;
    const int64_t edge = 2 * nominal.window - 2 * hop;
    const int64_t pad = (overlap != 1 && edge < frames) ? edge : 0;
    return ceilDiv (frames + pad, hop);
}

void checkOverlap (int overlap, NominalWindow nominal, const std::string& option)
{
    if (overlap > nominal.window)
        throw std::runtime_error (option + " " + std::to_string (overlap) + " is larger than the network's window of "
                                  + std::to_string (nominal.window) + " frames");
}

} // namespace engine
