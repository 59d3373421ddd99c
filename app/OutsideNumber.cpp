#include "app/OutsideNumber.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace rev
{
namespace
{
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/** The number at the start of `text` (after spaces and a sign); NaN where there is none or it is
    beyond the double range. std::from_chars reports an overflow instead of computing it, and reads
    the same in every locale. */
double parseLeadingNumber (const std::string& text)
{
    const auto* first = text.data();
    const auto* last = first + text.size();
    while (first != last && isSpace (*first))
        ++first;
    auto sign = 1.0;
    if (first != last && (*first == '-' || *first == '+'))
        sign = *first++ == '-' ? -1.0 : 1.0;
    // from_chars reads "inf" and "nan" too; the framework never did, so neither does this.
    if (first == last || ! (std::isdigit (static_cast<unsigned char> (*first)) || *first == '.'))
        return std::numeric_limits<double>::quiet_NaN();
    double number = 0.0;
    const auto [end, error] = std::from_chars (first, last, number, std::chars_format::general);
    if (error != std::errc())
        return std::numeric_limits<double>::quiet_NaN();
    juce::ignoreUnused (end);
    return sign * number;
}
/** Whether the integer at the start of `text` (after an optional sign) is not 0, as the framework's
    integer reader would find, without adding its digits up. */
bool leadingIntegerIsNonZero (const juce::String& text)
{
    auto character = text.getCharPointer();
    if (*character == '-' || *character == '+')
        ++character;
    for (; character.isDigit(); ++character)
        if (*character != '0')
            return true;
    return false;
}
} // namespace

double OutsideNumber::toDouble (const juce::var& value, double fallback)
{
    if (value.isVoid() || value.isUndefined())
        return fallback;
    const auto number = value.isString() ? parseLeadingNumber (value.toString().toStdString())
                                         : static_cast<double> (value);
    return std::isfinite (number) ? number : fallback;
}

int OutsideNumber::toInt (const juce::var& value, int fallback)
{
    const auto number = toDouble (value, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan (number))
        return fallback;
    constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
    return static_cast<int> (std::clamp (std::trunc (number), lowest, highest));
}

bool OutsideNumber::toBool (const juce::var& value, bool fallback)
{
    if (value.isVoid() || value.isUndefined())
        return fallback;
    if (! value.isString())
        return static_cast<bool> (value);
    const auto word = value.toString().trim();
    return leadingIntegerIsNonZero (word) || word.equalsIgnoreCase ("true") || word.equalsIgnoreCase ("yes");
}

} // namespace rev
