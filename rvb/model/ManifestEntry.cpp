/*
 * Parses the manifest text into records and checks them before returning any. readManifest takes
 * one id at a time, leaves the rest of the record to readRecord, then tests the record against the
 * payload; overlaps come last, once all ranges are known. A failed check throws at once, so
 * callers never get a partial list. Ids stay text here until parseTensorId, a separate call, turns
 * them into numbers.
 */
#include "rvb/model/ManifestEntry.h"

#include "rvb/model/ViewBuf.h"
#include "rvb/model/Wipe.h"

#include <algorithm>
#include <istream>
#include <locale>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace rvb
{
namespace
{
    [[noreturn]] void fail (const char* code)
    {
        throw std::runtime_error (code);
    }

    using FloatRange = std::pair<uint64_t, uint64_t>;   // [start, end) in floats

    /** Where each tensor lies says something about the model, so the list is wiped however the
        parse ends. */
    struct RangeList
    {
        std::vector<FloatRange> ranges;

        ~RangeList()
        {
            wipeBytes (ranges.data(), ranges.capacity() * sizeof (FloatRange));
        }
    };

    ManifestEntry readRecord (std::istream& in, std::string id)
    {
        ManifestEntry entry;
        entry.id = std::move (id);
        int ndims = 0;
        if (! (in >> entry.offset >> entry.count >> ndims))
            fail ("R301");
        // Stream extraction accepts "-4" for an unsigned number and wraps it to 2^64 - 4, so the
        // top bit exposes a negative offset.
        if ((entry.offset >> 63) != 0 || entry.offset % 4 != 0)
            fail ("R302");
        if (entry.count < 1)
            fail ("R303");
        if (ndims < 1 || ndims > 8)
            fail ("R304");

        entry.dims.reserve (static_cast<size_t> (ndims));
        int64_t product = 1;
        for (int i = 0; i < ndims; ++i)
        {
            int32_t dim = 0;
            if (! (in >> dim))
                fail ("R305");
            if (dim < 1)
                fail ("R306");
            // Dividing first keeps the running product from overflowing.
            if (entry.count / product < dim)
                fail ("R307");
            product *= dim;
            entry.dims.push_back (dim);
        }
        // The loop only stops products that grow too large; count 12 with dims 3 3 passes it with
        // product 9 and fails here.
        if (product != entry.count)
            fail ("R307");
        return entry;
    }
} // namespace

std::vector<ManifestEntry> readManifest (std::string_view text, uint64_t payloadFloats)
{
    ViewBuf view (text);
    std::istream in (&view);
    in.imbue (std::locale::classic());

    std::vector<ManifestEntry> entries;
    std::unordered_set<std::string> seenIds;
    RangeList list;

    std::string id;
    while (in >> id)
    {
        auto entry = readRecord (in, std::move (id));
        if (! seenIds.insert (entry.id).second)
            fail ("R308");

        const uint64_t start = entry.offset / 4;
        const auto count = static_cast<uint64_t> (entry.count);
        // Subtracting avoids a sum that could wrap: with 10 floats, start 8 leaves 2, so a count
        // of 3 fails.
        if (start > payloadFloats || payloadFloats - start < count)
            fail ("R309");

        list.ranges.emplace_back (start, start + count);
        entries.push_back (std::move (entry));
        id.clear();
    }

    // Once sorted by start, any overlap shows up between neighbours: [0, 4) and [4, 6) pass, [0,
    // 4) and [3, 5) fail.
    std::sort (list.ranges.begin(), list.ranges.end());
    for (size_t i = 1; i < list.ranges.size(); ++i)
        if (list.ranges[i].first < list.ranges[i - 1].second)
            fail ("R310");

    return entries;
}

uint32_t parseTensorId (std::string_view text)
{
    // Ten digits stay below 10^10, so the 64-bit sum can't overflow; 4294967296 fits the length
    // but fails the range check below.
    if (text.empty() || text.size() > 10)
        fail ("R311");
    uint64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            fail ("R311");
        value = value * 10 + static_cast<uint64_t> (c - '0');
    }
    if (value >= (uint64_t { 1 } << 32))
        fail ("R312");
    return static_cast<uint32_t> (value);
}

} // namespace rvb
