/*
 * Checks the scan that guards the framework's JSON parser. The first test gives texts straight to
 * findUnsafe and compares the whole message with its position; the second goes through parse and
 * checks that a refused text leaves no partial result. The third starts from raw bytes and
 * converts them to a String first, because the check works on decoded text.
 */
#include "app/OutsideJson.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// An empty problem means the text is accepted; otherwise it is the exact message, line and column
// included.
struct JsonCase { const char* name; std::string text; const char* problem; };

// The brackets open and close evenly, so nested (2) is "[[]]" and the depth equals the argument.
std::string nested (int levels)
{
    return std::string (static_cast<size_t> (levels), '[') + std::string (static_cast<size_t> (levels), ']');
}

TEST (OutsideJson, RefusesOnlyWhatTheFrameworksParserCannotTake)
{
    const JsonCase cases[] = {
        { "plain numbers", R"({"a": 1, "b": -2.5e-3, "c": [0, 1E+2, 0.000001]})", "" },
        { "largest 64-bit integer", "[9223372036854775807, -9223372036854775807]", "" },
        { "leading zeros do not count", "[00000000000000000000000001, 1e0000000000000000007]", "" },
        { "long fraction", "[0." + std::string (400, '9') + "]", "" },
        { "nine exponent digits", "[1e999999999, 1e-999999999]", "" },
        { "space between minus and digit", "[- 5]", "" },
        { "numbers in strings are text", R"({"n": "99999999999999999999e99999999999", 'm': '-', "e": "\"-"})", "" },
        { "nesting at the bound", nested (rev::OutsideJson::maxNesting), "" },
        { "integer past 64 bits", "[9223372036854775808]", "number too long at line 1, column 2" },
        { "negative integer past 64 bits", "[1,\n  -99999999999999999999]", "number too long at line 2, column 4" },
        { "long integer part before a fraction", R"({"x": 123456789012345678901.5})", "number too long at line 1, column 7" },
        { "long exponent", "[1.5e9999999999]", "exponent too long at line 1, column 5" },
        { "long negative exponent", "[2E-0012345678901]", "exponent too long at line 1, column 3" },
        { "minus at the end", "[-", "'-' with no digit after it at line 1, column 2" },
        { "minus before a letter", "[-x99999999999999999999]", "'-' with no digit after it at line 1, column 2" },
        { "minus before a quote", R"([-"99999999999999999999"])", "'-' with no digit after it at line 1, column 2" },
        { "nesting past the bound", nested (rev::OutsideJson::maxNesting + 1), "nested too deeply at line 1, column 257" },
        { "deep nesting of objects", std::string (100000, '{'), "nested too deeply at line 1, column 257" },
        { "number after an unterminated string stays text", R"(["abc 99999999999999999999)", "" },
        { "escaped quote keeps the string open", R"(["\" 1e99999999999"])", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::OutsideJson::findUnsafe (c.text), juce::String (c.problem));
    }
}

TEST (OutsideJson, ParsesSafeTextAsTheFrameworkDoesAndRefusesTheRestWhole)
{
    juce::var result;
    ASSERT_TRUE (rev::OutsideJson::parse (R"({"a": [1, 2.5], "b": "x"})", result).wasOk());
    EXPECT_EQ (static_cast<int> (result["a"][0]), 1);
    EXPECT_DOUBLE_EQ (static_cast<double> (result["a"][1]), 2.5);
    EXPECT_EQ (result["b"].toString(), "x");
    // The largest 64-bit integer must stay an integer; as a double it would lose its last digits.
    EXPECT_TRUE (rev::OutsideJson::parse (R"({"big": 9223372036854775807})")["big"].isInt64());

    // Reuses the result that still holds the first parse, so the isVoid check below shows that a
    // refusal clears old contents too. The column is that of the e in the value of "b", the 16th
    // character.
    const auto refused = rev::OutsideJson::parse (R"({"a": 1, "b": 1e99999999999})", result);
    EXPECT_TRUE (refused.failed());
    EXPECT_EQ (refused.getErrorMessage(), "exponent too long at line 1, column 16");
    EXPECT_TRUE (result.isVoid()) << "nothing of a refused text is kept";
    // The overload that returns the value has no error to report: a refused text gives a void var.
    EXPECT_TRUE (rev::OutsideJson::parse ("[-").isVoid());

    EXPECT_TRUE (rev::OutsideJson::parse ("{\"a\": }", result).failed()) << "the framework's own errors stand";
    EXPECT_TRUE (rev::OutsideJson::parse ("not json").isVoid());
}

// The framework's decoder once read a stray continuation byte or an overlong form as a plain
// character, so bytes that are no digit, no quote and no minus in UTF-8 were one to its parser and hid
// a number from the check. Now each reaches the parser as U+FFFD, which is none of them.
TEST (OutsideJson, BytesThatAreNotUtf8HideNoNumberFromTheCheck)
{
    // Twenty copies, because a 64-bit integer has at most 19 digits: read as digits, they would
    // make a number that the parser cannot hold.
    const auto digits = [] (const char* digit) {
        std::string text;
        for (int i = 0; i < 20; ++i)
            text += digit;
        return text;
    };
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "continuation bytes once read as digits", "{\"beatMs\":1" + digits ("\xB2") + "}" },
        { "overlong forms of digits", "[" + digits ("\xC0\xB9") + "]" },
        { "a continuation byte once read as a closing quote", "[\"a\xA2, " + digits ("9") + "]" },
        { "a continuation byte once read as a minus", "[\xAD x]" },
        { "a continuation byte once read as a digit", "[1\xB2]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = juce::String::fromUTF8 (c.text.data(), static_cast<int> (c.text.size()));
        // Makes sure that the conversion did meet ill-formed bytes, so that the refusal below is
        // about them.
        EXPECT_TRUE (text.containsChar (0xfffd));
        juce::var result;
        EXPECT_TRUE (rev::OutsideJson::parse (text, result).failed());
        EXPECT_TRUE (result.isVoid());
    }
    // In a string, where they do no harm, such bytes are kept as U+FFFD.
    EXPECT_EQ (rev::OutsideJson::parse (juce::String::fromUTF8 ("[\"a\xB2\"]"))[0].toString(), juce::String::fromUTF8 ("a\xef\xbf\xbd"));
}
} // namespace
