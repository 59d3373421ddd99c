/*
 * Runs the process-wide rev::IrLibrary against room packs, WAV files and settings in a temporary
 * home folder. Most tests put their pack or settings in place first and then call instance(),
 * since the library picks them up from there; the retry test starts without a pack on purpose.
 * Results are read back through returned entries, the error code, the pack generation, diagnostic
 * records and the stored settings text.
 */
#include "app/SettingsFile.h"
#include "rooms/IrLibrary.h"
#include "rvb/rooms/Pack.h"
#include "tests/rooms/LibraryFixture.h"
#include "tests/support/WavWriter.h"
#include "tests/support/WhiteNoise.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

namespace
{
using roomtests::LibraryTest;
using roomtests::PackRoom;
using roomtests::recordLines;
using ::testing::StartsWith;

using Strings = std::vector<std::string>;

// Copies into standard strings so that a whole list can be compared, and printed on failure, in
// one expectation.
Strings listOf (const juce::StringArray& list)
{
    Strings strings;
    for (const auto& s : list)
        strings.push_back (s.toStdString());
    return strings;
}

// Mixes one and two channels, two rates and three lengths in one pack, and stores Hall 10 ahead of
// Hall 9 so that catalogue order can be told from pack order.
std::vector<PackRoom> threeRooms()
{
    return {
        { "Rooms", "Live Room", 48000, { std::vector<float> (100, 0.5f), std::vector<float> (100, 0.25f) } },
        { "Halls", "Hall 10", 44100, { std::vector<float> (50, 1.0f) } },
        { "Halls", "Hall 9", 48000, { std::vector<float> (20, 0.1f), std::vector<float> (20, 0.2f) } },
    };
}

TEST_F (LibraryTest, LoadsThePackOnceAndLogsItsFirstLoad)
{
    roomtests::writePack (packPath(), threeRooms());
    auto& library = rev::IrLibrary::instance();
    ASSERT_NE (library.pack(), nullptr);
    EXPECT_EQ (library.packError(), "");
    EXPECT_EQ (library.packGeneration(), 1);
    EXPECT_EQ (library.catalogue().entries.size(), 3u);
    // Hall 9 is written last but comes first in the catalogue. Plain character order would put
    // Hall 10 ahead of it, because '1' sorts before '9'.
    EXPECT_EQ (library.catalogue().indexOf ("Halls/Hall 9"), 0);
    const auto lines = recordLines (0x0503);
    ASSERT_EQ (lines.size(), 1u);
    // The compared fields are 1 for a loaded pack, 3 rooms and error number 0. What follows them
    // on the line is left open.
    EXPECT_THAT (lines[0], StartsWith ("D 0x0503 1 3 0 "));

    // With a pack already loaded, another loadPack reports success but neither raises the
    // generation nor logs a second record.
    EXPECT_TRUE (library.loadPack());
    EXPECT_EQ (&rev::IrLibrary::instance(), &library);
    EXPECT_EQ (library.packGeneration(), 1);
    EXPECT_EQ (recordLines (0x0503).size(), 1u);
}

TEST_F (LibraryTest, RetriesAFailedPackOnlyAfterTwoSecondsAndReportsEachNewCode)
{
    // Installed before the first instance() call, so that the first failure and every later wait
    // are measured on the counter this test moves by hand.
    rev::IrLibrary::setMillisecondCounterForTesting (roomtests::fakeCounter);
    auto& library = rev::IrLibrary::instance();   // no pack yet
    EXPECT_EQ (library.pack(), nullptr);
    EXPECT_EQ (library.packError(), "R271");
    EXPECT_EQ (library.catalogue().entries.size(), 0u);
    EXPECT_EQ (library.find ("Rooms/Live Room"), nullptr);

    roomtests::fakeMilliseconds += 2000;
    EXPECT_FALSE (library.loadPack()) << "still missing: the same code is not logged again";

    auto rooms = threeRooms();
    auto shortCatalogue = rooms;
    // The pack still holds three rooms while its catalogue now names two. The mismatch refuses the
    // whole pack, so pack() stays null, and its code replaces R271.
    shortCatalogue.pop_back();
    roomtests::writePack (packPath(), rooms, roomtests::catalogueOf (shortCatalogue));
    roomtests::fakeMilliseconds += 2000;
    EXPECT_FALSE (library.loadPack());
    EXPECT_EQ (library.packError(), "R269");
    EXPECT_EQ (library.pack(), nullptr);

    roomtests::writePack (packPath(), rooms);
    // 1999 ms after the last attempt is too early, and 1 ms more makes exactly 2000, which is
    // enough. The refused call in between must not restart the wait, or the next one would be
    // refused as well.
    roomtests::fakeMilliseconds += 1999;
    EXPECT_FALSE (library.loadPack()) << "a good pack is there, but within 2000 ms it is not opened";
    EXPECT_EQ (library.packError(), "R269");
    roomtests::fakeMilliseconds += 1;
    EXPECT_TRUE (library.loadPack());
    EXPECT_EQ (library.packError(), "");
    // Failed attempts do not count as generations: the first pack that loads is number 1, whatever
    // went wrong before it.
    EXPECT_EQ (library.packGeneration(), 1);
    EXPECT_NE (library.find ("Rooms/Live Room"), nullptr);

    const auto lines = recordLines (0x0503);
    // Four attempts reach the disk but leave three records: missing (271), still missing (silent),
    // mismatched (269) and loaded. The call made at 1999 ms leaves none.
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_THAT (lines[0], StartsWith ("D 0x0503 0 0 271 "));
    EXPECT_THAT (lines[1], StartsWith ("D 0x0503 0 0 269 "));
    EXPECT_THAT (lines[2], StartsWith ("D 0x0503 1 3 0 "));
}

TEST_F (LibraryTest, FindsRoomsByTheirExactIdentifier)
{
    roomtests::writePack (packPath(), threeRooms());
    auto& library = rev::IrLibrary::instance();
    struct Case { const char* id; const char* found; };
    // An identifier is the family, a slash and the name. Another case, a trailing space or a
    // "preset:" prefix makes it a different one, and an empty text or a "file:" without a path
    // finds nothing.
    const Case cases[] = {
        { "Rooms/Live Room", "Live Room" },
        { "Halls/Hall 10", "Hall 10" },
        { "rooms/live room", nullptr },
        { "Rooms/Live Room ", nullptr },
        { "preset:Rooms/Live Room", nullptr },
        { "preset:Hall 9", nullptr },
        { "", nullptr },
        { "file:", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto* entry = library.find (c.id);
        if (c.found == nullptr)
        {
            EXPECT_EQ (entry, nullptr);
            continue;
        }
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->name, c.found);
    }
}

TEST_F (LibraryTest, ImportsAFileOnceUnderItsFullPath)
{
    const auto folder = scratch() / "irs";
    std::filesystem::create_directories (folder);
    const auto wav = folder / "Reverse Snare.wav";
    testsupport::writeWav (wav.string(), { testsupport::whiteNoise (4800, 1), testsupport::whiteNoise (4800, 2) }, 48000);
    auto& library = rev::IrLibrary::instance();

    // The folder "sub" is never created, so the system could not open this path as written. The
    // library has to resolve "sub/.." in the text, and the entry then carries the resolved path in
    // both file and id.
    const auto relative = juce::String ("file:") + (folder / "sub" / ".." / "Reverse Snare.wav").string();
    const auto* entry = library.find (relative);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->name, "Reverse Snare");
    EXPECT_EQ (entry->family, "Imported");
    EXPECT_EQ (entry->file.toStdString(), wav.string());
    EXPECT_EQ (entry->id.toStdString(), "file:" + wav.string());
    // An imported entry has no place in the pack, which -1 stands for.
    EXPECT_EQ (entry->packIndex, -1);
    // 4800 samples at 48000 per second last 0.1 s.
    EXPECT_NEAR (entry->length, 0.1f, 1e-6f);
    EXPECT_TRUE (entry->searchText.startsWith ("reverse snare imported file ir "));
    // The word "Reverse" in the file name is enough to bring in the swell tags; the audio itself
    // is plain noise.
    EXPECT_TRUE (entry->searchText.contains ("reverse swell"));

    // Once the file is gone a second decode could only fail, so getting the same pointer proves
    // that the entry was kept. It is found by the text first asked for; the resolved form in
    // entry->id gives null here.
    std::filesystem::remove (wav);
    EXPECT_EQ (library.find (relative), entry) << "kept: the file is not decoded again";
    EXPECT_EQ (library.importFile ("file:" + wav.string()), nullptr) << "another identifier, and the file is gone";
}

TEST_F (LibraryTest, ImportsAtMostFortySecondsOfTheFirstTwoChannels)
{
    const auto folder = scratch();
    const auto noise = testsupport::whiteNoise (48000, 3);
    const auto other = testsupport::whiteNoise (48000, 4);
    const auto longFile = folder / "long.wav";
    testsupport::writeWav (longFile.string(), { testsupport::whiteNoise (60 * 48000, 5) }, 48000, testsupport::WavEncoding::int16);
    const auto threeChannels = folder / "three.wav";
    // The third channel differs from the two equal ones, so using it in the measurement would move
    // the spread away from 0.
    testsupport::writeWav (threeChannels.string(), { noise, noise, other }, 48000);
    const auto mono = folder / "mono.wav";
    testsupport::writeWav (mono.string(), { noise }, 48000);
    const auto empty = folder / "empty.wav";
    testsupport::writeWav (empty.string(), { {}, {} }, 48000);
    const auto notAudio = folder / "text.wav";
    testsupport::writeFileBytes (notAudio.string(), { 'h', 'e', 'l', 'l', 'o' });
    const auto fifo = folder / "fifo.wav";
    // Opening a FIFO for reading waits until something opens it for writing, and nothing here
    // does. An import that tried would hang the test rather than fail it, so the file type must be
    // checked first, through links too.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    ::symlink (fifo.c_str(), (folder / "link.wav").c_str());

    auto& library = rev::IrLibrary::instance();
    // A negative spread means that it is not compared. For files that must be refused, length and
    // spread are not looked at.
    struct Case { const char* name; std::filesystem::path path; bool made; float length; float spread; };
    const Case cases[] = {
        { "60 s at 48 kHz gives 1,920,000 samples", longFile, true, 40.0f, -1 },
        { "three channels: the first two, which are equal", threeChannels, true, 1.0f, 0.0f },
        { "mono", mono, true, 1.0f, 0.0f },
        { "no samples", empty, false, 0, 0 },
        { "not audio", notAudio, false, 0, 0 },
        { "a folder", folder, false, 0, 0 },
        { "missing", folder / "none.wav", false, 0, 0 },
        { "a FIFO, which would block the opening thread", fifo, false, 0, 0 },
        { "a link to a FIFO", folder / "link.wav", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* entry = library.importFile ("file:" + c.path.string());
        ASSERT_EQ (entry != nullptr, c.made);
        if (entry == nullptr)
            continue;
        // Exact comparison works because both quotients are whole: 1,920,000 / 48000 is 40 and
        // 48000 / 48000 is 1.
        EXPECT_EQ (entry->length, c.length);
        if (c.spread >= 0)
        {
            EXPECT_EQ (entry->spread, c.spread);
        }
    }
}

TEST_F (LibraryTest, KeepsFavouritesAndRecentsWithoutCopies)
{
    // Any of the line endings LF, CR and CRLF separates entries, and blank lines are dropped.
    // Spaces around an entry and repeated entries survive loading, so this text gives A, B, A.
    rev::SettingsFile::instance().setValue ("favoriteIrs", "Rooms/A\n\n   \r\nRooms/B\rRooms/A");
    rev::SettingsFile::instance().setValue ("recentIrs", " Rooms/C \n");
    auto& library = rev::IrLibrary::instance();
    EXPECT_EQ (listOf (library.favoriteIrs()), (Strings { "Rooms/A", "Rooms/B", "Rooms/A" }));
    EXPECT_EQ (listOf (library.recentIrs()), (Strings { " Rooms/C " }));
    EXPECT_TRUE (library.isFavorite ("Rooms/B"));
    EXPECT_FALSE (library.isFavorite ("rooms/b"));

    // Adding a favourite that is already listed changes nothing, and new ones go to the end. The
    // repeated A from the settings stays until it is removed, which takes out both copies.
    library.setFavorite ("Rooms/B", true);
    library.setFavorite ("Rooms/D", true);
    library.setFavorite ("Rooms/D", true);
    EXPECT_EQ (listOf (library.favoriteIrs()), (Strings { "Rooms/A", "Rooms/B", "Rooms/A", "Rooms/D" }));
    library.setFavorite ("Rooms/A", false);
    EXPECT_EQ (listOf (library.favoriteIrs()), (Strings { "Rooms/B", "Rooms/D" }));
    EXPECT_EQ (rev::SettingsFile::instance().getValue ("favoriteIrs"), "Rooms/B\nRooms/D");

    // The newest comes first and the list holds 24. With the stored " Rooms/C " there would be 26
    // entries, so that one and R0 fall off the end, leaving R24 at index 0 and R1 at index 23.
    for (int i = 0; i < 25; ++i)
        library.addRecent ("Rooms/R" + juce::String (i));
    ASSERT_EQ (library.recentIrs().size(), 24);
    EXPECT_EQ (library.recentIrs()[0], "Rooms/R24");
    EXPECT_EQ (library.recentIrs()[23], "Rooms/R1");
    // A room already listed moves to the front instead of appearing twice, so the size stays 24.
    // Empty text is ignored.
    library.addRecent ("Rooms/R5");
    library.addRecent ("");
    EXPECT_EQ (library.recentIrs().size(), 24);
    EXPECT_EQ (library.recentIrs()[0], "Rooms/R5");
    EXPECT_EQ (library.recentIrs()[1], "Rooms/R24");
    EXPECT_TRUE (rev::SettingsFile::instance().getValue ("recentIrs").startsWith ("Rooms/R5\nRooms/R24\n"));

    // Unlike the recents, imported files keep the order of their first import, and a repeat does
    // not move one.
    library.addImported ("file:/a.wav");
    library.addImported ("file:/b.wav");
    library.addImported ("file:/a.wav");
    EXPECT_EQ (listOf (library.importedIrs()), (Strings { "file:/a.wav", "file:/b.wav" }));
    EXPECT_EQ (rev::SettingsFile::instance().getValue ("importedIrs"), "file:/a.wav\nfile:/b.wav");
}

} // namespace
