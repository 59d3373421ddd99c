#include "app/OutsideNumber.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct NumberCase { const char* name; juce::var value; double expected; };

TEST (OutsideNumber, ReadsNumbersAsTheFrameworkWouldAndRefusesWhatItCannotHold)
{
    // Differs from every value that the other cases expect, so a fallback cannot pass for a number
    // that was read.
    constexpr double fallback = -7.5;
    // Text counts as far as it makes a number: "42abc" gives 42, while "abc", "inf" and "nan" have
    // no digits and give the fallback. A magnitude too small for a double also gives the fallback,
    // not zero.
    const NumberCase cases[] = {
        { "plain text", "0.25", 0.25 },
        { "spaces and sign", "  -3.0", -3.0 },
        { "plus sign", "+12", 12.0 },
        { "exponent", "1.5e3", 1500.0 },
        { "trailing junk", "42abc", 42.0 },
        { "leading point", ".5", 0.5 },
        { "an int", 12, 12.0 },
        { "a double", 0.125, 0.125 },
        { "a bool", true, 1.0 },
        { "void", juce::var(), fallback },
        { "no digits", "abc", fallback },
        { "empty text", "", fallback },
        { "infinity spelt", "inf", fallback },
        { "nan spelt", "nan", fallback },
        { "exponent too long for an int", "0.6999E998807907", fallback },
        { "exponent beyond the double range", "1e400", fallback },
        { "exponent far below the double range", "1e-99999999999999", fallback },
        { "not finite double", std::numeric_limits<double>::infinity(), fallback },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DOUBLE_EQ (rev::OutsideNumber::toDouble (c.value, fallback), c.expected);
    }
}

struct IntCase { const char* name; juce::var value; int expected; };

TEST (OutsideNumber, ReadsIntsClampedToTheIntRange)
{
    constexpr int fallback = 9;
    // Fractions are cut towards zero, so "-12.7" gives -12 and not -13. Twenty nines are about
    // 1e20, which a double holds, so they clamp to the largest int; "1e998807907" has no double
    // value and takes the fallback.
    const IntCase cases[] = {
        { "plain", "24", 24 },
        { "fraction cut", "12.7", 12 },
        { "negative fraction cut", "-12.7", -12 },
        { "lowest int", "-2147483648", std::numeric_limits<int>::min() },
        { "below the range", "-99999999999999999999", std::numeric_limits<int>::min() },
        { "above the range", "99999999999999999999", std::numeric_limits<int>::max() },
        { "huge double", 1.0e300, std::numeric_limits<int>::max() },
        { "no number", "x", fallback },
        { "exponent too long", "1e998807907", fallback },
        { "void", juce::var(), fallback },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::OutsideNumber::toInt (c.value, fallback), c.expected);
    }
}

// Each case has its own fallback. Except for the void cases it is the opposite of the expected
// value, so a result that came from the fallback would fail.
struct SwitchCase { const char* name; juce::var value; bool fallback; bool expected; };

TEST (OutsideNumber, ReadsSwitchesAsTheFrameworkWouldWithoutItsIntReader)
{
    // Text does not take the fallback here, even when it is empty or an unknown word: both are
    // off. The digits before a point or an e decide, so "0.5" is off by its 0 and "1e99999999999"
    // is on by its 1, whatever the exponent.
    const SwitchCase cases[] = {
        { "one", "1", false, true },
        { "zero", "0", true, false },
        { "true spelt", " True ", false, true },
        { "yes spelt", "YES", false, true },
        { "other words are off", "on", true, false },
        { "empty text is off", "", true, false },
        { "a fraction below one is off", "0.5", true, false },
        { "the lowest int, whose negation overflows the framework's reader", "-2147483648", false, true },
        { "past the int range", "99999999999999999999", false, true },
        { "only the leading integer counts", "1e99999999999", false, true },
        { "leading zeros", "-000", true, false },
        { "a bool", false, true, false },
        { "an int", 3, false, true },
        { "void takes the fallback", juce::var(), true, true },
        { "void takes the fallback, off", juce::var(), false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::OutsideNumber::toBool (c.value, c.fallback), c.expected);
    }
}
} // namespace
