/*
 * Checks that the shape is read from the right rows of a part's values. Each row holds 1000 plus
 * its own index, so a swapped row shows up as a wrong number.
 */
#include "roomengine/IrShape.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

TEST (IrShape, ReadsTheShapeRowsOfAPartRecord)
{
    std::array<float, rev::kPartParamCount> values {};
    for (size_t row = 0; row < values.size(); ++row)
        values[row] = 1000.0f + static_cast<float> (row);
    values[rev::PartRow::reverse] = 0.6f;
    const auto shape = rev::IrShape::fromPartValues (values);
    EXPECT_EQ (shape.size, 1006.0f);
    EXPECT_EQ (shape.decay, 1007.0f);
    EXPECT_EQ (shape.length, 1008.0f);
    EXPECT_EQ (shape.attackMs, 1009.0f);
    EXPECT_EQ (shape.earlyLate, 1010.0f);
    EXPECT_EQ (shape.damping, 1011.0f);
    EXPECT_EQ (shape.bassDecay, 1012.0f);
    EXPECT_TRUE (shape.reverse);
    // Reverse is on strictly above one half: 0.6 sets it, while exactly 0.5 does not.
    values[rev::PartRow::reverse] = 0.5f;
    EXPECT_FALSE (rev::IrShape::fromPartValues (values).reverse);
}

} // namespace
