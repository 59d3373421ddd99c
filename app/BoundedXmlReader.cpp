#include "app/BoundedXmlReader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace rev
{
namespace
{
/** Whether `text` is well-formed UTF-8 up to its first zero byte (stricter than the framework's own
    check, which it replaces). That check lets an overlong form through ("\xc0\xb2" for '2'); its parser then cuts such a character in a tag name
    in half, and the state written back is no longer UTF-8. Code points past U+10FFFF are refused
    too. */
bool isWellFormedUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        if (lead == 0)
            return true;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        std::uint32_t point = 0, lowest = 0;
        if ((lead & 0xE0) == 0xC0)
            extra = 1, point = lead & 0x1Fu, lowest = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2, point = lead & 0x0Fu, lowest = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3, point = lead & 0x07u, lowest = 0x10000;
        else
            return false;
        if (text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3Fu);
        }
        if (point < lowest || point > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

bool isNameCharacter (char c)
{
    return std::isalnum (static_cast<unsigned char> (c)) || c == '_' || c == ':' || c == '.' || c == '-';
}

/** Whether the text holds an '&' that starts no whole reference: "&#" digits ";", "&#x" hex digits
    ";" or "&" name ";". The parser steps over whatever character ends a reference's digits, so a
    reference cut short by the end of the text or a zero byte makes it read on past the end. And it
    takes everything from any other '&' to the next ';' as an entity's name, reading a name that
    starts with '<' as elements: a reference inside it loses its ';' there. */
bool hasMalformedReference (std::string_view text)
{
    for (auto at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at + 1))
    {
        auto i = at + 1;
        const bool numeric = i < text.size() && text[i] == '#';
        const bool hex = numeric && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
        i += numeric ? (hex ? 2 : 1) : 0;
        const auto digitsStart = i;
        while (i < text.size()
               && (hex       ? std::isxdigit (static_cast<unsigned char> (text[i])) != 0
                   : numeric ? std::isdigit (static_cast<unsigned char> (text[i])) != 0
                             : isNameCharacter (text[i])))
            ++i;
        if (i == digitsStart || i >= text.size() || text[i] != ';')
            return true;
    }
    return false;
}

/** Whether the text declares an entity: the parser expands declared entities into text that it
    reads again, cut where its own search for ';' happens to fall. */
bool declaresAnEntity (std::string_view text)
{
    static constexpr std::string_view declaration = "<!entity";
    const auto found = std::search (text.begin(), text.end(), declaration.begin(), declaration.end(),
                                    [] (char a, char b) { return std::tolower (static_cast<unsigned char> (a)) == b; });
    return found != text.end();
}
} // namespace

bool BoundedXmlReader::isSafe (std::string_view text, int maxNesting)
{
    if (text.size() > (size_t) std::numeric_limits<int>::max()
        || ! isWellFormedUtf8 (text) || hasMalformedReference (text) || declaresAnEntity (text))
        return false;
    // The parser skips instructions wherever it skips white space, then steps back over them to
    // read text: any "<?" from the document element on counts, wherever the parser may see a tag.
    for (size_t at = text.find ('<'); at != std::string_view::npos; at = text.find ('<', at + 1))
        if (at + 1 < text.size() && text[at + 1] != '?' && text[at + 1] != '!')
        {
            if (text.find ("<?", at) != std::string_view::npos)
                return false;
            break;
        }
    int depth = 0;
    size_t i = 0;
    const auto skipPast = [&] (std::string_view end)
    {
        const auto found = text.find (end, i);
        i = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while (i < text.size())
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        const auto rest = text.substr (i);
        if (rest.rfind ("<!--", 0) == 0)
            skipPast ("-->");
        else if (rest.rfind ("<![CDATA[", 0) == 0)
            skipPast ("]]>");
        else if (rest.rfind ("<?", 0) == 0)
        {
            if (depth > 0)
                return false;
            skipPast ("?>");
        }
        else if (rest.rfind ("</", 0) == 0)
        {
            depth = std::max (0, depth - 1);
            skipPast (">");
        }
        else if (rest.rfind ("<!", 0) == 0)
            skipPast (">");
        else
        {
            if (++depth > maxNesting)
                return false;
            char quote = 0;
            char last = 0;
            for (++i; i < text.size(); ++i)
            {
                const char c = text[i];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
                last = quote != 0 ? 0 : c;
            }
            if (last == '/')
                --depth;
            ++i;
        }
    }
    return true;
}

std::unique_ptr<juce::XmlElement> BoundedXmlReader::parse (const juce::String& text, int maxNesting)
{
    const auto* utf8 = text.toRawUTF8();
    if (! isSafe ({ utf8, text.getNumBytesAsUTF8() }, maxNesting))
        return nullptr;
    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> BoundedXmlReader::parseBytes (const std::string& bytes, int maxNesting)
{
    if (bytes.size() > (size_t) std::numeric_limits<int>::max())
        return nullptr;
    return parse (juce::String::createStringFromData (bytes.data(), (int) bytes.size()), maxNesting);
}

std::unique_ptr<juce::XmlElement> BoundedXmlReader::parse (const juce::File& file, int maxNesting, const platform::OwnFile::Rule& rule)
{
    const auto content = platform::OwnFile::read (file.getFullPathName().toStdString(), rule);
    if (! content.wasRead())
        return nullptr;
    return parseBytes (content.bytes, maxNesting);
}

} // namespace rev
