#include "rvb/model/ModelFolders.h"
#include "tests/rvb/model/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using testing::HasSubstr;

namespace
{
namespace fs = std::filesystem;

std::string programModels()
{
    return (fs::read_symlink ("/proc/self/exe").parent_path() / "Models").string();
}

void touch (const std::string& path)
{
    fs::create_directories (fs::path (path).parent_path());
    std::ofstream (path) << "x";
}

/** XDG variables pointed into a temporary folder, with an empty machine-wide candidate. */
struct FolderFixture
{
    rvbtest::TempFolder root;
    rvbtest::ScopedEnv home { "HOME", root.file ("home").c_str() };
    rvbtest::ScopedEnv dataHome { "XDG_DATA_HOME", root.file ("data").c_str() };
    rvbtest::ScopedEnv dataDirs { "XDG_DATA_DIRS", (root.file ("absent") + ":" + root.file ("share")).c_str() };

    std::string userModels() const { return root.file ("data/Quorvane Labs/Sonavel/Models"); }
    std::string machineModels() const { return root.file ("share/Quorvane Labs/Sonavel/Models"); }
};
} // namespace

TEST (ModelFolders, SearchesBesideTheProgramThenPerUserThenMachineWide)
{
    FolderFixture f;
    fs::create_directories (f.root.file ("share/Quorvane Labs/Sonavel"));
    EXPECT_EQ (rvb::modelFolders(), (std::vector<std::string> { programModels(), f.userModels(), f.machineModels() }));
}

TEST (ModelFolders, FollowsTheXdgRules)
{
    rvbtest::TempFolder root;
    const auto home = root.file ("home");
    struct Case { const char* name; const char* dataHome; std::string dataDirs; std::string user; std::string machine; };
    const Case cases[] = {
        { "defaults", nullptr, "", home + "/.local/share/Quorvane Labs/Sonavel/Models",
          "/usr/local/share/Quorvane Labs/Sonavel/Models" },
        { "relative data home ignored", "relative/data", root.file ("none"),
          home + "/.local/share/Quorvane Labs/Sonavel/Models", "/usr/local/share/Quorvane Labs/Sonavel/Models" },
        { "first existing machine folder wins", nullptr, "relative:" + root.file ("a") + ":" + root.file ("b"),
          home + "/.local/share/Quorvane Labs/Sonavel/Models", root.file ("b") + "/Quorvane Labs/Sonavel/Models" },
    };
    fs::create_directories (root.file ("b/Quorvane Labs/Sonavel"));
    fs::create_directories ("relative/Quorvane Labs/Sonavel");   // in the working folder: must not count
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rvbtest::ScopedEnv homeVar ("HOME", home.c_str());
        rvbtest::ScopedEnv dataHome ("XDG_DATA_HOME", c.dataHome);
        rvbtest::ScopedEnv dataDirs ("XDG_DATA_DIRS", c.dataDirs.empty() ? nullptr : c.dataDirs.c_str());
        const auto folders = rvb::modelFolders();
        ASSERT_EQ (folders.size(), 3u);
        EXPECT_EQ (folders[1], c.user);
        // The default machine folder may exist on a real system; only check it when we chose it.
        if (! c.dataDirs.empty())
        {
            EXPECT_EQ (folders[2], c.machine);
        }
    }
    fs::remove_all ("relative");
}

TEST (ModelFolders, FindsTheFirstFolderHoldingTheFile)
{
    FolderFixture f;
    fs::create_directories (f.root.file ("share/Quorvane Labs/Sonavel"));
    touch (f.machineModels() + "/dereverb.vxm");
    EXPECT_EQ (rvb::findModelFile ("dereverb.vxm", "de-reverb"), f.machineModels() + "/dereverb.vxm");

    touch (f.userModels() + "/dereverb.vxm");
    EXPECT_EQ (rvb::findModelFile ("dereverb.vxm", "de-reverb"), f.userModels() + "/dereverb.vxm");

    // A folder under the model's name does not count.
    fs::create_directories (f.userModels() + "/separator.vxm");
    touch (f.machineModels() + "/separator.vxm");
    EXPECT_EQ (rvb::findModelFile ("separator.vxm", "separator"), f.machineModels() + "/separator.vxm");
}

TEST (ModelFolders, AMissingModelSaysWhichAndWhere)
{
    FolderFixture f;
    try
    {
        rvb::findModelFile ("separator.vxm", "separator");
        ADD_FAILURE() << "found";
    }
    catch (const std::runtime_error& e)
    {
        const std::string message = e.what();
        EXPECT_THAT (message, testing::StartsWith ("the separator model is missing: no \"separator.vxm\" in "));
        EXPECT_THAT (message, HasSubstr (programModels() + ", "));
        EXPECT_THAT (message, HasSubstr (f.userModels() + " or "));
        EXPECT_THAT (message, testing::EndsWith (" or /usr/local/share/Quorvane Labs/Sonavel/Models"));
    }
}
