/*
 * Builds the strings the EQ views show for frequencies and gains, with one shared format for hertz
 * and one for signed decibels, so that a readout composed from several parts writes its numbers as
 * the separate texts do.
 */
#include "ui/views/eq/EqValueText.h"

#include "rooms/EqModel.h"

#include <cmath>

namespace rev::ui
{
namespace
{
juce::String withoutTrailingZeros (juce::String number)
{
    // Without a point the zeros belong to the value: "100" must not shrink to "1".
    if (! number.containsChar ('.'))
        return number;
    // Zeros go first and the point after them: "1.50" becomes "1.5", while "2.00" becomes "2." and
    // then "2".
    number = number.trimCharactersAtEnd ("0");
    return number.trimCharactersAtEnd (".");
}

// "+" above `dead`, the minus sign below -dead, nothing between; then the size with one decimal.
juce::String signedDecibels (float gainDb, float dead)
{
    // With `dead` at 0.05 a gain of 0.04 gets no sign and reads "0.0 dB", not "+0.0 dB".
    const juce::String sign = gainDb > dead ? juce::String ("+") : gainDb < -dead ? minusSign() : juce::String();
    return sign + juce::String (std::abs (gainDb), 1) + " dB";
}

bool isCut (EqType type)
{
    return type == EqType::lowCut || type == EqType::highCut;
}
} // namespace

juce::String minusSign()
{
    return juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));
}

juce::String frequencyText (float hz)
{
    if (hz >= 1000.0f)
    {
        const float khz = hz / 1000.0f;
        return withoutTrailingZeros (juce::String (khz, khz < 10.0f ? 2 : 1)) + " kHz";
    }
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String toneValueText (int role, float value)
{
    if ((role == EqRole::lowCut && value <= 20.2f) || (role == EqRole::highCut && value >= 19800.0f))
        return "Off";
    if (role == EqRole::lowCut || role == EqRole::highCut)
        return frequencyText (value);
    if (std::abs (value) < 0.05f)
        return "0 dB";
    return signedDecibels (value, 0.0f);
}

juce::String bandGainText (float gainDb)
{
    return signedDecibels (gainDb, 0.05f);
}

juce::String bandReadoutText (const EqBand& band)
{
    auto text = juce::String (eq::bandTypeName (static_cast<int> (band.type))) + "  " + frequencyText (band.freq);
    if (! isCut (band.type))
        text += "  " + bandGainText (band.gain);
    return text;
}

} // namespace rev::ui
