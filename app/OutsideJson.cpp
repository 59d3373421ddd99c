#include "app/OutsideJson.h"

#include <algorithm>
#include <string>

namespace rev
{
namespace
{
/** The largest integer part the parser's 64-bit sum holds. */
constexpr std::string_view largestIntegerPart = "9223372036854775807";
/** The most exponent digits (leading zeros aside) whose int sum can't overflow. */
constexpr size_t longestExponent = 9;

bool isDigit (char c) { return c >= '0' && c <= '9'; }
bool isSpace (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view withoutLeadingZeros (std::string_view digits)
{
    return digits.substr (std::min (digits.find_first_not_of ('0'), digits.size()));
}

bool integerPartFits (std::string_view digits)
{
    const auto significant = withoutLeadingZeros (digits);
    return significant.size() < largestIntegerPart.size()
        || (significant.size() == largestIntegerPart.size() && significant <= largestIntegerPart);
}

/** Walks the text as the parser would, outside quoted strings, and stops at the first thing the
    parser cannot take. */
class UnsafeFinder
{
public:
    explicit UnsafeFinder (std::string_view textToScan) : text (textToScan) {}

    juce::String find()
    {
        while (at < text.size())
        {
            const auto c = text[at];
            if (c == '"' || c == '\'')
                skipString (c);
            else if (c == '-')
                minusAt (at);
            else if (isDigit (c))
                numberAt (at);
            else if (c == '[' || c == '{')
                open();
            else
            {
                if ((c == ']' || c == '}') && depth > 0)
                    --depth;
                ++at;
            }
            if (problem.isNotEmpty())
                return problem;
        }
        return {};
    }

private:
    std::string_view text;
    size_t at = 0;
    int depth = 0;
    juce::String problem;

    size_t digitsEnd (size_t from) const
    {
        while (from < text.size() && isDigit (text[from]))
            ++from;
        return from;
    }

    void fail (const char* what, size_t where)
    {
        const auto before = text.substr (0, where);
        const auto line = 1 + std::count (before.begin(), before.end(), '\n');
        const auto lineStart = before.rfind ('\n');
        const auto column = lineStart == std::string_view::npos ? where + 1 : where - lineStart;
        problem = juce::String (what) + " at line " + juce::String (line) + ", column " + juce::String (column);
        at = text.size();
    }

    void skipString (char quote)
    {
        ++at;
        while (at < text.size() && text[at] != quote)
            at += text[at] == '\\' ? 2 : 1;
        at = std::min (at + 1, text.size());
    }

    /** The parser takes the character after a '-' and its spaces as a digit, whatever it is. */
    void minusAt (size_t minus)
    {
        auto next = minus + 1;
        while (next < text.size() && isSpace (text[next]))
            ++next;
        if (next == text.size() || ! isDigit (text[next]))
            return fail ("'-' with no digit after it", minus);
        numberAt (next);
    }

    /** The integer part is summed in 64 bits even when a fraction or an exponent follows. */
    void numberAt (size_t start)
    {
        auto end = digitsEnd (start);
        if (! integerPartFits (text.substr (start, end - start)))
            return fail ("number too long", start);
        if (end < text.size() && text[end] == '.')
            end = digitsEnd (end + 1);
        if (end < text.size() && (text[end] == 'e' || text[end] == 'E'))
        {
            auto exponent = end + 1;
            if (exponent < text.size() && (text[exponent] == '-' || text[exponent] == '+'))
                ++exponent;
            const auto exponentEnd = digitsEnd (exponent);
            if (withoutLeadingZeros (text.substr (exponent, exponentEnd - exponent)).size() > longestExponent)
                return fail ("exponent too long", end);
            end = exponentEnd;
        }
        at = end;
    }

    void open()
    {
        if (++depth > OutsideJson::maxNesting)
            return fail ("nested too deeply", at);
        ++at;
    }
};
} // namespace

juce::String OutsideJson::findUnsafe (std::string_view text)
{
    return UnsafeFinder (text).find();
}

juce::Result OutsideJson::parse (const juce::String& text, juce::var& result)
{
    result = juce::var();
    // A String holds UTF-8 whose every character reads back as written: the framework's conversions
    // turn bytes that are not UTF-8 into U+FFFD (cmake/juce_core-utf8.patch). So the check reads its
    // bytes as the parser reads its characters, and no stray byte passes for a digit or a quote.
    const auto unsafe = findUnsafe (text.toStdString());
    if (unsafe.isNotEmpty())
        return juce::Result::fail (unsafe);
    return juce::JSON::parse (text, result);
}

juce::var OutsideJson::parse (const juce::String& text)
{
    juce::var result;
    if (parse (text, result).failed())
        return {};
    return result;
}

} // namespace rev
