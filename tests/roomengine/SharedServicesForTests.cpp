#include "roomengine/IrRenderThread.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

// Every test runs with HOME and the XDG folders inside a temporary folder; the render thread that
// the first engine starts is stopped after the last test, before static objects go, as the release
// of the shared services does in the application.
namespace
{
const testsupport::IsolatedHome isolatedHome;

class SharedServices : public ::testing::Environment
{
public:
    void TearDown() override { rev::IrRenderThread::releaseInstance(); }
};

const auto* const sharedServices = ::testing::AddGlobalTestEnvironment (new SharedServices);
} // namespace
