/*
 * Converts the framework's JSON values into the telemetry's own tree by recursion, one branch per
 * type. The round trip goes through text, because what matters is how the framework's parser reads
 * it.
 */
#include "telemetry/JsonFromVar.h"

#include "app/OutsideJson.h"
#include "telemetry/JsonWriter.h"

namespace rev::telem
{

json::Value jsonFromVar (const juce::var& value)
{
    if (value.isBool())
        return json::Value::makeBoolean (static_cast<bool> (value));
    // Numbers are held as text in the tree, so integers are widened to 64 bits and printed without
    // loss.
    if (value.isInt() || value.isInt64())
        return json::Value::makeNumber (std::to_string (static_cast<juce::int64> (value)));
    if (value.isDouble())
        return json::Value::makeNumber (juce::JSON::toString (value).toStdString());
    if (value.isString())
        return json::Value::makeString (value.toString().toStdString());
    // getArray and getDynamicObject return null for other types, so these pointers double as type
    // tests.
    if (const auto* elements = value.getArray())
    {
        auto array = json::Value::makeArray();
        for (const auto& element : *elements)
            array.items.push_back (jsonFromVar (element));
        return array;
    }
    if (auto* object = value.getDynamicObject())
    {
        auto result = json::Value::makeObject();
        for (const auto& property : object->getProperties())
            result.members.push_back ({ property.name.toString().toStdString(), jsonFromVar (property.value) });
        return result;
    }
    return {};
}

json::Value roundTripThroughFramework (const json::Value& value)
{
    const auto text = json::toText (value);
    return jsonFromVar (OutsideJson::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()))));
}

} // namespace rev::telem
