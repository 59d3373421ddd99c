/*
 * Checks how PathText shows folders and messages in little room: a path under the home folder
 * starts with "~", a long text loses its middle to an ellipsis, and a message gives up its path or
 * its list of files before its error number. Widths are measured with the same font that is handed
 * to PathText, so a result and its limit are in the same units. The tests go from a single value
 * to a path, then to whole messages, wrapped lines and messages fitted into a number of lines.
 * They share just the font and the ellipsis, so they can run in any order.
 */
#include "ui/PathText.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "tests/ui/support/ExportFiles.h"

#include <gtest/gtest.h>

namespace
{
using rev::ui::PathText;

// The fixed widths below are chosen for this font. Another size moves the points at which texts
// start to shorten or wrap, and the expected results with them.
juce::Font smallFont()
{
    return rev::ui::LookAndFeel::fontFor (rev::ui::FontStyle::regular, 11.5f, 0.01f);
}

// One character, U+2026, made from its code point so that it does not depend on the encoding of
// the source. The tests split a shortened text at it to check head and tail apart.
const juce::String ellipsis = juce::String::charToString (0x2026);

TEST (PathText, TheHomeFolderIsATildeOnlyForWhatLiesInsideIt)
{
    // The home folder is passed in, so these cases do not depend on the account that runs the
    // test.
    const juce::File home ("/home/ann");
    // The third case shares the characters "/home/ann" without lying in that folder: a bare
    // comparison of text would turn "/home/anna/Cache" into "~a/Cache".
    const struct
    {
        const char* path;
        const char* shown;
    } cases[] = { { "/home/ann/.cache/Sonavel/Cache", "~/.cache/Sonavel/Cache" },
                  { "/home/ann", "~" },
                  { "/home/anna/Cache", "/home/anna/Cache" },
                  { "/media/disk/Cache", "/media/disk/Cache" } };
    for (const auto& c : cases)
        EXPECT_EQ (PathText::withHome (juce::File (c.path), home), c.shown) << c.path;
}

TEST (PathText, LongValuesAreShortenedInTheMiddleKeepingAtLeastEightCharacters)
{
    const auto font = smallFont();
    const juce::String path = "~/Music/Projects/A very long album name/Sonavel cache/Cache";

    EXPECT_EQ (PathText::shortenMiddle (path, font, 10000.0f), path);
    const auto shortened = PathText::shortenMiddle (path, font, 150.0f);
    EXPECT_LE (font.getStringWidthFloat (shortened), 150.0f);
    EXPECT_TRUE (shortened.contains (ellipsis));
    // The head has to be a true start of the path and the tail a true end, so characters may go
    // from one place in the middle only.
    EXPECT_TRUE (path.startsWith (shortened.upToFirstOccurrenceOf (ellipsis, false, false)));
    EXPECT_TRUE (path.endsWith (shortened.fromFirstOccurrenceOf (ellipsis, false, false)));
    // A very short result would pass the checks above as well; this lower bound makes sure the
    // room is used.
    EXPECT_GT (font.getStringWidthFloat (shortened), 100.0f) << "longest fitting candidate";

    // Nothing fits in a width of 1, so these show the floor. Of ten characters eight stay, two in
    // front and six behind; "Empty" has fewer than eight to begin with and keeps four, one in
    // front and three behind.
    EXPECT_EQ (PathText::shortenMiddle ("0123456789", font, 1.0f), "01" + ellipsis + "456789");
    EXPECT_EQ (PathText::shortenMiddle ("Empty", font, 1.0f), "E" + ellipsis + "pty");
}

TEST (PathText, APathKeepsItsOwnNameWholeWhileTheRestGivesWay)
{
    const auto font = smallFont();
    const juce::String path = "~/Music/Projects/A very long album name recorded in the summer/Final Exports";
    EXPECT_EQ (PathText::shorten (path, font, 10000.0f), path);
    // The narrowest form that still holds the whole name: ellipsis, last slash and name. Half a
    // unit more must still give a text ending in the name, one unit less falls back to shortening
    // the middle.
    const auto justTheName = font.getStringWidthFloat (ellipsis + "/Final Exports");
    for (const float width : { 300.0f, 200.0f, 120.0f, justTheName + 0.5f })
    {
        SCOPED_TRACE (width);
        const auto shown = PathText::shorten (path, font, width);
        EXPECT_LE (font.getStringWidthFloat (shown), width) << shown;
        EXPECT_TRUE (shown.endsWith ("/Final Exports")) << shown;
        EXPECT_TRUE (shown.contains (ellipsis)) << shown;
        EXPECT_TRUE (path.startsWith (shown.upToFirstOccurrenceOf (ellipsis, false, false))) << shown;
    }
    EXPECT_EQ (PathText::shorten (path, font, justTheName - 1.0f), PathText::shortenMiddle (path, font, justTheName - 1.0f))
        << "too narrow for the name: the middle of it all gives way";
    // A text without a slash has no name of its own to keep, so it is shortened like any other
    // long value.
    EXPECT_EQ (PathText::shorten ("9 MB (3 songs or recordings)", font, 60.0f),
               PathText::shortenMiddle ("9 MB (3 songs or recordings)", font, 60.0f));
}

// Only the path of a message gives way, and only as far as the line needs: what comes before and
// after it (the file name, the error number) stays whole at every width.
TEST (PathText, AMessageShortensOnlyItsPath)
{
    const auto font = smallFont();
    const juce::File folder ("/sys/devices/pci0000:00/0000:00:1f.6/net/enp0s31f6/queues/rx-0/Sonavel Exports");
    const auto message = "Sonavel couldn't write Song Vocals.wav to " + folder.getFullPathName() + ". (error 403)";
    const auto whole = font.getStringWidthFloat (message);
    EXPECT_EQ (PathText::fittedMessage (message, folder, font, whole + 1.0f), message);
    // The folder does not occur in this message, so nothing is cut, not even at a width of 10.
    EXPECT_EQ (PathText::fittedMessage ("Couldn't open the folder. (error 207)", folder, font, 10.0f),
               "Couldn't open the folder. (error 207)");

    // Both widths are too small for the message but leave room for some of the path before the
    // folder's own name.
    for (const float width : { 480.0f, 420.0f })
    {
        SCOPED_TRACE (width);
        const auto shown = PathText::fittedMessage (message, folder, font, width);
        EXPECT_LE (font.getStringWidthFloat (shown), width);
        EXPECT_GT (font.getStringWidthFloat (shown), width - 12.0f) << "the path keeps what fits";
        EXPECT_TRUE (shown.startsWith ("Sonavel couldn't write Song Vocals.wav to /s")) << shown;
        EXPECT_TRUE (shown.endsWith ("/Sonavel Exports. (error 403)")) << shown;
        EXPECT_TRUE (shown.contains (ellipsis)) << shown;
    }
    EXPECT_EQ (PathText::fittedMessage (message, folder, font, 380.0f),
               "Sonavel couldn't write Song Vocals.wav to " + ellipsis + "/Sonavel Exports. (error 403)");
    // The width is not checked here, because the text around the path may itself be wider than
    // 100; what counts is that this text stays whole.
    const auto narrow = PathText::fittedMessage (message, folder, font, 100.0f);
    EXPECT_TRUE (narrow.startsWith ("Sonavel couldn't write Song Vocals.wav to ")) << narrow;
    EXPECT_TRUE (narrow.endsWith (". (error 403)")) << narrow;
}

TEST (PathText, AMessageShowsAFolderInTheHomeFolderWithATilde)
{
    // The call takes no home folder, so the real one is used. The expected text holds for any
    // account because "~" replaces that part.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = home.getChildFile ("Music/Sonavel Exports");
    EXPECT_EQ (PathText::fittedMessage ("1 file saved to " + folder.getFullPathName(), folder, smallFont(), 1000.0f),
               "1 file saved to ~/Music/Sonavel Exports");
    EXPECT_EQ (PathText::fitted (folder, smallFont(), 1000.0f), "~/Music/Sonavel Exports");
}
// Lines break at blanks; a word wider than a line (a path) breaks after a "/", or where the line
// is full when it holds none: every character stays, no line runs over.
TEST (PathText, WrappedLinesKeepEveryWordWholeAndBreakOnlyWhatCannotFit)
{
    const auto font = smallFont();
    const struct
    {
        const char* name;
        juce::String text;
        float width;
        juce::StringArray lines;
    } cases[] = {
        { "fits", "Bass.wav", 200.0f, { "Bass.wav" } },
        { "at blanks", "\"Song Drums.wav\", \"Song Bass.wav\" (permission denied)", 120.0f,
          { "\"Song Drums.wav\",", "\"Song Bass.wav\"", "(permission denied)" } },
        { "its own line breaks", "First line\nSecond", 200.0f, { "First line", "Second" } },
        { "a long path after a slash", "/home/ann/Music/Exports/Sonavel", 80.0f, { "/home/ann/", "Music/Exports/", "Sonavel" } },
        { "a word without a slash", "Aaaaaaaaaaaaaaaaaaaaaaaa", 40.0f, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto lines = PathText::wrap (c.text, font, c.width);
        // An empty list means that the exact breaks are not fixed; such a case is checked for
        // width and kept characters only.
        if (! c.lines.isEmpty())
        {
            EXPECT_EQ (lines, c.lines) << lines.joinIntoString ("|");
        }
        for (const auto& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), c.width) << line;
        // The blank or line break at which a line ends is dropped, so both sides are compared
        // without them. A character lost or doubled inside a broken word would still show.
        const auto joined = lines.joinIntoString ("");
        EXPECT_EQ (joined.removeCharacters (" \n"), c.text.removeCharacters (" \n")) << "nothing is lost";
    }
}

/** What an export says when none of its files could be written into `folder`. */
juce::String notWrittenMessage (const juce::File& folder, const juce::StringArray& files)
{
    // The joining text puts marks between the names only, and the outer two come from the text
    // around them: files a and b read "a", "b".
    return "Sonavel couldn't write the files to " + folder.getFullPathName() + ": \"" + files.joinIntoString ("\", \"")
         + "\" (permission denied). No file was saved. (error 403)";
}

// A message too long for its lines loses the middle of its list of files first: the folder with its
// "~" and its own name, the first file, the last one with the reason and the error number stay.
TEST (PathText, ALongMessageGivesUpTheMiddleOfItsListFirst)
{
    const auto font = smallFont();
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music/Locked Exports");
    const auto files = uitest::allTwentyFiveExportFiles();
    // The list has to be long enough to overflow two lines of 496, or nothing below would be
    // shortened.
    ASSERT_EQ (files.size(), 25);
    const auto message = notWrittenMessage (folder, files);

    const auto fitted = PathText::fittedLines (message, folder, font, 496.0f, 2);
    EXPECT_LE (PathText::wrap (fitted, font, 496.0f).size(), 2);
    EXPECT_TRUE (fitted.startsWith ("Sonavel couldn't write the files to ~/Music/Locked Exports: \"Song Sonavel mix.wav\", \"Song Vocals.wav\", "))
        << fitted;
    EXPECT_TRUE (fitted.endsWith (", " + ellipsis + ", \"Song Other original room.wav\" (permission denied). No file was saved. (error 403)"))
        << fitted;

    const juce::StringArray one { "Song Bass.wav" };
    EXPECT_EQ (PathText::fittedLines (notWrittenMessage (folder, one), folder, font, 496.0f, 2),
               "Sonavel couldn't write the files to ~/Music/Locked Exports: \"Song Bass.wav\" (permission denied). No file was saved. (error 403)")
        << "a message that fits only gains its \"~\"";

    // One line, no path: the names give way, the reason and the number stay.
    const juce::String trash ("Couldn't move to the Trash: \"Song 1a2b3c4d\", \"Song 5e6f7a8b\", \"Take 9c0d1e2f\" (read-only disk). (error 206)");
    // The expected text sets the width itself: with one unit of slack it fits, while the assertion
    // below makes sure the full message does not. Of the three names the middle one then has to
    // go.
    const auto shortList = "Couldn't move to the Trash: \"Song 1a2b3c4d\", " + ellipsis + ", \"Take 9c0d1e2f\" (read-only disk). (error 206)";
    const auto width = font.getStringWidthFloat (shortList) + 1.0f;
    ASSERT_GT (font.getStringWidthFloat (trash), width);
    EXPECT_EQ (PathText::fittedLines (trash, {}, font, width, 1), shortList);
    // Even the shortened list is too wide here, so the text itself is cut, with the error number
    // still at its end.
    const auto narrow = PathText::fittedLines (trash, {}, font, 120.0f, 1);
    EXPECT_LE (font.getStringWidthFloat (narrow), 120.0f) << "shortened in its middle at last";
    EXPECT_TRUE (narrow.endsWith ("(error 206)")) << narrow;
}
} // namespace
