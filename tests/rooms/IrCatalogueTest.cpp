/*
 * These tests build catalogue JSON as text and pass it to rev::readIrCatalogue with the number of
 * records the pack is said to hold. A null result means the whole catalogue was refused; otherwise
 * the entries come back sorted, each with the position of its record in packIndex. Small helpers
 * make one element, join elements into a catalogue and write number arrays. The tests cover what
 * is refused, how values of odd type or size are read, and the order of entries together with
 * lookup by id.
 */
#include "rooms/IrCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace
{
/** An "irs" element of the given family and name with `extra` JSON members. */
std::string element (const std::string& family, const std::string& name, const std::string& extra = "")
{
    // Nothing is escaped, so a family or name with a quote or backslash would break the JSON.
    // `extra` goes in as it is and needs no leading comma.
    std::string text = R"({"family":")" + family + R"(","name":")" + name + "\"";
    if (! extra.empty())
        text.append (",").append (extra);
    return text + "}";
}

std::string catalogueOf (const std::vector<std::string>& elements)
{
    std::string text = R"({"irs":[)";
    for (size_t i = 0; i < elements.size(); ++i)
        text.append (i > 0 ? "," : "").append (elements[i]);
    return text + "]}";
}

/** "[first, 2, 3, ...]" with `count` numbers. */
std::string numbers (int count, const std::string& first = "1")
{
    // A count of 0 gives "[]", and numbers (3, "1.4") gives "[1.4,2,3]". After the first, the
    // value at index i is i + 1, which the envelope checks rely on.
    std::string text = "[" + (count > 0 ? first : "");
    for (int i = 1; i < count; ++i)
        text.append (",").append (std::to_string (i + 1));
    return text + "]";
}

TEST (IrCatalogue, RejectsTheWholeCatalogueForABadElementOrCount)
{
    const auto a = element ("Rooms", "A");
    const auto b = element ("Halls", "B");
    struct Case { const char* name; std::string text; size_t records; bool accepted; };
    // Apart from the two cases about the count itself, the record count fits the elements or is 0
    // where there is no list to count. A refusal there must come from the text.
    const Case cases[] = {
        { "two elements for two records", catalogueOf ({ a, b }), 2, true },
        { "one short of the records", catalogueOf ({ a }), 2, false },
        { "one more than the records", catalogueOf ({ a, b }), 1, false },
        { "empty family", catalogueOf ({ a, element ("", "C") }), 2, false },
        { "no name", catalogueOf ({ a, R"({"family":"Rooms"})" }), 2, false },
        { "no family", catalogueOf ({ R"({"name":"A"})" }), 1, false },
        { "the same family and name twice", catalogueOf ({ a, element ("Rooms", "A", R"("rt60":2)") }), 2, false },
        { "same name in other letter case", catalogueOf ({ a, element ("Rooms", "a") }), 2, true },
        { "same name in another family", catalogueOf ({ a, element ("Halls", "A") }), 2, true },
        { "a number as the name", catalogueOf ({ R"({"family":"Rooms","name":12})" }), 1, true },
        { "not JSON", "{\"irs\":[", 0, false },
        { "a number the JSON reader cannot take", catalogueOf ({ element ("Rooms", "A", R"("rt60":1e99999999999)") }), 1, false },
        { "no irs", R"({"rooms":[]})", 0, false },
        { "irs not an array", R"({"irs":{}})", 0, false },
        { "empty catalogue for an empty pack", R"({"irs":[]})", 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto catalogue = rev::readIrCatalogue (c.text, c.records);
        EXPECT_EQ (catalogue != nullptr, c.accepted);
    }
}

TEST (IrCatalogue, ReadsAnElementsValuesAndLeavesTheRestAtTheirDefaults)
{
    // Positions in this list become packIndex. An envelope needs at least 64 values and keeps the
    // first 64, so 80 are enough and 10 are not. Features need 90 values, the first of which must
    // round to 1: 1.4 does, while 1.5 goes to 2.
    const std::vector<std::string> elements = {
        element ("Rooms", "Bare"),
        element ("Rooms", "Full", R"("length":2.5,"rt60":1.25,"predelayMs":12,"brightness":3000,"spread":0.5,"swells":true,"envelope":)"
                                      + numbers (80) + R"(,"features":)" + numbers (90, "1.4")),
        element ("Rooms", "Short envelope", R"("envelope":)" + numbers (10) + R"(,"features":)" + numbers (90, "1.5")),
        element ("Rooms", "Odd types", R"("rt60":"2.5 s","spread":true,"swells":3,"length":[1],"features":)" + numbers (89)),
        element ("Rooms", "Extremes", R"("length":1e300,"rt60":-1e300,"spread":"1e99999999999","swells":"-2147483648")"),
    };
    const auto catalogue = rev::readIrCatalogue (catalogueOf (elements), elements.size());
    ASSERT_NE (catalogue, nullptr);
    const auto& entries = catalogue->entries;
    // Entries are sorted, so they are found by id and not by position in the list above. The id
    // must exist: indexOf gives -1 for an unknown one, which the cast would turn into a huge
    // index.
    const auto& at = [&] (const char* id) -> const rev::IrInfo& {
        return entries[static_cast<size_t> (catalogue->indexOf (id))];
    };

    const auto& bare = at ("Rooms/Bare");
    EXPECT_EQ (bare.packIndex, 0);
    EXPECT_EQ (bare.file, "");
    EXPECT_EQ (bare.length + bare.rt60 + bare.predelayMs + bare.brightness + bare.spread, 0.0f);
    EXPECT_FALSE (bare.swells);
    EXPECT_FALSE (bare.hasEnvelope);
    EXPECT_EQ (bare.envelope, (std::array<float, 64> {}));
    EXPECT_TRUE (bare.features.empty());
    // The search text is lower case, name before family, with a space after each.
    EXPECT_EQ (bare.searchText, "bare rooms ");

    const auto& full = at ("Rooms/Full");
    EXPECT_EQ (full.packIndex, 1);
    EXPECT_EQ (full.length, 2.5f);
    EXPECT_EQ (full.rt60, 1.25f);
    EXPECT_EQ (full.predelayMs, 12.0f);
    EXPECT_EQ (full.brightness, 3000.0f);
    EXPECT_EQ (full.spread, 0.5f);
    EXPECT_TRUE (full.swells);
    EXPECT_TRUE (full.hasEnvelope);
    EXPECT_EQ (full.envelope[1], 2.0f);
    // The last of the 64 places, holding the 64th of the 80 numbers given.
    EXPECT_EQ (full.envelope[63], 64.0f);
    ASSERT_EQ (full.features.size(), 90u);
    EXPECT_EQ (full.features[0], 1.4f);
    EXPECT_EQ (full.searchText.substring (0, 11), "full rooms ");
    EXPECT_TRUE (full.searchText.contains ("reverse swell"));

    const auto& shortEnvelope = at ("Rooms/Short envelope");
    // The ten values are still copied and the rest stay 0, so hasEnvelope, not the array, tells
    // whether there is a usable envelope.
    EXPECT_FALSE (shortEnvelope.hasEnvelope);
    EXPECT_EQ (shortEnvelope.envelope[9], 10.0f);
    EXPECT_EQ (shortEnvelope.envelope[10], 0.0f);
    EXPECT_TRUE (shortEnvelope.features.empty()) << "a first value of 1.5 rounds to version 2";

    const auto& odd = at ("Rooms/Odd types");
    EXPECT_EQ (odd.rt60, 2.5f) << "text reads as its leading number";
    // A boolean reads as a number, true as 1, and below a number reads as a boolean, 3 as true. An
    // array is neither, so the length keeps its 0.
    EXPECT_EQ (odd.spread, 1.0f);
    EXPECT_TRUE (odd.swells);
    EXPECT_EQ (odd.length, 0.0f);
    EXPECT_TRUE (odd.features.empty()) << "89 values";

    const auto& extremes = at ("Rooms/Extremes");
    // Converting a double beyond the float range to float is undefined in C++, so 1e300 has to be
    // limited before the conversion.
    EXPECT_EQ (extremes.length, std::numeric_limits<float>::max()) << "held inside the float range";
    EXPECT_EQ (extremes.rt60, -std::numeric_limits<float>::max());
    EXPECT_EQ (extremes.spread, 0.0f) << "text whose exponent no reader can take is no number";
    EXPECT_TRUE (extremes.swells) << "the lowest int as text, read without the framework's int reader";
}

TEST (IrCatalogue, OrdersByFamilyThenNameNaturallyWithoutCase)
{
    // Plain text order would put "Hall 10" before "Hall 9", and the lower-case "ambience" and
    // "bright Plate" after their capitalised neighbours.
    const std::vector<std::string> elements = {
        element ("Rooms", "Live Room"), element ("Plates", "Dark Plate"), element ("Halls", "Hall 10"),
        element ("Plates", "bright Plate"), element ("Halls", "Hall 9"), element ("ambience", "Booth"),
    };
    const auto catalogue = rev::readIrCatalogue (catalogueOf (elements), elements.size());
    ASSERT_NE (catalogue, nullptr);
    std::vector<std::string> ids;
    for (const auto& entry : catalogue->entries)
        ids.push_back (entry.id.toStdString());
    EXPECT_EQ (ids, (std::vector<std::string> { "ambience/Booth", "Halls/Hall 9", "Halls/Hall 10", "Plates/bright Plate",
                                                "Plates/Dark Plate", "Rooms/Live Room" }));
    // An id's index is its place in the sorted list, so lookup has to agree with the final order.
    for (int position = 0; position < static_cast<int> (ids.size()); ++position)
        EXPECT_EQ (catalogue->indexOf (ids[static_cast<size_t> (position)]), position);
    // "Hall 9" is the fifth element given, record 4, but sorts to place 1. Its samples have to be
    // fetched by packIndex.
    EXPECT_EQ (catalogue->entries[1].packIndex, 4) << "the record position survives the sort";
    // Case is ignored for sorting but not for lookup.
    EXPECT_EQ (catalogue->indexOf ("halls/hall 9"), -1);
    EXPECT_EQ (catalogue->indexOf (""), -1);
}

// Families or names that differ only in case compare equal without case; a sort whose order then
// depended on the family's exact text for some pairs and not for others had no order to keep.
TEST (IrCatalogue, IdentifiersThatDifferOnlyInCaseHaveOneOrderWhateverTheRecordOrder)
{
    std::vector<std::string> elements = {
        element ("HalLs", "Hall 10"), element ("Halls", "hall 9"), element ("Halls", "Hall 9"), element ("halls", "Hall 2"),
    };
    // The three spellings of the family count as equal, so the numbers in the names decide first:
    // 2, 9, 10. Exact text breaks the tie that remains, with "Hall 9" before "hall 9" because
    // capitals sort lower.
    const std::vector<std::string> expected { "halls/Hall 2", "Halls/Hall 9", "Halls/hall 9", "HalLs/Hall 10" };
    // next_permutation stops after the last arrangement in sorted order, so starting from the
    // sorted one is what makes the loop visit all 24.
    std::sort (elements.begin(), elements.end());
    do
    {
        const auto catalogue = rev::readIrCatalogue (catalogueOf (elements), elements.size());
        ASSERT_NE (catalogue, nullptr);
        std::vector<std::string> ids;
        for (const auto& entry : catalogue->entries)
            ids.push_back (entry.id.toStdString());
        // Record positions change with each arrangement, so a sort that left ties in input order
        // would fail here.
        EXPECT_EQ (ids, expected);
    } while (std::next_permutation (elements.begin(), elements.end()));
}

} // namespace
