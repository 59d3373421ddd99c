// Names that are not UTF-8 become text without a fault, each ill-formed part as U+FFFD, through our
// conversion and through every conversion of the framework that bytes from outside reach: a String
// from a UTF-8 pointer (the command line, a folder listing, the home folder), from a pointer and a
// length or an end (a file's text, a dropped path), from a std::string, an append of raw bytes. Run
// under AddressSanitizer, where the framework's own conversions wrote past their buffers.
#include "app/OutsideText.h"

#include "tests/support/NotUtf8Names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace
{
using rev::OutsideText;

std::string utf8Of (const juce::String& text)
{
    return text.toStdString();
}

/** Whether `text` is well-formed UTF-8, read here without the framework. */
bool isWellFormed (const std::string& text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        std::uint32_t value = length == 1 ? lead : lead & (0x7fu >> length);
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3fu);
        }
        const std::uint32_t shortest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (value < shortest[length] || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
            return false;
        i += length;
    }
    return true;
}

/** Every byte as "%" and two hex digits, as a drop's file URI carries a name. */
juce::String percentEscaped (const std::string& bytes)
{
    juce::String escaped;
    for (const auto byte : bytes)
        escaped << "%" << juce::String::toHexString ((int) static_cast<unsigned char> (byte)).paddedLeft ('0', 2);
    return escaped;
}

TEST (OutsideText, EachPartThatIsNotUtf8BecomesOneReplacementCharacter)
{
    for (const auto& name : testsupport::notUtf8Names())
    {
        SCOPED_TRACE (name.label);
        const auto text = OutsideText::fromBytes (name.bytes);
        EXPECT_EQ (utf8Of (text), name.text);
        EXPECT_TRUE (isWellFormed (utf8Of (text)));
        EXPECT_TRUE (OutsideText::lostBytes (text));
        EXPECT_EQ (OutsideText::fromPath (std::filesystem::path (name.bytes)), text);
    }
}

TEST (OutsideText, WellFormedTextIsKeptByteForByte)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "empty", "" },
        { "plain", "Song 01.wav" },
        { "first and last of each length", "\x01\x7f \xc2\x80\xdf\xbf \xe0\xa0\x80\xef\xbf\xbf \xf0\x90\x80\x80\xf4\x8f\xbf\xbf" },
        { "either side of the surrogates", "\xed\x9f\xbf\xee\x80\x80" },
        { "a real U+FFFD", "\xef\xbf\xbd.wav" },
        { "letters of many scripts", "Stra\xc3\x9f" "e \xe2\x80\x94 \xe4\xb8\xad \xf0\x9f\x8e\xb5" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (utf8Of (OutsideText::fromBytes (c.bytes)), c.bytes);
    }
    EXPECT_FALSE (OutsideText::lostBytes (OutsideText::fromBytes ("Song 01.wav")));
}

TEST (OutsideText, StopsAtAZeroByteAndNeverReadsPastTheView)
{
    EXPECT_EQ (utf8Of (OutsideText::fromBytes (std::string_view ("ab\0cd", 5))), "ab");
    // A lead byte as the view's last: what follows it in memory is not looked at.
    const char bytes[] = { 'a', '\xe2', '\x82', '\xac' };
    EXPECT_EQ (utf8Of (OutsideText::fromBytes (std::string_view (bytes, 2))), "a\xef\xbf\xbd");
    EXPECT_EQ (OutsideText::fromBytes ({}), juce::String());
    // A count of characters counts an ill-formed part as one.
    EXPECT_EQ (utf8Of (juce::String (juce::CharPointer_UTF8 ("ab\xe0 cd"), 3)), "ab\xef\xbf\xbd");
}

// Every way the framework makes a String of bytes that claim to be UTF-8 makes the same text.
TEST (OutsideText, TheFrameworksConversionsMakeTheSameText)
{
    struct Conversion
    {
        const char* name;
        std::function<juce::String (const std::string&)> convert;
    };
    const Conversion conversions[] = {
        { "String (CharPointer_UTF8)", [] (const std::string& b) { return juce::String (juce::CharPointer_UTF8 (b.c_str())); } },
        { "String (CharPointer_UTF8, maxChars)", [] (const std::string& b) { return juce::String (juce::CharPointer_UTF8 (b.c_str()), 10000); } },
        { "String (start, end)", [] (const std::string& b) { return juce::String (juce::CharPointer_UTF8 (b.data()), juce::CharPointer_UTF8 (b.data() + b.size())); } },
        { "fromUTF8 to the end", [] (const std::string& b) { return juce::String::fromUTF8 (b.c_str()); } },
        { "fromUTF8 with a length", [] (const std::string& b) { return juce::String::fromUTF8 (b.data(), (int) b.size()); } },
        { "String (std::string)", [] (const std::string& b) { return juce::String (b); } },
        { "String (StringRef)", [] (const std::string& b) { return juce::String (juce::StringRef (b.c_str())); } },
        { "appending raw bytes", [] (const std::string& b) { juce::String s ("<"); s += b.c_str(); return s.substring (1); } },
        { "a file's text, a drop's data", [] (const std::string& b) { return juce::MemoryBlock (b.data(), b.size()).toString(); } },
        { "a dropped file's escaped path", [] (const std::string& b) { return juce::URL::removeEscapeChars (percentEscaped (b)); } },
        { "the command line's StringArray::add", [] (const std::string& b) { juce::StringArray a; a.add (juce::CharPointer_UTF8 (b.c_str())); return a[0]; } },
    };
    for (const auto& c : conversions)
    {
        SCOPED_TRACE (c.name);
        for (const auto& name : testsupport::notUtf8Names())
        {
            SCOPED_TRACE (name.label);
            const auto text = c.convert (name.bytes);
            EXPECT_EQ (text, OutsideText::fromBytes (name.bytes));
            // A String that holds well-formed UTF-8 walks, measures and copies as one.
            EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), utf8Of (text).size());
            EXPECT_EQ (text.length(), (int) juce::CharPointer_UTF32 (text.toUTF32()).length());
            EXPECT_EQ (text.substring (1).length(), text.length() - 1);
        }
    }
}

// A folder whose entries have such names lists as the framework's file browser lists it, each name
// as its text.
TEST (OutsideText, AFolderOfSuchNamesListsEachAsItsText)
{
    const auto folder = std::filesystem::path (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString())
                        / "names-not-utf8";
    std::filesystem::create_directories (folder);
    std::multiset<std::string> expected;
    for (const auto& name : testsupport::notUtf8Names())
    {
        std::ofstream (folder / name.bytes) << "x";
        expected.insert (name.text);
    }
    std::multiset<std::string> listed;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (OutsideText::fromPath (folder)), false, "*", juce::File::findFiles))
        listed.insert (utf8Of (entry.getFile().getFileName()));
    EXPECT_EQ (listed, expected);
    std::filesystem::remove_all (folder);
}

} // namespace
