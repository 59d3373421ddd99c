#include "rooms/IrCatalogue.h"

#include "app/OutsideJson.h"
#include "app/OutsideNumber.h"
#include "rooms/IrTags.h"

#include <algorithm>
#include <limits>

namespace rev
{
namespace
{
/** A number of the catalogue as a float, held inside the float range; 0 where it is none. */
float floatOf (const juce::var& value)
{
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    return static_cast<float> (std::clamp (OutsideNumber::toDouble (value, 0.0), -largest, largest));
}

float numberOf (const juce::var& element, const juce::Identifier& key)
{
    return floatOf (element.getProperty (key, juce::var()));
}

void readEnvelope (const juce::var& values, IrInfo& entry)
{
    const auto* array = values.getArray();
    if (array == nullptr)
        return;
    const int given = array->size();
    for (int k = 0; k < std::min (given, IrInfo::envelopeSize); ++k)
        entry.envelope[static_cast<size_t> (k)] = floatOf (array->getReference (k));
    entry.hasEnvelope = given >= IrInfo::envelopeSize;
}

void readFeatureVector (const juce::var& values, IrInfo& entry)
{
    const auto* array = values.getArray();
    if (array == nullptr)
        return;
    entry.features.reserve (static_cast<size_t> (array->size()));
    for (const auto& value : *array)
        entry.features.push_back (floatOf (value));
    if (! entry.hasFeatures())
        entry.features.clear();
}

/** One element of "irs"; false when it lacks a name or a family. */
bool readEntry (const juce::var& element, int position, IrInfo& entry)
{
    entry.name = element.getProperty ("name", juce::var()).toString();
    entry.family = element.getProperty ("family", juce::var()).toString();
    if (entry.name.isEmpty() || entry.family.isEmpty())
        return false;
    entry.id = entry.family + "/" + entry.name;
    entry.packIndex = position;
    entry.length = numberOf (element, "length");
    entry.rt60 = numberOf (element, "rt60");
    entry.predelayMs = numberOf (element, "predelayMs");
    entry.brightness = numberOf (element, "brightness");
    entry.spread = numberOf (element, "spread");
    entry.swells = OutsideNumber::toBool (element.getProperty ("swells", juce::var()), false);
    readEnvelope (element.getProperty ("envelope", juce::var()), entry);
    readFeatureVector (element.getProperty ("features", juce::var()), entry);
    entry.searchText = (entry.name + " " + entry.family + " " + irTags (entry)).toLowerCase();
    return true;
}

/** Family, then name, naturally and without regard to case; identifiers that differ only in case
    then by their exact text. Without that last step two such families would be equal to each other
    but not to their names' neighbours, which is no order, and the sort's behaviour undefined. */
bool catalogueOrder (const IrInfo& a, const IrInfo& b)
{
    if (const auto family = a.family.compareNatural (b.family, false); family != 0)
        return family < 0;
    if (const auto name = a.name.compareNatural (b.name, false); name != 0)
        return name < 0;
    if (const auto family = a.family.compare (b.family); family != 0)
        return family < 0;
    return a.name.compare (b.name) < 0;
}
} // namespace

int IrCatalogue::indexOf (const juce::String& id) const
{
    const auto found = index.find (id);
    return found == index.end() ? -1 : found->second;
}

std::unique_ptr<IrCatalogue> readIrCatalogue (const std::string& text, size_t recordCount)
{
    if (text.size() > static_cast<size_t> (std::numeric_limits<int>::max()))
        return nullptr;
    juce::var parsed;
    if (OutsideJson::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), parsed).failed())
        return nullptr;
    const auto* irs = parsed.getProperty ("irs", juce::var()).getArray();
    if (irs == nullptr || static_cast<size_t> (irs->size()) != recordCount)
        return nullptr;

    auto catalogue = std::make_unique<IrCatalogue>();
    catalogue->entries.reserve (recordCount);
    for (int i = 0; i < irs->size(); ++i)
        if (! readEntry (irs->getReference (i), i, catalogue->entries.emplace_back()))
            return nullptr;

    std::sort (catalogue->entries.begin(), catalogue->entries.end(), catalogueOrder);
    for (size_t position = 0; position < catalogue->entries.size(); ++position)
        if (! catalogue->index.emplace (catalogue->entries[position].id, static_cast<int> (position)).second)
            return nullptr;
    return catalogue;
}

} // namespace rev
