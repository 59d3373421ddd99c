#pragma once

#include <juce_core/juce_core.h>

namespace rev
{

/** The text of a part parameter's value, by the value kind of its row in rev::kPartParams: what the
    host shows for the parameter and what the views show beside their controls, so both read alike.
    A row outside 0..18 reads as the nearest row. Shown minus signs are U+2212 ("−"), except the
    percent form, which keeps the plain "-".

    Whole numbers round half to even ("12%" for 12.5, "14%" for 13.5); decimals are fixed, trailing
    zeros kept ("3.0 dB", "1.50 s"). Row 0 at or below −59.99 dB reads "−∞ dB". Any thread; allocates. */
juce::String formatParamValue (int row, float value);

/** Reads text typed for a part parameter back into the row's units, clamped to the row's range.
    Tolerates white space, letter case, "−" for "-", a unit after the number ("80 ms", "0.3 s"),
    "off" for the row's minimum, on/off words for switches and "early"/"late" for the balance row.
    Text without a number reads as 0 (then clamped). Any thread; allocates. */
float parseParamValue (int row, const juce::String& text);

/** A value rounded to a whole number, halves to the even neighbour, as every whole-number text
    form shows it. */
int roundHalfEven (float value) noexcept;

} // namespace rev
