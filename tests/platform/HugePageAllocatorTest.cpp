#include "platform/HugePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using HugeVector = std::vector<float, rev::platform::HugePageAllocator<float>>;

TEST (HugePageAllocator, HoldsWhatItIsGivenOnTwoMegabyteBoundaries)
{
    // One value, less than a page, and a size that ends part way into a huge page.
    for (const std::size_t count : { std::size_t (1), std::size_t (1000), std::size_t (3) << 20 })
    {
        SCOPED_TRACE (count);
        HugeVector values (count);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (values.data()) % (std::uintptr_t (2) << 20), 0u);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = static_cast<float> (i % 4099);
        values.push_back (-1.0f);   // grows into a new block, copying the old one
        ASSERT_EQ (values.size(), count + 1);
        EXPECT_EQ (values[count - 1], static_cast<float> ((count - 1) % 4099));
        EXPECT_EQ (values[count / 2], static_cast<float> ((count / 2) % 4099));
        EXPECT_EQ (values.back(), -1.0f);
    }
}
