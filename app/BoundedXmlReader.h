#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

namespace rev
{

/** Reads XML that comes from outside (a host's saved state, preset files, the settings file) with
    the framework's parser, but only text that parser is safe with: it reads each level of nesting
    one call deeper, so deep nesting exhausts the stack, and a processing instruction ("<?...?>")
    inside an element with text after it sends it round in circles for ever. Text that nests deeper
    than the caller's bound or holds a processing instruction inside an element is refused; our
    own writers write neither (the declaration stands before the document element). Any thread. */
class BoundedXmlReader
{
public:
    /** True when the elements of `text` (UTF-8) nest at most `maxNesting` deep and no processing
        instruction stands inside an element. Comments, CDATA sections and declarations hold no
        elements; quoted attribute values may hold '>' and "/>". Anything that only looks like an
        element counts as one, so the count is never below the depth the parser would reach. */
    static bool isSafe (std::string_view text, int maxNesting);

    /** The document element of `text`; nullptr when it is not safe (isSafe) or does not parse. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, int maxNesting);

    /** The document element of the file's text; nullptr when the file can't be read, is not safe or
        does not parse. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file, int maxNesting);
};

} // namespace rev
