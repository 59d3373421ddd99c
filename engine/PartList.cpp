/*
 * Decides from the mode and the requested stems which parts a run produces, and whether a
 * remainder is left over.
 */
#include "engine/PartList.h"

#include "engine/CommandLine.h"

#include <algorithm>

namespace engine
{

PartList choosePartList (const Args& args)
{
    PartList list;
    if (args.mode != "mix")
    {
        list.names = { args.stem };
        return list;
    }

    list.mix = true;
    // Looping over partNames fixes the order and drops repeated or unknown stems.
    for (const auto& name : partNames)
        if (args.stems.empty() || std::find (args.stems.begin(), args.stems.end(), name) != args.stems.end())
            list.names.push_back (name);
    list.rest = list.names.size() < partNames.size();
    return list;
}

} // namespace engine
