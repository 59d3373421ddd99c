/*
 * Gives rev::IrInfo feature vectors of different lengths and first values, and checks that
 * hasFeatures and readFeatures accept the same ones: exactly 90 values, the first of which rounds
 * to 1.
 */
#include "rooms/IrInfo.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
/** A vector of `size` values: `first`, then 2, 3, 4, ... */
std::vector<float> featureVector (size_t size, float first)
{
    std::vector<float> v (size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<float> (i + 1);
    if (size > 0)
        v[0] = first;
    return v;
}
} // namespace

TEST (IrInfo, ReadsFeaturesOnlyFromNinetyValuesOfVersionOne)
{
    struct Case
    {
        const char* name;
        size_t size;
        float first;
        bool readable;
    };
    const Case cases[] = {
        { "version 1", 90, 1.0f, true },
        { "1.4 rounds to 1", 90, 1.4f, true },
        { "0.5 rounds away from zero to 1", 90, 0.5f, true },
        { "1.5 rounds to 2", 90, 1.5f, false },
        { "0.49 rounds to 0", 90, 0.49f, false },
        { "-1", 90, -1.0f, false },
        { "not a number", 90, std::numeric_limits<float>::quiet_NaN(), false },
        { "89 values", 89, 1.0f, false },
        { "91 values", 91, 1.0f, false },
        { "empty", 0, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::IrInfo entry;
        entry.features = featureVector (c.size, c.first);
        rev::IrInfo::FeatureRecord record;
        // No vector here holds -7, so a record that is still full of -7 shows that a refused read
        // wrote nothing to it.
        record.fill (-7.0f);
        EXPECT_EQ (entry.hasFeatures(), c.readable);
        EXPECT_EQ (entry.readFeatures (record), c.readable);
        // The leading version value is not copied out: record[0] is the vector's second value, 2,
        // and so record[i] is i + 2.
        for (size_t i = 0; i < record.size(); ++i)
            ASSERT_EQ (record[i], c.readable ? static_cast<float> (i + 2) : -7.0f) << "at " << i;
    }
}
