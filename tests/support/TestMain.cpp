#include "tests/support/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
// Set in every test process; a test executable started by a test (a child run of itself) finds it.
constexpr const char* testProcessVariable = "SONAVEL_TEST_PROCESS";

/** The names left in `folder`, joined by ", " (at most ten); empty when it is empty. */
std::string leftIn (const std::string& folder)
{
    std::string names;
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder, error))
        if (++count <= 10)
            names += (names.empty() ? "" : ", ") + std::filesystem::relative (entry.path(), folder).string();
    return count > 10 ? names + " and " + std::to_string (count - 10) + " more" : names;
}
} // namespace

// The entry of every test executable. Before any test runs, HOME and the XDG folders (the machine-wide
// one through XDG_DATA_DIRS too) point at a fresh temporary folder of this process, so that nothing
// installed on the machine or in the user's home (models, room packs, settings) changes a result;
// a test that needs a model or a pack installs it there. A test process started by a test keeps the
// folders its parent test gave it. The variables are not put back when the tests end: threads and
// static objects that outlive main must not reach the real home either.
//
// TMPDIR points at another fresh folder of the process, which must be empty again when the tests
// have run: a test that leaves a file there fails the run, naming the file, and the folder goes.
//
// Without DISPLAY the framework falls back to ":0", which on a test machine is often the private
// Xvfb of another test running at the same time (Xvfb takes the lowest free number): a process
// there dies when that test ends. So a test process without a display of its own gets a name that
// names none; a test that needs one starts its own Xvfb and sets DISPLAY itself.
int main (int argc, char** argv)
{
    testing::InitGoogleMock (&argc, argv);
    std::unique_ptr<testsupport::TemporaryFolder> home, temporary;
    if (std::getenv (testProcessVariable) == nullptr)
    {
        home = std::make_unique<testsupport::TemporaryFolder>();
        temporary = std::make_unique<testsupport::TemporaryFolder>();
        testsupport::ScopedEnvironment environment;
        testsupport::pointFoldersAt (home->path(), environment);
        environment.set ("TMPDIR", temporary->path());
        environment.set (testProcessVariable, std::string ("1"));
        if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
            environment.set ("DISPLAY", std::string (":no-display"));
        environment.keep();
    }
    auto status = RUN_ALL_TESTS();
    if (temporary != nullptr)
    {
        if (const auto left = leftIn (temporary->path()); ! left.empty())
        {
            std::fprintf (stderr, "The tests left files in their temporary folder %s: %s\n", temporary->path().c_str(), left.c_str());
            status = 1;
        }
    }
    return status;
}
