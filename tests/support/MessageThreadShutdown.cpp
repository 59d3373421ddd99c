#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework starts its timer thread from the message loop, the first time messages are
// delivered after a timer was started. When that happens at the end of a test, the thread may only
// begin to run while the process is already tearing down its statics, and then crashes it after every
// test has passed. Shut the framework down after the last test, as a program does when it ends: the
// timer thread is stopped and joined, the message manager goes.
//
// The message manager is made before the first test, on the thread that runs them all: the framework
// makes its timer thread once per process, with the first timer started, and starts it through a
// message. A timer started before any message manager exists (a processor made by a test that
// pumps no messages) leaves that thread unstarted for the rest of the process, and no timer of a
// later test would ever fire.
namespace
{
class MessageThreadShutdown : public ::testing::Environment
{
public:
    void SetUp() override { juce::MessageManager::getInstance(); }

    void TearDown() override
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};

const auto* const messageThreadShutdown = ::testing::AddGlobalTestEnvironment (new MessageThreadShutdown);
} // namespace
