#include "platform/Folders.h"
#include "platform/Trash.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using rev::platform::Trash;

namespace
{
std::string readAll (const fs::path& file)
{
    std::ifstream in (file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile (const fs::path& file, const std::string& text)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file) << text;
}

struct TrashTest : ::testing::Test
{
    testsupport::IsolatedHome home;
    fs::path work = fs::path (std::getenv ("HOME")) / "work";
    fs::path trash = rev::platform::trashFolder();

    void TearDown() override { Trash::setRenameSeamForTesting (nullptr); }
};
} // namespace

TEST_F (TrashTest, AFolderMovesInWithAnInfoEntryNamingItsOldPlace)
{
    const auto song = work / "Tracks" / "my song #1";
    writeFile (song / "source.wav", "audio");
    ASSERT_FALSE (fs::exists (trash));

    ASSERT_TRUE (Trash::moveToTrash (song));

    EXPECT_FALSE (fs::exists (song));
    EXPECT_EQ (readAll (trash / "files" / "my song #1" / "source.wav"), "audio");
    const auto info = readAll (trash / "info" / "my song #1.trashinfo");
    const std::regex expected ("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch match;
    ASSERT_TRUE (std::regex_match (info, match, expected)) << info;
    EXPECT_EQ (match[1].str(), (work / "Tracks" / "my%20song%20%231").string());
}

TEST_F (TrashTest, ANameAlreadyInTheTrashGetsTheNextFreeName)
{
    for (int i = 0; i < 3; ++i)
    {
        writeFile (work / "take" / "source.wav", std::to_string (i));
        ASSERT_TRUE (Trash::moveToTrash (work / "take"));
    }
    // An item left without its info entry keeps its name too.
    writeFile (trash / "files" / "take.4", "stray");
    writeFile (work / "take" / "source.wav", "3");
    ASSERT_TRUE (Trash::moveToTrash (work / "take"));

    EXPECT_EQ (readAll (trash / "files" / "take" / "source.wav"), "0");
    EXPECT_EQ (readAll (trash / "files" / "take.2" / "source.wav"), "1");
    EXPECT_EQ (readAll (trash / "files" / "take.3" / "source.wav"), "2");
    EXPECT_EQ (readAll (trash / "files" / "take.4"), "stray");
    EXPECT_FALSE (fs::exists (trash / "info" / "take.4.trashinfo"));
    EXPECT_EQ (readAll (trash / "files" / "take.5" / "source.wav"), "3");
    EXPECT_TRUE (fs::exists (trash / "info" / "take.5.trashinfo"));
}

TEST_F (TrashTest, AFailedMoveLeavesTheItemAndNoInfoEntry)
{
    writeFile (work / "song" / "source.wav", "audio");
    Trash::setRenameSeamForTesting ([] (const fs::path&, const fs::path&) { return false; });

    EXPECT_FALSE (Trash::moveToTrash (work / "song"));

    EXPECT_EQ (readAll (work / "song" / "source.wav"), "audio");
    EXPECT_TRUE (fs::is_empty (trash / "info"));
    EXPECT_TRUE (fs::is_empty (trash / "files"));
}

TEST_F (TrashTest, AMissingItemOrAnUnusableTrashFails)
{
    EXPECT_FALSE (Trash::moveToTrash (work / "nothing here"));

    writeFile (work / "song" / "source.wav", "audio");
    writeFile (trash, "a file where the Trash folder should be");
    EXPECT_FALSE (Trash::moveToTrash (work / "song"));
    EXPECT_TRUE (fs::exists (work / "song" / "source.wav"));
}
