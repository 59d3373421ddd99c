#pragma once

#include "scene/EqBand.h"

#include <juce_core/juce_core.h>

namespace rev::ui
{

/** A frequency as the EQ views write it: from 1000 Hz in kilohertz with up to two decimals below
    10 kHz and one from there, trailing zeros dropped ("1 kHz", "1.5 kHz", "12.5 kHz"); below 1000 Hz
    the whole number of hertz ("250 Hz"). */
juce::String frequencyText (float hz);

/** The value of a simple tone control (role EqRole::lowCut .. EqRole::highCut): "Off" for a cut at
    its neutral end (low cut at or below 20.2 Hz, high cut at or above 19800 Hz), other cuts as
    frequencyText, shelves as a signed gain with one decimal ("+3.5 dB", "\u22123.5 dB") and "0 dB"
    within 0.05 dB of 0. */
juce::String toneValueText (int role, float value);

/** The EQ graph's readout of one band: its type name, its frequency and, except for the cuts, its
    gain with one decimal, separated by two blanks ("Bell  1.5 kHz  +3.0 dB"). */
juce::String bandReadoutText (const EqBand& band);

/** A band's gain as the band list writes it: "+" above 0.05 dB, the minus sign below -0.05 dB,
    nothing between, then the size with one decimal and " dB" ("+3.0 dB", "0.0 dB"). */
juce::String bandGainText (float gainDb);

/** The minus sign the views write before negative numbers (U+2212). */
juce::String minusSign();

} // namespace rev::ui
