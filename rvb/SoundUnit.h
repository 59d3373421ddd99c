#pragma once

#include "rvb/SoundSpan.h"

#include <cstdint>
#include <vector>

namespace rvb
{

/** One stretch of input for the de-reverb network: pieces of a part laid end to end. A unit of
    several spans is at most one de-reverb window long; a unit of one long run may be longer. */
struct SoundUnit
{
    std::vector<SoundSpan> spans;  // ascending and disjoint
    int64_t frames = 0;            // sum of end - start over the spans
};

} // namespace rvb
