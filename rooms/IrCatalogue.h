#pragma once

#include "rooms/IrInfo.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rev
{

/** The rooms of a room pack's catalogue: entries ordered by family, then name (natural order without
    regard to case; identifiers that differ only in case by their exact text), and an index from IR
    identifier to position. Built once by readIrCatalogue and
    never changed afterwards, so any thread may read it. */
struct IrCatalogue
{
    std::vector<IrInfo> entries;
    std::map<juce::String, int> index;

    /** The position of `id` in `entries` (exact, case-sensitive match), or -1. */
    int indexOf (const juce::String& id) const;
};

/** Reads a pack's catalogue text (UTF-8 JSON: an object whose "irs" array describes each of the
    pack's `recordCount` records in record order). Returns nullptr when the whole catalogue must be
    rejected: not JSON, no "irs" array, an array of another length, an element without a name or a
    family, or two elements with the same family and name. Unusual values inside an element are taken
    as they come (missing numbers 0, a short envelope without `hasEnvelope`, a feature vector of
    another length or version left out). Pure; any thread. */
std::unique_ptr<IrCatalogue> readIrCatalogue (const std::string& text, size_t recordCount);

} // namespace rev
