/*
 * Tests sortRoomResults, which reorders a list of room indices in place. The other lists are keys
 * looked up by those indices, not by place in the list: catalogue position, relevance and
 * distance. The mode and the number of query words decide which key counts. The tests cover the
 * choice of key, ties, NaN keys and indices that have no key.
 */
#include "rooms/RoomSearch.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace
{
using rev::RoomOrder;

constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST (RoomSearch, SortsResultsByRelevanceDistanceOrCataloguePosition)
{
    struct Case
    {
        const char* name;
        // Indices into the key lists below; they may be a subset in any order.
        std::vector<int> order;
        std::vector<int> positions;
        // Lower is better, and it is ignored when there are no query words.
        std::vector<float> relevance;
        int words;
        RoomOrder mode;
        // Empty means that no distances are known, and the catalogue order applies.
        std::vector<double> distances;
        std::vector<int> expected;
    };
    // In the first row the rooms 0, 1, 2 stand at positions 7, 3, 5, so the order by position is
    // 1, 2, 0. Relevance would give the same, 0, 2, 1 being its answer only if it counted.
    const Case cases[] = {
        { "no query words: catalogue order", { 0, 1, 2 }, { 7, 3, 5 }, { -3, -1, -2 }, 0, RoomOrder::relevance, {}, { 1, 2, 0 } },
        { "-3 before -1 whatever the positions", { 0, 1 }, { 1, 9 }, { -1, -3 }, 1, RoomOrder::relevance, {}, { 1, 0 } },
        { "equal relevance: catalogue order", { 0, 1, 2 }, { 4, 2, 0 }, { -2, -2, -5 }, 2, RoomOrder::relevance, {}, { 2, 1, 0 } },
        { "similarity without distances: catalogue order despite relevance", { 0, 1, 2 }, { 2, 0, 1 }, { -9, -1, -5 }, 1,
          RoomOrder::similarity, {}, { 1, 2, 0 } },
        { "similarity: nearest first, the reference (-1) first of all", { 0, 1, 2 }, { 0, 1, 2 }, { 0, 0, 0 }, 0,
          RoomOrder::similarity, { 0.5, -1, 0.2 }, { 1, 2, 0 } },
        { "similarity with words: distance beats relevance", { 0, 1 }, { 0, 1 }, { -9, -1 }, 1, RoomOrder::similarity,
          { 0.9, 0.1 }, { 1, 0 } },
        { "equal distances keep the input order", { 2, 0, 1 }, { 0, 1, 2 }, { 0, 0, 0 }, 0, RoomOrder::similarity,
          { 0.3, 0.3, 0.3 }, { 2, 0, 1 } },
        { "a subset of the results", { 3, 1 }, { 0, 5, 0, 2 }, { 0, 0, 0, 0 }, 0, RoomOrder::relevance, {}, { 3, 1 } },
        { "NaN relevance after every number", { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, { nanf, -1, nanf, -4 }, 1, RoomOrder::relevance, {},
          { 3, 1, 0, 2 } },
        { "NaN distance after every number", { 0, 1, 2 }, { 0, 1, 2 }, { 0, 0, 0 }, 0, RoomOrder::similarity, { nan, 2, 1 },
          { 2, 1, 0 } },
        { "nothing to sort", {}, {}, {}, 1, RoomOrder::relevance, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Sorted in place, so the constant table row needs a copy.
        auto order = c.order;
        rev::sortRoomResults (order, c.positions, c.relevance, c.words, c.mode, c.distances);
        EXPECT_EQ (order, c.expected);
    }
}

TEST (RoomSearch, ManyNaNRelevancesStillSortConsistently)
{
    // A comparison that is no strict weak ordering may crash std::stable_sort or scramble it; with
    // NaN placed last, the numbers come out sorted and the NaNs keep catalogue order.
    std::vector<int> order, positions;
    std::vector<float> relevance;
    for (int k = 0; k < 200; ++k)
    {
        order.push_back (k);
        // Positions equal the indices, so among equal keys a rising index means catalogue order.
        positions.push_back (k);
        // Every third key is NaN, 67 of the 200. The others take whole values from -10 to 0, so
        // there are many ties: k = 1 gives 37 % 11 = 4, hence -4.
        relevance.push_back (k % 3 == 0 ? nanf : -static_cast<float> ((k * 37) % 11));
    }
    rev::sortRoomResults (order, positions, relevance, 1, RoomOrder::relevance, {});
    bool inNaN = false;
    for (size_t i = 1; i < order.size(); ++i)
    {
        const float a = relevance[static_cast<size_t> (order[i - 1])], b = relevance[static_cast<size_t> (order[i])];
        inNaN = inNaN || std::isnan (b);
        // After a NaN only NaNs may follow, with rising indices. A number followed by a NaN is the
        // one border between the two groups and needs no check.
        if (std::isnan (a))
            EXPECT_TRUE (std::isnan (b) && order[i - 1] < order[i]) << i;
        else if (! std::isnan (b))
            EXPECT_TRUE (a < b || (a == b && order[i - 1] < order[i])) << i;
    }
    // Makes sure that the loop did meet NaNs.
    EXPECT_TRUE (inNaN);
}

TEST (RoomSearch, RefusesResultsWithoutKeys)
{
    std::vector<int> order { 0, 2 };
    // Index 2 has no position, as that list ends at index 1.
    EXPECT_THROW (rev::sortRoomResults (order, { 0, 1 }, { 0, 0, 0 }, 0, RoomOrder::relevance, {}), std::invalid_argument);
    // An empty distance list is accepted, but one that is too short for the indices is not.
    EXPECT_THROW (rev::sortRoomResults (order, { 0, 1, 2 }, { 0, 0, 0 }, 0, RoomOrder::similarity, { 0.1 }), std::invalid_argument);
    // A negative index must be caught as such, before it is used to look up a key.
    std::vector<int> negative { -1 };
    EXPECT_THROW (rev::sortRoomResults (negative, { 0 }, { 0 }, 0, RoomOrder::relevance, {}), std::invalid_argument);
}

} // namespace
