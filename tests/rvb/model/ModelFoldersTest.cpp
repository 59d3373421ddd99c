/*
 * Checks where the model folder search looks and which file it settles on, with HOME and the XDG
 * variables pointed into a temporary tree. The expected order is beside the running program, then
 * the user's data folder, then one machine-wide folder. A test first creates the folders or files
 * its case needs and then calls the lookup, since the result depends on what exists on disk at
 * that moment. A failed search is checked through the text of the exception, which must name the
 * places searched.
 */
#include "rvb/model/ModelFolders.h"
#include "tests/support/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

using testing::HasSubstr;

namespace
{
namespace fs = std::filesystem;

// Linux keeps /proc/self/exe as a link to the running binary, so the result doesn't depend on the
// working folder.
std::string programModels()
{
    return (fs::read_symlink ("/proc/self/exe").parent_path() / "Models").string();
}

void touch (const std::string& path)
{
    fs::create_directories (fs::path (path).parent_path());
    std::ofstream (path) << "x";
}

/** XDG variables pointed into a temporary folder; the machine-wide candidate does not exist yet. */
struct FolderFixture
{
    // Declared before the environment because the constructor builds the variable values from its
    // path; members go in reverse order, so the folder outlasts the environment object.
    testsupport::TemporaryFolder root;
    testsupport::ScopedEnvironment environment;

    FolderFixture()
    {
        environment.set ("HOME", file ("home"));
        environment.set ("XDG_DATA_HOME", file ("data"));
        environment.set ("XDG_DATA_DIRS", file ("absent") + ":" + file ("share"));
    }

    std::string file (const std::string& name) const { return root.path() + "/" + name; }
    std::string userModels() const { return file ("data/Quorvane Labs/Sonavel/Models"); }
    std::string machineModels() const { return file ("share/Quorvane Labs/Sonavel/Models"); }
};
} // namespace

TEST (ModelFolders, SearchesBesideTheProgramThenPerUserThenMachineWide)
{
    FolderFixture f;
    // Creating the parent of Models, without Models itself, is enough for "share" to be chosen
    // over "absent", which has no such folder.
    fs::create_directories (f.file ("share/Quorvane Labs/Sonavel"));
    EXPECT_EQ (rvb::modelFolders(), (std::vector<std::string> { programModels(), f.userModels(), f.machineModels() }));
}

TEST (ModelFolders, FollowsTheXdgRules)
{
    testsupport::TemporaryFolder folder;
    const auto root = [&] (const std::string& name) { return folder.path() + "/" + name; };
    const auto home = root ("home");
    struct Case { const char* name; std::optional<std::string> dataHome; std::optional<std::string> dataDirs;
                  std::string user; std::string machine; };
    // In the last case the relative entry is skipped though it exists, "a" is skipped because
    // nothing was created there, and "b" wins. In the second, "none" is absolute but missing, so
    // the search ends at /usr/local/share.
    const Case cases[] = {
        { "defaults", std::nullopt, std::nullopt, home + "/.local/share/Quorvane Labs/Sonavel/Models",
          "/usr/local/share/Quorvane Labs/Sonavel/Models" },
        { "relative data home ignored", "relative/data", root ("none"),
          home + "/.local/share/Quorvane Labs/Sonavel/Models", "/usr/local/share/Quorvane Labs/Sonavel/Models" },
        { "first existing machine folder wins", std::nullopt, "relative:" + root ("a") + ":" + root ("b"),
          home + "/.local/share/Quorvane Labs/Sonavel/Models", root ("b") + "/Quorvane Labs/Sonavel/Models" },
    };
    fs::create_directories (root ("b/Quorvane Labs/Sonavel"));
    fs::create_directories ("relative/Quorvane Labs/Sonavel");   // in the working folder: must not count
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::ScopedEnvironment environment;
        environment.set ("HOME", home);
        environment.set ("XDG_DATA_HOME", c.dataHome);
        environment.set ("XDG_DATA_DIRS", c.dataDirs);
        const auto folders = rvb::modelFolders();
        ASSERT_EQ (folders.size(), 3u);
        EXPECT_EQ (folders[1], c.user);
        // The default machine folder may exist on a real system; only check it when we chose it.
        if (c.dataDirs)
        {
            EXPECT_EQ (folders[2], c.machine);
        }
    }
    fs::remove_all ("relative");
}

TEST (ModelFolders, FindsTheFirstFolderHoldingTheFile)
{
    FolderFixture f;
    fs::create_directories (f.file ("share/Quorvane Labs/Sonavel"));
    touch (f.machineModels() + "/dereverb.vxm");
    EXPECT_EQ (rvb::findModelFile ("dereverb.vxm", "de-reverb"), f.machineModels() + "/dereverb.vxm");

    // The machine-wide copy is still there, so this shows the user's copy taking precedence.
    touch (f.userModels() + "/dereverb.vxm");
    EXPECT_EQ (rvb::findModelFile ("dereverb.vxm", "de-reverb"), f.userModels() + "/dereverb.vxm");

    // A folder under the model's name does not count.
    fs::create_directories (f.userModels() + "/separator.vxm");
    touch (f.machineModels() + "/separator.vxm");
    EXPECT_EQ (rvb::findModelFile ("separator.vxm", "separator"), f.machineModels() + "/separator.vxm");
}

TEST (ModelFolders, AMissingModelSaysWhichAndWhere)
{
    // Nothing is created under "share" here, so the machine-wide place named in the message is the
    // /usr/local/share default.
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
