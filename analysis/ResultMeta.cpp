/*
 * The JSON and its time come from the same read of the opened folder; a failed read returns before
 * anything is parsed.
 */
#include "analysis/ResultMeta.h"

#include "app/OutsideJson.h"
#include "platform/OwnPaths.h"

namespace rev
{

ResultMeta ResultMeta::read (const platform::OwnFolder& folder)
{
    const auto content = folder.read ("meta.json", platform::ownpaths::resultMeta.rule);
    if (! content.wasRead())
        return {};
    return { OutsideJson::parse (juce::String::createStringFromData (content.bytes.data(), (int) content.bytes.size())),
             content.modifiedMs };
}

} // namespace rev
