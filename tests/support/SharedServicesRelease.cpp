#include "session/SharedServices.h"

#include <gtest/gtest.h>

// Opened stem sources start the shared prefetch thread, loaded results the decay tracker, analyses
// the engine speed model and room engines the render thread. After the last test, before static
// objects go, they stop as they do when the application's last processor goes: a thread still
// running while the statics are torn down would crash the process after the tests have passed.
namespace
{
class SharedServicesRelease : public ::testing::Environment
{
public:
    void TearDown() override
    {
        rev::releaseAllSharedServices();
    }
};

const auto* const sharedServicesRelease = ::testing::AddGlobalTestEnvironment (new SharedServicesRelease);
} // namespace
