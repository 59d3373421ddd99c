#include "analysis/EngineSpeed.h"
#include "session/DecayTracker.h"
#include "session/StemPrefetcher.h"

#include <gtest/gtest.h>

// Opening a source starts the shared prefetch thread, and loading a result the decay tracker's; stop
// them after the last test, before static objects go, as the release of the shared services does in
// the application.
namespace
{
class SharedServices : public ::testing::Environment
{
public:
    void TearDown() override
    {
        rev::DecayTracker::releaseInstance();
        rev::StemPrefetcher::releaseInstance();
        rev::EngineSpeed::releaseInstance();
    }
};

const auto* const sharedServices = ::testing::AddGlobalTestEnvironment (new SharedServices);
} // namespace
