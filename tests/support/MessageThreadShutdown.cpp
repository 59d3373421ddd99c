#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework starts its timer thread from the message loop, the first time messages are
// delivered after a timer was started. When that happens at the end of a test, the thread may only
// begin to run while the process is already tearing down its statics, and then crashes it after every
// test has passed. Shut the framework down after the last test, as a program does when it ends: the
// timer thread is stopped and joined, the message manager goes.
namespace
{
class MessageThreadShutdown : public ::testing::Environment
{
public:
    void TearDown() override
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};

const auto* const messageThreadShutdown = ::testing::AddGlobalTestEnvironment (new MessageThreadShutdown);
} // namespace
