#include "app/BoundedXmlReader.h"

#include <algorithm>
#include <limits>

namespace rev
{

bool BoundedXmlReader::isSafe (std::string_view text, int maxNesting)
{
    if (text.size() > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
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

std::unique_ptr<juce::XmlElement> BoundedXmlReader::parse (const juce::File& file, int maxNesting)
{
    if (! file.existsAsFile())
        return nullptr;
    return parse (file.loadFileAsString(), maxNesting);
}

} // namespace rev
