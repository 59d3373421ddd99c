#include "tests/support/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The entry of every test executable. Before any test runs, HOME and the XDG folders (the machine-wide
// one through XDG_DATA_DIRS too) point at a fresh temporary folder of this process, so that nothing
// installed on the machine or in the user's home (models, room packs, settings) changes a result;
// a test that needs a model or a pack installs it there. The variables are not put back when the
// tests end: threads and static objects that outlive main must not reach the real home either.
int main (int argc, char** argv)
{
    testing::InitGoogleMock (&argc, argv);
    const testsupport::TemporaryFolder home;
    testsupport::ScopedEnvironment environment;
    testsupport::pointFoldersAt (home.path(), environment);
    environment.keep();
    return RUN_ALL_TESTS();
}
