#include "app/BoundedXmlReader.h"

#include <gtest/gtest.h>

#include <string>

using rev::BoundedXmlReader;

namespace
{
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<E>";
    for (int i = 0; i < depth; ++i)
        text += "</E>";
    return text;
}
} // namespace

TEST (BoundedXmlReader, RefusesWhatTheParserCannotTake)
{
    struct Case { const char* name; std::string text; bool safe; };
    const Case cases[] = {
        { "at the bound", nested (4), true },
        { "one level past the bound", nested (5), false },
        { "empty elements count once", "<A><B/><C/><D><E/></D></A>", true },
        { "look-alikes in quotes, comments and CDATA", "<A x=\"<B><C><D>\" y='/>'><!-- <B><C><D> --><![CDATA[<B><C><D>]]></A>", true },
        { "the declaration and instructions before the root", "<?xml version=\"1.0\"?>\n<?pi?><!DOCTYPE A><A/>", true },
        { "an instruction inside an element", "<A><?pi?>text</A>", false },
        { "an instruction deeper inside", "<A><B/><C><?pi?></C></A>", false },
        { "an instruction where a quote leaves the tag open", "<A x=\"1<?x y=\"2\"?>\">t</A>", false },
        { "an instruction after the root", "<A/><?pi?>", false },
        { "an unclosed tag", "<A><B", true },
        { "UTF-8 text", "<A x=\"Stra\xc3\x9f" "e\">\xe2\x80\x94</A>", true },
        // The parser read past the end of the text after a character cut short.
        { "a character cut short at the end", "<A>text</A>\xe2\x80", false },
        { "a lead byte without its continuation", "<A x=\"\xc3\">\xc3</A>", false },
        // The parser cut this overlong '2' in a tag name in half; the state saved after it was no
        // longer UTF-8 and could not be read back.
        { "an overlong form", "<A><PAR\xc0\xb2/></A>", false },
        // The parser stepped over the end of the text after these references' digits.
        { "a reference cut short by the end", "<A><B>&#X", false },
        { "a hexadecimal reference cut short", "<A><B>&#x4e", false },
        { "a reference cut short by a zero byte", std::string ("<A><B>&#12\0;</B></A>", 17), false },
        // A reference without digits, or whose digits something other than ';' ends, is no XML;
        // one inside an element's text made the parser read past the end of the text.
        { "a reference without digits", "<A><B>&#X;</B></A>", false },
        { "a reference ended by a space", "<A b=\"&#9 \"/>", false },
        { "a hexadecimal reference ended by a letter", "<A>&#x4g;</A>", false },
        { "whole references", "<A>&#x4e;&#78;</A>", true },
        // The parser takes everything from an '&' to the next ';' as an entity's name and reads a
        // name starting with '<' as elements: here that name ends inside "&#x41;", cut short.
        { "an entity name holding an element", "<A>&<B a=\"1&#x41;\"/></A>", false },
        { "an ampersand on its own", "<A b=\"x & y\">a & b</A>", false },
        { "a name ended by something other than ';'", "<A>&amp </A>", false },
        { "the predefined entities", "<A b=\"&quot;&apos;\">&amp;&lt;&gt;</A>", true },
        // Entities the document declares expand into text the parser reads again, cut in ways no
        // check of the document's own text foresees.
        { "an entity declared in the document", "<!DOCTYPE A [<!ENTITY e \"<B>&#x41;\">]><A>&e;</A>", false },
        { "a declaration in other letters", "<!DOCTYPE A [<!entity e \"x\">]><A/>", false },
        { "past U+10FFFF", "<A>\xf4\x90\x80\x80</A>", false },
        { "four bytes, the highest code point", "<A>\xf4\x8f\xbf\xbf</A>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (BoundedXmlReader::isSafe (c.text, 4), c.safe);
    }
}

TEST (BoundedXmlReader, ParsesOnlyWhatIsSafe)
{
    const auto element = BoundedXmlReader::parse (juce::String ("<A x=\"1\"><B/></A>"), 4);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getTagName(), "A");
    EXPECT_EQ (element->getIntAttribute ("x"), 1);
    EXPECT_EQ (BoundedXmlReader::parse (juce::String ("<A><?pi?>text</A>"), 4), nullptr);
    EXPECT_EQ (BoundedXmlReader::parse (juce::String (nested (200000)), 64), nullptr);
    EXPECT_EQ (BoundedXmlReader::parse (juce::String ("not XML"), 4), nullptr);
    EXPECT_EQ (BoundedXmlReader::parse (juce::File ("/nonexistent/file.xml"), 4, { 4096 }), nullptr);
}
