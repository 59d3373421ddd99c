/*
 * Picks the room-shaping settings out of a part's value record by row, copying them unscaled in
 * their own units and turning the reverse row into a flag.
 */
#include "roomengine/IrShape.h"

namespace rev
{

IrShape IrShape::fromPartValues (std::span<const float, kPartParamCount> values) noexcept
{
    IrShape shape;
    shape.size = values[PartRow::size];
    shape.decay = values[PartRow::decay];
    shape.length = values[PartRow::length];
    shape.attackMs = values[PartRow::attack];
    shape.earlyLate = values[PartRow::earlyLate];
    shape.damping = values[PartRow::damping];
    shape.bassDecay = values[PartRow::lowDecay];
    shape.reverse = isSwitchOn (values[PartRow::reverse]);
    return shape;
}

} // namespace rev
