/*
 * Collects positive ids from one array property of a marker.
 */
#include "telemetry/MarkerThreadIds.h"

namespace rev::telem
{

std::vector<std::int64_t> markerThreadIds (const juce::var& marker, const juce::Identifier& property)
{
    std::vector<std::int64_t> ids;
    // A missing property falls back to a void var, whose getArray is null, so it ends like a
    // non-array.
    const auto* elements = marker.getProperty (property, {}).getArray();
    if (elements == nullptr)
        return ids;
    for (const auto& element : *elements)
    {
        const auto id = static_cast<juce::int64> (element);
        if (id > 0)
            ids.push_back (id);
    }
    return ids;
}

} // namespace rev::telem
