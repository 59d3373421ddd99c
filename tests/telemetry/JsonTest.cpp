/*
 * Feeds JSON text to the telemetry reader and writer and checks values, failures and stopping
 * points exactly. Reader tests go through readJson, which builds a fresh Reader per text and
 * returns success, value and position together, or they drive one Reader by hand to see what it
 * carries from one call to the next. The writer is checked both on values that were just read,
 * which makes a round trip, and on values built in code. The last test covers lookup by name and
 * the number conversions, which work on a number's text.
 */
#include "telemetry/JsonReader.h"
#include "telemetry/JsonWriter.h"

#include <gtest/gtest.h>

namespace
{

using namespace std::string_literals;
using rev::telem::json::Value;

// Outcome of one read. The value is kept after a failure too, since the tests check which kind the
// reader had begun.
struct Read
{
    bool ok = false;
    Value value;
    std::size_t pos = 0;
};

Read readJson (const std::string& text)
{
    // The reader gets a pointer and a length, not a string, so `text` has to outlive the readValue
    // call.
    rev::telem::json::Reader reader;
    reader.data = text.data();
    reader.size = text.size();
    Read result;
    reader.readValue (result.value);
    result.ok = ! reader.failed;
    result.pos = reader.pos;
    return result;
}

std::string nested (int levels)
{
    // nested (2) is "[[]]", so the text is twice as long as it is deep: 96 levels take 192
    // characters.
    return std::string (static_cast<std::size_t> (levels), '[') + std::string (static_cast<std::size_t> (levels), ']');
}

TEST (JsonReader, EdgeCases)
{
    // `written` is what the compact writer gives back for the value read and `pos` where the reader
    // stopped, both only for reads that succeed.
    struct Case { std::string text; bool ok; int kind; std::string written; std::size_t pos; };
    // The kind is checked on failures as well: "[1,]" fails but leaves kind 4, an array, while
    // "nul" leaves 0. Success doesn't mean the whole text was used: "12x" reads 12 and stops at 2.
    // Numbers keep their spelling, so "1-2e" comes back unchanged. A surrogate pair becomes one
    // four-byte UTF-8 character, a lone surrogate three bytes of its own. Nesting is accepted up
    // to 96 levels and refused at 97.
    const Case cases[] = {
        { "", false, 0, "", 0 },
        { " \t\r\n", false, 0, "", 4 },
        { "\f1", false, 0, "", 0 },                       // form feed is no whitespace
        { "[]", true, 4, "[]", 2 },
        { "{}", true, 5, "{}", 2 },
        { " [ ] ", true, 4, "[]", 4 },
        { "[1,]", false, 4, "", 3 },
        { "[1 ,  ]  ", false, 4, "", 6 },
        { "{\"a\":1,}", false, 5, "", 8 },
        { "[1 2]", false, 4, "", 3 },
        { "[1", false, 4, "", 2 },
        { "{\"a\" 1}", false, 5, "", 5 },
        { "{1:2}", false, 5, "", 1 },
        { "true1", true, 1, "true", 4 },
        { "false", true, 1, "false", 5 },
        { "null ", true, 0, "null", 4 },
        { "nul", false, 0, "", 0 },
        { "tru", false, 0, "", 0 },
        { "-1.5e+3", true, 2, "-1.5e+3", 7 },
        { "1-2e", true, 2, "1-2e", 4 },
        { "12x", true, 2, "12", 2 },
        { "\"a\tb\"", true, 3, "\"a\\tb\"", 5 },
        { "\"\\x\"", false, 3, "", 3 },
        { "\"\\uD83D\\uDE00\"", true, 3, "\"\xF0\x9F\x98\x80\"", 14 },
        { "\"\\ud83d\"", true, 3, "\"\xED\xA0\xBD\"", 8 },
        { "\"\\uD83Dx\"", true, 3, "\"\xED\xA0\xBDx\"", 9 },
        { "\"\\uD83D\\u12\"", false, 3, "", 11 },
        { "\"\\u00e9\\u0041\\/\\b\\f\"", true, 3, "\"\xC3\xA9" "A/\\u0008\\u000c\"", 20 },
        { "\"\\u12\"", false, 3, "", 6 },
        { "\"\\uzzzz\"", false, 3, "", 3 },
        { "\"abc", false, 3, "", 4 },
        { "\"", false, 3, "", 0 },
        { "\"\\", false, 3, "", 2 },
        { "\"\"", true, 3, "\"\"", 2 },
        { nested (96), true, 4, nested (96), 192 },
        { nested (97), false, 4, "", 96 },
        { "{\"b\":1,\"a\":[true,null],\"b\":\"x\"}", true, 5, "{\"b\":1,\"a\":[true,null],\"b\":\"x\"}", 31 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto read = readJson (c.text);
        EXPECT_EQ (read.ok, c.ok);
        EXPECT_EQ (read.value.kind, c.kind);
        if (c.ok)
        {
            EXPECT_EQ (rev::telem::json::toText (read.value), c.written);
            EXPECT_EQ (read.pos, c.pos);
        }
    }
}

TEST (JsonReader, ReadsAtMostItsValueBudget)
{
    // arrayOf (3, "0") gives "[0,0,0]", and zero elements give "[]".
    const auto arrayOf = [] (std::size_t elements, const std::string& element) {
        std::string text = "[";
        for (std::size_t i = 0; i < elements; ++i)
            text += (i == 0 ? "" : ",") + element;
        return text + "]";
    };
    const auto budget = rev::telem::json::Reader::maxValues;
    struct Case { const char* name; std::string text; bool ok; };
    // The outer array uses up one value itself, so budget - 1 numbers fill the budget exactly. In
    // the last row an object and its member count as two: with a budget of 10, five objects make 1
    // + 5 * 2 = 11, one too many.
    const Case cases[] = {
        { "an array and its elements, the budget exactly", arrayOf (budget - 1, "0"), true },
        { "one value more", arrayOf (budget, "0"), false },
        { "empty arrays count as values", arrayOf (budget, "[]"), false },
        { "members' values count", arrayOf (budget / 2, R"({"a":1})"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (readJson (c.text).ok, c.ok);
    }
}

TEST (JsonReader, TwoValuesInARow)
{
    const std::string text = "{\"a\":1}\n{\"b\":2} trailing";
    rev::telem::json::Reader reader;
    reader.data = text.data();
    reader.size = text.size();
    Value first, second;
    // Both calls share one reader, which goes on from where it stopped: the line break is skipped
    // before the second object, and the text after it is never looked at.
    reader.readValue (first);
    reader.readValue (second);
    EXPECT_FALSE (reader.failed);
    EXPECT_EQ (first.find ("a").text, "1");
    EXPECT_EQ (second.find ("b").text, "2");
    EXPECT_EQ (reader.depth, 0);
}

TEST (JsonWriter, EscapesAndNumbers)
{
    std::string out;
    rev::telem::json::writeString ("\x01\x1f\x7f/\"\\\n\r\t\b\f\xC3\xA9"s, out);
    EXPECT_EQ (out, "\"\\u0001\\u001f\x7f/\\\"\\\\\\n\\r\\t\\u0008\\u000c\xC3\xA9\"");

    auto object = Value::makeObject();
    // Pushing straight into members bypasses set, which is how the name "k" can occur twice. A
    // number with empty text is written as 0, so the output stays valid JSON.
    object.members.push_back ({ "k", Value::makeNumber ("") });
    object.members.push_back ({ "k", Value::makeBoolean (false) });
    auto list = Value::makeArray();
    list.items.push_back (Value());
    list.items.push_back (Value::makeString ("\x01"));
    object.members.push_back ({ "", list });
    EXPECT_EQ (rev::telem::json::toText (object), "{\"k\":0,\"k\":false,\"\":[null,\"\\u0001\"]}");

    // set replaces the first "k" in place and leaves the second alone; a name not found yet is
    // added at the end.
    object.set ("k", Value::makeString ("first"));
    object.set ("new", Value::makeNumber ("7"));
    EXPECT_EQ (rev::telem::json::toText (object), "{\"k\":\"first\",\"k\":false,\"\":[null,\"\\u0001\"],\"new\":7}");

    // Copies are deep.
    auto copy = object;
    copy.members[2].value.items.clear();
    EXPECT_EQ (object.members[2].value.items.size(), 2u);
}

TEST (JsonValue, FindAndConversions)
{
    const auto read = readJson ("{\"a\":1,\"a\":2,\"s\":\"x\"}");
    EXPECT_EQ (read.value.find ("a").text, "1");
    EXPECT_TRUE (read.value.find ("missing").isNull());
    // The address is compared, not just the kind: a failed lookup refers to one shared null value.
    // That lets lookups be chained, even through a string as in the next check.
    EXPECT_EQ (&read.value.find ("missing"), &rev::telem::json::nullValue());
    EXPECT_EQ (&read.value.find ("s").find ("x"), &rev::telem::json::nullValue());
    EXPECT_EQ (read.value.find ("s").stringOrEmpty(), "x");
    EXPECT_EQ (read.value.find ("a").stringOrEmpty(), "");

    struct Case { const char* text; std::int64_t signedValue; std::uint64_t unsignedValue; };
    // Conversion ends at the first character that is no digit, so "1e3" gives 1, not 1000. A
    // leading minus gives 0 when unsigned, and a plus sign gives 0 in both. The largest unsigned
    // value wraps to -1 when read as signed.
    const Case cases[] = {
        { "12.5", 12, 12 }, { "1e3", 1, 1 }, { "-7", -7, 0 }, { "", 0, 0 }, { "+5", 0, 0 },
        { "-", 0, 0 }, { "18446744073709551615", -1, 18446744073709551615ull },
        { "9223372036854775807", 9223372036854775807ll, 9223372036854775807ull },
        { "-9223372036854775808", std::numeric_limits<std::int64_t>::min(), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (rev::telem::json::toInt64 (c.text), c.signedValue);
        EXPECT_EQ (rev::telem::json::toUint64 (c.text), c.unsignedValue);
    }
}

} // namespace
