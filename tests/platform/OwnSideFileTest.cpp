#include "platform/OwnSideFile.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using rev::platform::OwnFolder;
using rev::platform::OwnSideFile;

std::string readText (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

int namesIn (const fs::path& folder)
{
    return (int) std::distance (fs::directory_iterator (folder), fs::directory_iterator());
}

bool writeAll (const OwnSideFile& file, const std::string& text)
{
    return ::write (file.descriptor(), text.data(), text.size()) == (ssize_t) text.size();
}
} // namespace

// The name holds the old file until the new one is complete and committed; a file that is never
// committed leaves the name as it was and no side file behind.
TEST (OwnSideFile, TheNameHoldsTheOldFileOrTheWholeNewOne)
{
    testsupport::TemporaryFolder temp;
    const fs::path root (temp.path());
    std::ofstream (root / "source.wav") << "old";
    const auto folder = OwnFolder::openChosen (root);
    {
        OwnSideFile dropped (folder, "source.wav");
        ASSERT_TRUE (dropped.isOpen());
        EXPECT_TRUE (writeAll (dropped, "half"));
        EXPECT_EQ (readText (root / "source.wav"), "old");
    }
    EXPECT_EQ (readText (root / "source.wav"), "old");
    EXPECT_EQ (namesIn (root), 1);

    OwnSideFile written (folder, "source.wav");
    ASSERT_TRUE (written.isOpen());
    EXPECT_TRUE (writeAll (written, "new"));
    EXPECT_EQ (readText (root / "source.wav"), "old");
    EXPECT_TRUE (written.commit());
    EXPECT_FALSE (written.commit());
    EXPECT_EQ (readText (root / "source.wav"), "new");
    EXPECT_EQ (namesIn (root), 1);
}

// A folder that could not be opened (a link stood in its place) gets no side file, and says why.
TEST (OwnSideFile, NoFolderNoFile)
{
    testsupport::TemporaryFolder temp;
    const fs::path root (temp.path());
    fs::create_directory (root / "users");
    fs::create_symlink (root / "users", root / "linked");
    OwnSideFile file (OwnFolder::open (root, "linked"), "source.wav");
    EXPECT_FALSE (file.isOpen());
    EXPECT_NE (file.error(), 0);
    EXPECT_FALSE (file.commit());
    EXPECT_EQ (namesIn (root / "users"), 0);
}
