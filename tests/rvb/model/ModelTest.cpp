/*
 * Builds models in memory from a float payload and two texts, then checks the tensor table, the
 * attribute map, the error codes and the release of the weights. A manifest row holds id, byte
 * offset, float count, number of dims and the dims themselves; an attribute line holds a key, one
 * blank and the value. The payload counts up from zero, so a value read back shows which offset it
 * came from. Bad input surfaces as an exception whose text is a short code, or as a standard
 * conversion error when an attribute is read as an int.
 */
#include "rvb/model/Model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

namespace
{
std::vector<float> countingPayload (size_t floats)
{
    std::vector<float> payload (floats);
    std::iota (payload.begin(), payload.end(), 0.0f);
    return payload;
}

rvb::Model makeModel (size_t floats, std::string manifest, std::string attributes = {})
{
    return rvb::Model ("test model", countingPayload (floats), std::move (manifest), std::move (attributes));
}
} // namespace

TEST (Model, BuildsTheTensorTableOverThePayload)
{
    // The second row starts at byte 24, which is float 24 / 4 = 6, right behind the 2 x 3 tensor;
    // its values are therefore 6 to 9.
    auto model = makeModel (10, "5 0 6 2 2 3\n9 24 4 1 4\n");
    ASSERT_EQ (model.tensors.size(), 2u);

    const auto& five = model.tensor (5);
    EXPECT_EQ (five.dims, (std::vector<int64_t> { 2, 3 }));
    EXPECT_EQ (five.count, 6);
    EXPECT_EQ (five.data, model.payload.data());

    const auto& nine = model.tensor (9);
    EXPECT_EQ (nine.data, model.payload.data() + 6);
    EXPECT_EQ (model.floats (9, { 4 }), (std::vector<float> { 6, 7, 8, 9 }));
}

TEST (Model, EmptyManifestGivesAnEmptyTable)
{
    auto model = makeModel (0, "", "noblank\nnorhere");
    EXPECT_TRUE (model.tensors.empty());
    EXPECT_TRUE (model.attributes.empty());
}

TEST (Model, LaterIdTextWithTheSameNumberReplacesTheEarlier)
{
    // Both 7 and 007 read as the number 7. The rows cover separate ranges, bytes 0 to 7 and 8 to
    // 23, so the overlap check has nothing to refuse.
    auto model = makeModel (6, "7 0 2 1 2\n007 8 4 2 2 2\n");
    ASSERT_EQ (model.tensors.size(), 1u);
    EXPECT_EQ (model.tensor (7).dims, (std::vector<int64_t> { 2, 2 }));
    EXPECT_EQ (model.tensor (7).data, model.payload.data() + 2);
}

TEST (Model, RefusesBadManifestsAndIds)
{
    struct Case { const char* name; const char* manifest; size_t floats; const char* code; };
    // Row 2 of the overlap case covers bytes 20 to 39 and fits the 40-byte payload, but row 1 runs
    // to byte 23, so the overlap is the sole fault.
    const Case cases[] = {
        { "overlap", "1 0 6 1 6\n2 20 5 1 5\n", 10, "R310" },
        { "past the payload", "1 0 11 1 11\n", 10, "R309" },
        { "id not digits", "abc 0 1 1 1\n", 1, "R311" },
        { "id of 2^32", "4294967296 0 1 1 1\n", 1, "R312" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Named strings, not temporaries, so their state can be read after the constructor has
        // thrown.
        std::string manifest = c.manifest;
        std::string attributes = "3 256\n";
        try
        {
            rvb::Model model ("m", countingPayload (c.floats), std::move (manifest), std::move (attributes));
            ADD_FAILURE() << "accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), c.code);
        }
        // Both texts are wiped and emptied on the way out too.
        EXPECT_TRUE (manifest.empty());
        EXPECT_TRUE (attributes.empty());
    }
}

TEST (Model, WipesTheTextsItWasBuiltFrom)
{
    std::string manifest = "5 0 6 2 2 3\n";
    std::string attributes = "3 256\n";
    rvb::Model model ("m", countingPayload (6), std::move (manifest), std::move (attributes));
    EXPECT_TRUE (manifest.empty());
    EXPECT_TRUE (attributes.empty());
    EXPECT_EQ (model.attributes.at (3), "256");
}

TEST (Model, ParsesAttributeLines)
{
    struct Case { const char* name; const char* text; std::map<uint32_t, std::string> attributes; };
    // The first blank splits key from value, so a leading blank leaves an empty key, read as 0.
    // 4294967297 is 2^32 + 1 and keeps its low 32 bits, 1; a key past 64 bits saturates, and its
    // low 32 bits are all ones.
    const Case cases[] = {
        { "one line", "12 1\n", { { 12, "1" } } },
        { "later value replaces", "12 1\n12 0\n", { { 12, "0" } } },
        { "empty value", "9 \n", { { 9, "" } } },
        { "value keeps its blanks", "1 a b  c\n", { { 1, "a b  c" } } },
        { "last line without line feed", "1 x\n2 y", { { 1, "x" }, { 2, "y" } } },
        { "line without blank ignored", "17\n4 5\n", { { 4, "5" } } },
        { "empty lines ignored", "\n\n4 5\n\n", { { 4, "5" } } },
        { "key that is no number", "abc 5\n", { { 0, "5" } } },
        { "key with trailing letters", "7x 5\n", { { 7, "5" } } },
        { "key reduced to 32 bits", "4294967297 5\n", { { 1, "5" } } },
        { "key past 64 bits", "99999999999999999999999 5\n", { { 4294967295u, "5" } } },
        { "leading blank gives key 0", " 12 5\n", { { 0, "12 5" } } },
        { "carriage return stays in the value", "1 x\r\n", { { 1, "x\r" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (makeModel (0, "", c.text).attributes, c.attributes);
    }
}

TEST (Model, ReadsIntAttributes)
{
    auto model = makeModel (0, "", "9 \n12 1\n13 12abc\n14  -3\n15 +7\n");
    struct Case { uint32_t key; int fallback; int value; };
    const Case cases[] = {
        { 9, 4, 4 },     // empty value
        { 99, 4, 4 },    // missing
        { 12, 4, 1 },
        { 13, 4, 12 },   // stops at the first non-digit
        { 14, 4, -3 },   // leading blank and sign
        { 15, 4, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (model.attributeInt (c.key, c.fallback), c.value);
    }
}

TEST (Model, IntAttributeThatIsNoNumberFailsWithTheConversionError)
{
    // A value that is present but unreadable throws instead of giving the fallback; 99999999999 is
    // a number but exceeds an int.
    auto model = makeModel (0, "", "1 abc\n2 99999999999\n");
    EXPECT_THROW (model.attributeInt (1, 0), std::invalid_argument);
    EXPECT_THROW (model.attributeInt (2, 0), std::out_of_range);
}

TEST (Model, ChecksTensorsByIdAndDims)
{
    auto model = makeModel (6, "5 0 6 2 2 3\n");
    struct Case { const char* name; uint32_t id; std::vector<int64_t> dims; const char* code; };
    // The flattened case has the right count, 6, and is still refused: the dims must match one by
    // one.
    const Case cases[] = {
        { "exact", 5, { 2, 3 }, "" },
        { "missing id", 6, { 2, 3 }, "R140" },
        { "transposed", 5, { 3, 2 }, "R141" },
        { "flattened", 5, { 6 }, "R141" },
        { "extra dim", 5, { 2, 3, 1 }, "R141" },
        { "no dims", 5, {}, "R141" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            EXPECT_EQ (model.floats (c.id, c.dims), (std::vector<float> { 0, 1, 2, 3, 4, 5 }));
            // Reached when floats() returned; a case that should have thrown fails here because
            // its code isn't empty.
            EXPECT_STREQ ("", c.code);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), c.code);
        }
    }
    EXPECT_THROW (model.tensor (6), std::runtime_error);
}

TEST (Model, ReleasingWeightsKeepsNameAndAttributes)
{
    auto model = makeModel (6, "5 0 6 2 2 3\n", "12 1\n9 \n");
    model.releaseWeights();
    EXPECT_TRUE (model.tensors.empty());
    EXPECT_TRUE (model.payload.empty());
    // Zero capacity shows that the memory was given back; clearing the vector alone would keep it.
    EXPECT_EQ (model.payload.capacity(), 0u);
    EXPECT_EQ (model.name, "test model");
    EXPECT_EQ (model.attributeInt (12, 0), 1);
    EXPECT_EQ (model.attributeInt (9, 4), 4);
    try
    {
        model.tensor (5);
        ADD_FAILURE() << "tensor still there";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "R140");
    }
}
