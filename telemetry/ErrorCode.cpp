/*
 * Writes an error code into a message's text and reads it back.
 */
#include "telemetry/ErrorCode.h"

namespace rev
{

juce::String withErrorCode (const juce::String& message, int code)
{
    return message + " (error " + juce::String (code) + ")";
}

int errorCodeOf (const juce::String& message)
{
    const auto text = message.toLowerCase();
    constexpr int occurrencesLooked = 8;
    int from = 0;
    for (int occurrence = 0; occurrence < occurrencesLooked; ++occurrence)
    {
        const int found = text.indexOf (from, "error");
        if (found < 0)
            break;
        int at = found + 5;
        // The next search starts after this "error", so an occurrence without a usable number is
        // passed over.
        from = at;
        while (at < text.length() && (text[at] == ' ' || text[at] == '#' || text[at] == ':'))
            ++at;
        int value = 0;
        int digits = 0;
        // Four digits are read so that "error 1045" gives 1045 and is rejected, instead of passing
        // as 104.
        while (digits < 4 && at < text.length() && juce::CharacterFunctions::isDigit (text[at]))
        {
            value = value * 10 + (text[at] - '0');
            ++digits;
            ++at;
        }
        if (digits > 0 && value >= 1 && value <= 999)
            return value;
    }
    return 0;
}

} // namespace rev
