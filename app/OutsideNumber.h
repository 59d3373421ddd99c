#pragma once

#include <juce_core/juce_core.h>

namespace rev
{

/** Reads a number that came from outside (an attribute of a preset, the settings file, a saved
    state) without the framework's text parser: its integer reader negates past the int range on
    "-2147483648" and its decimal reader multiplies the exponent up in an int, so a long run of
    exponent digits ("1e99999999999") is undefined behaviour. Text is read as the framework would
    read it (leading spaces, an optional sign, the longest number that follows), other values
    (ints, doubles, bools) convert as they are. Any thread; never throws. */
struct OutsideNumber
{
    /** The value as a double; `fallback` where it is void, holds no number or the number is not
        finite or beyond what a double holds ("inf", "nan", "1e400", "1e-400"). */
    static double toDouble (const juce::var& value, double fallback);

    /** The value as an int, the fraction cut off and clamped to the int range; `fallback` where
        toDouble would give its fallback. */
    static int toInt (const juce::var& value, int fallback);

    /** The value as an on/off switch, read as the framework reads one: text is on when the integer
        it starts with is not 0 or it says "true" or "yes" (spaces and case aside); `fallback` where
        it is void. */
    static bool toBool (const juce::var& value, bool fallback);
};

} // namespace rev
