/*
 * Builds file names within a byte limit: forbidden characters go first, then outer blanks, and
 * only the rest is cut, so that dropped characters use up no budget.
 */
#include "platform/FileName.h"

#include "platform/SideFile.h"

#include <algorithm>

namespace rev::platform
{
namespace
{
constexpr std::string_view notInFileNames = "\"#@,;:<>*^|?\\/";
constexpr std::string_view blanks = " \t\r\n\v\f";

bool continuesCharacter (char byte)
{
    return (static_cast<unsigned char> (byte) & 0xC0) == 0x80;
}

std::string_view trimmed (std::string_view text)
{
    const auto first = text.find_first_not_of (blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr (first, text.find_last_not_of (blanks) - first + 1);
}
} // namespace

std::string cutToBytes (std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string (text);
    auto end = maxBytes;
    // text[end] is the first byte left out; while it continues a character, cutting here would
    // split one. "aé" (3 bytes) cut to 2 steps back to 1 and gives "a".
    while (end > 0 && continuesCharacter (text[end]))
        --end;
    return std::string (text.substr (0, end));
}

std::string legalFileName (std::string_view text, std::string_view ending, std::string_view fallback)
{
    std::string legal;
    std::copy_if (text.begin(), text.end(), std::back_inserter (legal),
                  [] (char c) { return notInFileNames.find (c) == std::string_view::npos; });
    auto stem = trimmed (legal);
    if (stem.empty())
        stem = fallback;
    // The inner min keeps the unsigned subtraction from wrapping: an overlong ending leaves a
    // budget of 0.
    const auto budget = maxFileNameBytes - std::min (maxFileNameBytes, sideNameExtraBytes + ending.size());
    const auto cut = cutToBytes (stem, budget);
    return std::string (trimmed (cut)) + std::string (ending);
}

} // namespace rev::platform
