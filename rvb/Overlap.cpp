/*
 * Rejects an overlap that would make the loop's integer step zero: 5 over a 4-frame window gives 4
 * / 5 = 0.
 */
#include "rvb/Overlap.h"

#include <stdexcept>

namespace rvb
{

void checkOverlap (int overlap, int64_t windowFrames, const std::string& what)
{
    if (overlap < 1 || overlap > windowFrames)
        throw std::runtime_error (what + " of " + std::to_string (overlap) + " doesn't fit a window of "
                                  + std::to_string (windowFrames) + " frames (1 to " + std::to_string (windowFrames) + ")");
}

} // namespace rvb
