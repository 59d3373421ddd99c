#pragma once

#include "scene/PartParam.h"

#include <span>

namespace rev
{

/** The eight settings of a part that shape its room's impulse response, each in the parameter's own
    unit (percent; milliseconds for attack; -100..100 for early/late). rev::shapeIr clamps only the
    size; the others are expected in the part table's ranges. */
struct IrShape
{
    float size = 100;
    float decay = 100;
    float length = 100;
    float attackMs = 0;
    float earlyLate = 0;
    float damping = 0;
    float bassDecay = 100;
    bool reverse = false;

    /** Reads the shape rows of a part's value record (nineteen values in part table order). */
    static IrShape fromPartValues (std::span<const float, kPartParamCount> values) noexcept;
};

} // namespace rev
