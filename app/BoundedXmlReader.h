#pragma once

#include "platform/OwnFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

namespace rev
{

/** Reads XML that comes from outside (a host's saved state, preset files, the settings file) with
    the framework's parser, but only text that parser is safe with: it reads each level of nesting
    one call deeper, so deep nesting exhausts the stack; a processing instruction ("<?...?>")
    inside an element with text after it sends it round in circles for ever; and a character cut
    short by the end of the text makes it read past the end, as does a reference inside what it takes
    for an entity's name or expands a declared entity into. Text that is not UTF-8, nests deeper
    than the caller's bound, holds "<?" anywhere after the start of the document element, an '&'
    that starts no whole reference ("&#" digits ";", "&#x" hex digits ";", "&" name ";") or an
    entity declaration is refused; our own writers write none of these (the declaration stands
    before the document element, '<' in a value is written as "&lt;" and '&' as "&amp;"). Any
    thread. */
class BoundedXmlReader
{
public:
    /** True when `text` is UTF-8 (up to a zero byte, where the parser stops), its elements nest at
        most `maxNesting` deep, no "<?" follows the start of the first element, every '&' starts a
        whole reference and no entity is declared. Comments, CDATA sections and declarations hold no
        elements; quoted attribute values may hold '>' and "/>". Anything that only looks like an
        element counts as one, so the count is never below the depth the parser would reach. */
    static bool isSafe (std::string_view text, int maxNesting);

    /** The document element of `text`; nullptr when it is not safe (isSafe) or does not parse. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, int maxNesting);

    /** The document element of a file's bytes, decoded as the framework decodes a file's text (UTF-8,
        or UTF-16 after its byte-order mark); nullptr when it is not safe or does not parse. */
    static std::unique_ptr<juce::XmlElement> parseBytes (const std::string& bytes, int maxNesting);

    /** The document element of the file's text, read through platform::OwnFile under `rule`;
        nullptr when the file can't be read, is not safe or does not parse. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file, int maxNesting, const platform::OwnFile::Rule& rule);
};

} // namespace rev
