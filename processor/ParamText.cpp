#include "processor/ParamText.h"

#include "scene/PartParam.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rev
{
namespace
{
const juce::String minusSign = juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));

juce::String fixed (float value, int decimals)
{
    return juce::String (value, decimals);
}

juce::String decibelText (int rowAskedFor, const PartParam& param, float value)
{
    if (rowAskedFor == 0 && value <= param.minimum + 0.01f)
        return minusSign + juce::String::charToString (static_cast<juce::juce_wchar> (0x221E)) + " dB";
    const juce::String sign = value > 0.05f ? "+" : value < -0.05f ? minusSign : juce::String();
    return sign + fixed (std::abs (value), 1) + " dB";
}

juce::String millisecondText (float value)
{
    if (value >= 1000.0f)
        return fixed (value / 1000.0f, 2) + " s";
    if (value < 10.0f)
        return fixed (value, 1) + " ms";
    return juce::String (roundHalfEven (value)) + " ms";
}

juce::String hertzText (float value)
{
    if (value >= 1000.0f)
        return fixed (value / 1000.0f, value < 10000.0f ? 2 : 1) + " kHz";
    return juce::String (roundHalfEven (value)) + " Hz";
}

juce::String earlyLateText (float value)
{
    const int n = roundHalfEven (value);
    if (n == 0)
        return "Even";
    return n < 0 ? "Early " + juce::String (-static_cast<int64_t> (n)) : "Late " + juce::String (n);
}

juce::String signedPercentText (float value)
{
    const int n = roundHalfEven (value);
    const juce::String sign = n > 0 ? "+" : n < 0 ? minusSign : juce::String();
    return sign + juce::String (std::abs (static_cast<int64_t> (n))) + "%";
}

// The leading number as the framework reads it (white space, sign, digits, point, exponent; the
// rest ignored; 0 when there is none), in single precision.
float leadingNumber (const juce::String& text)
{
    return text.getFloatValue();
}

float applyUnits (ParamKind kind, const juce::String& text, float number)
{
    switch (kind)
    {
        case ParamKind::Milliseconds:
            return text.endsWith ("s") && ! text.endsWith ("ms") ? number * 1000.0f : number;
        case ParamKind::Hertz:
            return text.containsChar ('k') ? number * 1000.0f : number;
        case ParamKind::EarlyLate:
            if (text.startsWith ("early"))
                return -leadingNumber (text.fromFirstOccurrenceOf ("early", false, false));
            if (text.startsWith ("late"))
                return leadingNumber (text.fromFirstOccurrenceOf ("late", false, false));
            return number;
        default:
            return number;
    }
}
} // namespace

int roundHalfEven (float value) noexcept
{
    const double x = static_cast<double> (value);
    if (std::isnan (x))
        return 0;
    double rounded = std::round (x);
    if (std::abs (x - std::trunc (x)) == 0.5)
        rounded = 2.0 * std::round (x / 2.0);
    constexpr double lowest = std::numeric_limits<int>::lowest();
    constexpr double highest = std::numeric_limits<int>::max();
    return static_cast<int> (std::clamp (rounded, lowest, highest));
}

juce::String formatParamValue (int row, float value)
{
    const auto& param = partParam (row);
    switch (param.valueKind)
    {
        case ParamKind::Decibels:      return decibelText (row, param, value);
        case ParamKind::Percent:       return juce::String (roundHalfEven (value)) + "%";
        case ParamKind::Milliseconds:  return millisecondText (value);
        case ParamKind::Hertz:         return hertzText (value);
        case ParamKind::OnOff:         return isSwitchOn (value) ? "On" : "Off";
        case ParamKind::EarlyLate:     return earlyLateText (value);
        case ParamKind::SignedPercent: return signedPercentText (value);
    }
    return juce::String (value);
}

float parseParamValue (int row, const juce::String& typed)
{
    const auto& param = partParam (row);
    const auto text = typed.trim().toLowerCase().replace (minusSign, "-");
    if (text == "off")
        return param.minimum;
    if (param.valueKind == ParamKind::OnOff)
        return text == "on" || text == "1" || text == "yes" ? 1.0f : 0.0f;
    const float value = applyUnits (param.valueKind, text, leadingNumber (text));
    return juce::jlimit (param.minimum, param.maximum, value);
}

} // namespace rev
