/*
 * Checks how text of any length becomes a file name that fits the disk's limit in bytes. The tests
 * first cut plain text at a byte count, then build whole names from a text, an ending and a
 * fallback. Long names are also written through a side file and committed, so the limit is proved
 * by the file system and not just by arithmetic. The helpers make long UTF-8 text and check that
 * no character in it was split.
 */
#include "platform/FileName.h"
#include "platform/SideFile.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using rev::platform::cutToBytes;
using rev::platform::legalFileName;
using rev::platform::maxFileNameBytes;

/** `count` copies of `character`. */
std::string repeated (const std::string& character, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += character;
    return text;
}

/** True when every character of `text` is whole: no lead byte without its continuation bytes. */
bool wholeCharacters (const std::string& text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        // The lead byte tells the character's length; 0 marks a continuation byte where a lead
        // should be, which is what a cut at the front of a character leaves. For e6 ad 8c the
        // length is 3, both later bytes pass the 0xC0 mask, and i moves on by 3.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char> (text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}
} // namespace

TEST (FileName, CutToBytesKeepsWholeCharacters)
{
    struct Case { const char* name; std::string text; std::size_t maxBytes; std::string cut; };
    // Three three-byte characters are 9 bytes, so a limit of 8 keeps two of them, 6 bytes. With a
    // limit of 3 the four-byte character goes, and the x after it must not move up into its place.
    const Case cases[] = {
        { "fits", "abc", 3, "abc" },
        { "one-byte characters", "abcdef", 4, "abcd" },
        { "a two-byte character that does not fit whole", "a\xc3\xa9", 2, "a" },
        { "three-byte characters", repeated ("\xe6\xad\x8c", 3), 8, repeated ("\xe6\xad\x8c", 2) },
        { "a four-byte character", "\xf0\x9f\x8e\xb5x", 3, "" },
        { "nothing", "abc", 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cutToBytes (c.text, c.maxBytes), c.cut);
    }
}

// Names of characters one to four bytes long, far longer than a file name may be: each is cut at a
// character, keeps its ending whole, and it and its side file can be made on the disk.
TEST (FileName, LongNamesOfEveryCharacterWidthFitWithTheirSideFile)
{
    struct Case { const char* name; std::string character; };
    const Case cases[] = {
        { "1-byte", "a" },
        { "2-byte", "\xc3\xa9" },               // é
        { "3-byte", "\xe6\xad\x8c" },           // 歌
        { "4-byte", "\xf0\x9f\x8e\xb5" },       // 🎵
    };
    const testsupport::TemporaryFolder temp;
    for (const auto& c : cases)
        for (const std::string ending : { ".wav", " Vocals original room.wav", ".sonavelroom", " 12.sonavelroom" })
        {
            SCOPED_TRACE (std::string (c.name) + " with \"" + ending + "\"");
            const auto name = legalFileName (repeated (c.character, 300), ending, "Sonavel");
            EXPECT_LE (name.size() + rev::platform::sideNameExtraBytes, maxFileNameBytes);
            // The name must leave room for what a side file adds, yet one more character of this
            // width would pass the limit.
            EXPECT_GT (name.size() + rev::platform::sideNameExtraBytes + c.character.size(), maxFileNameBytes)
                << "no more is cut than needed";
            ASSERT_EQ (name.substr (name.size() - ending.size()), ending);
            const auto stem = name.substr (0, name.size() - ending.size());
            EXPECT_TRUE (wholeCharacters (stem));
            EXPECT_EQ (stem, repeated (c.character, (int) (stem.size() / c.character.size())));

            rev::platform::SideFile side (fs::path (temp.path()) / name);
            // The temporary stream closes at the end of this statement, so the content is written
            // out before commit runs.
            std::ofstream (side.path()) << "x";
            ASSERT_TRUE (side.commit()) << "the side file and the file itself can be made";
            EXPECT_TRUE (fs::is_regular_file (fs::path (temp.path()) / name));
        }
}

TEST (FileName, LegalFileNames)
{
    struct Case { const char* name; std::string text; std::string ending; std::string expected; };
    // In the last case dropping the b leaves 227 letters and a blank; the blank must go after the
    // cut, as trimming the text beforehand would not find it.
    const Case cases[] = {
        { "short names are kept", "Song", ".wav", "Song.wav" },
        { "what file names may not hold goes", "AC/DC: \"Live\" #1?", ".wav", "ACDC Live 1.wav" },
        { "blanks are trimmed", "  Song \t", ".wav", "Song.wav" },
        { "nothing left: the fallback", " /:? ", " Vocals.wav", "Sonavel Vocals.wav" },
        { "a cut that leaves a trailing blank trims it", repeated ("a", 227) + " b", ".wav", repeated ("a", 227) + ".wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (legalFileName (c.text, c.ending, "Sonavel"), c.expected);
    }
}
