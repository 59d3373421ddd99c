/*
 * Checks that rev::roomCandidates turns the stored importedIrs list into library entries, in list
 * order and without the files that are gone.
 */
#include "app/SettingsFile.h"
#include "rooms/RoomSearch.h"
#include "tests/rooms/LibraryFixture.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

namespace
{
using roomtests::LibraryTest;

TEST_F (LibraryTest, CandidatesAreTheImportedFilesThatStillExistInListOrder)
{
    const auto folder = scratch();
    for (const char* name : { "a", "b", "c" })
        testsupport::writeWav ((folder / (std::string (name) + ".wav")).string(), { std::vector<float> (100, 0.5f) }, 8000);
    const auto id = [&] (const char* name) { return "file:" + (folder / (std::string (name) + ".wav")).string(); };
    // The order c, a, b is not alphabetical, so once a.wav is deleted the result c, b can only
    // come from the list's own order.
    rev::SettingsFile::instance().setValue ("importedIrs", juce::String (id ("c") + "\n" + id ("a") + "\n" + id ("b")));
    std::filesystem::remove (folder / "a.wav");

    const auto candidates = rev::roomCandidates();
    ASSERT_EQ (candidates.size(), 2u);
    EXPECT_EQ (candidates[0]->name, "c");
    EXPECT_EQ (candidates[1]->name, "b");
    EXPECT_EQ (rev::roomCandidates(), candidates) << "the same entries";
}

} // namespace
