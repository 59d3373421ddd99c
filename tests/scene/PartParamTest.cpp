/*
 * Pins down the table that describes one part's parameters, along with two helpers: a lookup by
 * row number and the rule that turns a float into on or off. A row's number must equal its
 * position, so inserting or moving a row breaks the first two tests. Nothing is shared or changed
 * between the tests, so they can run in any order.
 */
#include "scene/PartParam.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

TEST (PartParam, NineteenRowsNumberedInTableOrder)
{
    const char* suffixes[] = { "level", "mute", "solo", "origroom", "mix", "predelay", "size",
                               "decay", "length", "attack", "earlylate", "damping", "lowdecay",
                               "width", "duck", "reverse", "roomon", "tattack", "tsustain" };
    // Stops the test on a mismatch, because the loop uses the table's size to index suffixes.
    ASSERT_EQ (rev::kPartParams.size(), std::size (suffixes));
    for (size_t row = 0; row < rev::kPartParams.size(); ++row)
    {
        SCOPED_TRACE (row);
        EXPECT_EQ (rev::kPartParams[row].index, static_cast<int64_t> (row));
        EXPECT_STREQ (rev::kPartParams[row].idSuffix, suffixes[row]);
    }
}

TEST (PartParam, OnlyTheShapeRowsAndReverseNeedANewImpulseResponse)
{
    // By suffix these are size, decay, length, attack, earlylate, damping, lowdecay and reverse.
    const std::set<int> reshapeRows { 6, 7, 8, 9, 10, 11, 12, 15 };
    for (const auto& p : rev::kPartParams)
    {
        SCOPED_TRACE (p.idSuffix);
        EXPECT_EQ (p.reshape, reshapeRows.count (static_cast<int> (p.index)) == 1);
    }
}

TEST (PartParam, EveryRowHasAUsableRangeAndKind)
{
    for (const auto& p : rev::kPartParams)
    {
        SCOPED_TRACE (p.idSuffix);
        EXPECT_LT (p.minimum, p.maximum);
        EXPECT_GE (p.defaultValue, p.minimum);
        EXPECT_LE (p.defaultValue, p.maximum);
        EXPECT_NE (p.valueKind, rev::ParamKind::Hertz);
        // The switches are exactly the rows that run from 0 to 1.
        const bool isSwitch = p.valueKind == rev::ParamKind::OnOff;
        EXPECT_EQ (isSwitch, p.minimum == 0.0f && p.maximum == 1.0f);
    }
}

TEST (PartParam, MixKeepsTheTableDefaultBesideThePerPartDefaults)
{
    EXPECT_EQ (rev::kPartParams[rev::PartRow::mix].defaultValue, 10.0f);
    EXPECT_EQ (rev::kPartMixDefaults, (std::array<float, 6> { 11, 3, 6, 7, 7, 11 }));
    EXPECT_STREQ (rev::kStemKeys[0].key, "vocals");
    EXPECT_STREQ (rev::kStemKeys[5].displayName, "Other");
}

TEST (PartParam, RowNumbersOutsideTheTableAreClamped)
{
    struct Case { int64_t row; const char* suffix; };
    // INT64_MAX shows that clamping comes before any narrowing: cut to 32 bits it would be -1 and
    // land on "level" instead of "tsustain".
    const Case cases[] = { { -1, "level" }, { INT64_MIN, "level" }, { 0, "level" },
                           { 15, "reverse" }, { 18, "tsustain" }, { 19, "tsustain" },
                           { INT64_MAX, "tsustain" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        EXPECT_STREQ (rev::partParam (c.row).idSuffix, c.suffix);
    }
}

TEST (PartParam, SwitchesAreOnAboveOneHalf)
{
    struct Case { float value; bool on; };
    // The comparison is strict, so exactly 0.5 is still off.
    const Case cases[] = { { 0.0f, false }, { 0.5f, false }, { 0.50001f, true }, { 1.0f, true }, { -1.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (rev::isSwitchOn (c.value), c.on);
    }
}

} // namespace
