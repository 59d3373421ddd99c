/*
 * Checks the reading of a model's manifest, a text of records that place tensors in a payload of
 * floats, and of the ids in it. A record is an id, an offset in bytes, a count in floats, the
 * number of dimensions and then each dimension, separated by blanks or line ends. readManifest
 * takes the payload's size in floats, so it can refuse ranges that leave the payload or overlap.
 * Each refusal is a runtime_error whose whole message is a code, and the tables pin which rule
 * gives which code.
 */
#include "rvb/model/ManifestEntry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
/** The code a manifest fails with over a payload of `floats` floats, or "" when it is accepted. */
std::string codeOf (const std::string& manifest, uint64_t floats)
{
    try
    {
        rvb::readManifest (manifest, floats);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST (Manifest, ChecksEveryRecord)
{
    struct Case { const char* name; const char* manifest; uint64_t floats; const char* code; };
    // "5 0 6 2 2 3" is id 5 at byte 0 with 6 floats in 2 dimensions, 2 by 3. Offsets must be
    // multiples of 4 below 2^63, counts and dimensions positive, and the number of dimensions 1 to
    // 8. A range may end exactly at the payload's end: offset 16 plus 6 floats is byte 40, which
    // is 10 floats. Starting at 20 it would end at 44 and gives R309. Dimensions are read before
    // the range is checked, so a huge count with an unreadable dimension gives R305.
    const Case cases[] = {
        { "empty", "", 0, "" },
        { "only blanks", " \t\n\n ", 10, "" },
        { "2x3 over 6 floats", "5 0 6 2 2 3\n", 6, "" },
        { "tabs and line ends are blanks", "5\t0\n6 2\n2\t3", 6, "" },
        { "dims pass count", "5 0 6 2 2 4\n", 8, "R307" },
        { "count above dims", "5 0 7 2 2 3\n", 7, "R307" },
        { "dims below count", "5 0 12 2 2 3\n", 12, "R307" },
        { "offset not a multiple of 4", "5 2 6 2 2 3\n", 8, "R302" },
        { "offset with bit 63", "5 9223372036854775808 1 1 1\n", 8, "R302" },
        { "negative offset wraps to bit 63", "5 -4 1 1 1\n", 8, "R302" },
        { "count 0", "5 0 0 1 1\n", 8, "R303" },
        { "negative count", "5 0 -6 2 2 3\n", 8, "R303" },
        { "ndims 0", "5 0 1 0\n", 8, "R304" },
        { "ndims 9", "5 0 1 9 1 1 1 1 1 1 1 1 1\n", 8, "R304" },
        { "ndims 8", "5 0 1 8 1 1 1 1 1 1 1 1\n", 8, "" },
        { "trailing id without numbers", "5 0 6 2 2 3\n9\n", 6, "R301" },
        { "offset not a number", "5 x 6 2 2 3\n", 6, "R301" },
        { "offset past 64 bits", "5 18446744073709551616 6 2 2 3\n", 6, "R301" },
        { "count missing", "5 0\n", 6, "R301" },
        { "a dim missing", "5 0 6 2 2\n", 6, "R305" },
        { "a dim not a number", "5 0 6 2 2 x\n", 6, "R305" },
        { "a dim past 32 bits", "5 0 6 2 2 4294967299\n", 6, "R305" },
        { "a dim of 0", "5 0 6 2 0 3\n", 6, "R306" },
        { "a negative dim", "5 0 6 2 -2 -3\n", 6, "R306" },
        { "dims whose product would overflow", "5 0 4 3 65536 65536 65536\n", 8, "R307" },
        { "same id text twice", "5 0 2 1 2\n5 8 2 1 2\n", 4, "R308" },
        { "7 and 007 are different texts", "7 0 2 1 2\n007 8 2 1 2\n", 4, "" },
        { "last float is the payload's last", "5 16 6 2 2 3\n", 10, "" },
        { "one float past the payload", "5 20 6 2 2 3\n", 10, "R309" },
        { "empty payload", "5 0 1 1 1\n", 0, "R309" },
        { "offset far past the payload", "5 4000000 1 1 1\n", 10, "R309" },
        { "count far past the payload", "5 0 1099511627776 2 1048576 1048576\n", 10, "R309" },
        { "a dim past 32 bits with a huge count", "5 0 9223372036854775807 1 9223372036854775807\n", 10, "R305" },
        { "touching ranges", "1 0 6 1 6\n2 24 4 1 4\n", 10, "" },
        { "overlap in order", "1 0 6 1 6\n2 20 5 1 5\n", 10, "R310" },
        { "overlap in reverse order", "2 20 5 1 5\n1 0 6 1 6\n", 10, "R310" },
        { "one range inside another", "1 0 10 1 10\n2 8 1 1 1\n3 36 1 1 1\n", 10, "R310" },
        { "the same range twice", "1 0 2 1 2\n2 0 2 1 2\n", 4, "R310" },
        { "id text is not checked here", "abc 0 1 1 1\n", 1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (codeOf (c.manifest, c.floats), c.code);
    }
}

TEST (Manifest, KeepsRecordsInOrder)
{
    // The first record lies behind the second in the payload: it covers bytes 24 to 40, the other
    // 0 to 24. The entries must still come back in the order of the text, even though finding
    // overlaps has to compare positions. Ids stay text, so "0005" keeps its zeros.
    const auto entries = rvb::readManifest ("9 24 4 2 2 2\n0005 0 6 2 2 3\n", 10);
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].id, "9");
    EXPECT_EQ (entries[0].offset, 24u);
    EXPECT_EQ (entries[0].count, 4);
    EXPECT_EQ (entries[0].dims, (std::vector<int32_t> { 2, 2 }));
    EXPECT_EQ (entries[1].id, "0005");
    EXPECT_EQ (entries[1].offset, 0u);
    EXPECT_EQ (entries[1].count, 6);
    EXPECT_EQ (entries[1].dims, (std::vector<int32_t> { 2, 3 }));
}

TEST (Manifest, ParsesTensorIds)
{
    struct Case { const char* text; uint32_t id; const char* code; };
    // R311 is about form: an id needs one to ten digits and nothing else, so eleven digits fail
    // even when their value is 1. R312 is for well-formed ids above 4294967295, the largest 32-bit
    // value. Leading zeros within ten digits don't change the value.
    const Case cases[] = {
        { "0", 0, "" },
        { "0012", 12, "" },
        { "4294967295", 4294967295u, "" },
        { "0000000001", 1, "" },
        { "4294967296", 0, "R312" },
        { "9999999999", 0, "R312" },
        { "12345678901", 0, "R311" },
        { "00000000001", 0, "R311" },
        { "", 0, "R311" },
        { "-1", 0, "R311" },
        { "+1", 0, "R311" },
        { "1a", 0, "R311" },
        { "0x10", 0, "R311" },
        { " 1", 0, "R311" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("\"") + c.text + "\"");
        try
        {
            EXPECT_EQ (rvb::parseTensorId (c.text), c.id);
            // Reached only when the id was accepted, so a row that expects a code fails here.
            EXPECT_STREQ ("", c.code);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), c.code);
        }
    }
}
