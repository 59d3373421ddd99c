#include "analysis/EngineSpeed.h"
#include "session/DecayTracker.h"
#include "session/StemPrefetcher.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

// Every test here runs with HOME and the XDG folders inside a temporary folder; opened stem sources
// start the shared prefetch thread and analysed stretches the engine speed model and the decay
// tracker, which all stop after the last test, before static objects go.
namespace
{
const testsupport::IsolatedHome isolatedHome;

class SharedServices : public ::testing::Environment
{
public:
    void TearDown() override
    {
        rev::EngineSpeed::releaseInstance();
        rev::DecayTracker::releaseInstance();
        rev::StemPrefetcher::releaseInstance();
    }
};

const auto* const sharedServices = ::testing::AddGlobalTestEnvironment (new SharedServices);
} // namespace
