#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/** The telemetry's own JSON value tree: what the crash-report reader builds and what the event
    builders fill and write. Numbers keep the text they were written with; objects keep their members
    in order, duplicate keys included. Plain data: copying copies the whole tree; any thread. */
namespace rev::telem::json
{

struct Member;

struct Value
{
    enum Kind : int { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

    int kind = null;
    bool flag = false;            // kind 1
    std::string text;             // kind 3: the string's UTF-8 bytes; kind 2: the number as written
    std::vector<Value> items;     // kind 4
    std::vector<Member> members;  // kind 5

    static Value makeBoolean (bool value);
    static Value makeNumber (std::string numberText);
    static Value makeString (std::string bytes);
    static Value makeArray();
    static Value makeObject();

    /** The value of the first member whose key equals `key` byte for byte; the shared null value
        when there is none or this is no object. */
    const Value& find (std::string_view key) const;

    /** Replaces the value of the first member called `key`, or appends a new member. Call it on an
        object. */
    void set (std::string key, Value value);

    bool isNull() const { return kind == null; }
    bool isNumber() const { return kind == number; }
    bool isString() const { return kind == string; }
    bool isArray() const { return kind == array; }
    bool isObject() const { return kind == object; }

    /** The string's bytes, or empty for any other kind. */
    const std::string& stringOrEmpty() const;
};

struct Member
{
    std::string key;
    Value value;
};

/** The one shared, read-only null value. */
const Value& nullValue();

/** Base-10 conversions of a number's text, stopping at the first character that is not a digit (so
    "12.5" gives 12 and "1e3" gives 1); digits past the 64-bit range wrap. The signed one accepts a
    leading minus; the unsigned one gives 0 for an empty text or one that begins with a minus. */
std::int64_t toInt64 (std::string_view numberText);
std::uint64_t toUint64 (std::string_view numberText);

} // namespace rev::telem::json
