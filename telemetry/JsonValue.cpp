/*
 * Builds and searches a tree of tagged values. The factories start from a null value and set
 * `kind` together with the field that kind uses, leaving the other fields at their defaults.
 * Lookups fall back to shared constants instead of failing, so calls to find can be chained
 * through absent members.
 */
#include "telemetry/JsonValue.h"

namespace rev::telem::json
{
namespace
{
    /** The digits at the start of `digits`, wrapping past 64 bits. */
    std::uint64_t leadingDigits (std::string_view digits)
    {
        std::uint64_t result = 0;
        for (char c : digits)
        {
            if (c < '0' || c > '9')
                break;
            // Unsigned arithmetic wraps by definition: "18446744073709551616" gives 0.
            result = result * 10 + static_cast<std::uint64_t> (c - '0');
        }
        return result;
    }
} // namespace

Value Value::makeBoolean (bool value)
{
    Value v;
    v.kind = boolean;
    v.flag = value;
    return v;
}

Value Value::makeNumber (std::string numberText)
{
    Value v;
    v.kind = number;
    v.text = std::move (numberText);
    return v;
}

Value Value::makeString (std::string bytes)
{
    Value v;
    v.kind = string;
    v.text = std::move (bytes);
    return v;
}

Value Value::makeArray()
{
    Value v;
    v.kind = array;
    return v;
}

Value Value::makeObject()
{
    Value v;
    v.kind = object;
    return v;
}

const Value& Value::find (std::string_view key) const
{
    if (kind == object)
        for (const auto& member : members)
            if (member.key == key)
                return member.value;
    return nullValue();
}

void Value::set (std::string key, Value value)
{
    // Stops at the first match, the same member find returns, so later duplicates keep their
    // values.
    for (auto& member : members)
    {
        if (member.key == key)
        {
            member.value = std::move (value);
            return;
        }
    }
    members.push_back ({ std::move (key), std::move (value) });
}

const std::string& Value::stringOrEmpty() const
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::string empty;
    return kind == string ? text : empty;
}

const Value& nullValue()
{
    static const Value shared;
    return shared;
}

std::int64_t toInt64 (std::string_view numberText)
{
    // Negating while still unsigned lets "-9223372036854775808" convert without signed overflow.
    if (! numberText.empty() && numberText.front() == '-')
        return static_cast<std::int64_t> (0 - leadingDigits (numberText.substr (1)));
    return static_cast<std::int64_t> (leadingDigits (numberText));
}

std::uint64_t toUint64 (std::string_view numberText)
{
    return leadingDigits (numberText);
}

} // namespace rev::telem::json
