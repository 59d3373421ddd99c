#include "tests/ara/StretchFixture.h"

#include "tests/support/MessagePump.h"

#include <thread>

namespace
{

using namespace testsupport;

// The host may remove a source while its stretch is prepared or analysed. What was posted for it
// before must then do nothing (the AddressSanitizer build of these tests shows any use of the
// removed source).
struct SourceRemoval : StretchFixture
{
    /** A source whose audio is read, with one more source that stays. */
    rev::SonavelAudioSource& readClip (const juce::String& name)
    {
        auto& source = clip (noise (2, 220500, 90), name);
        EXPECT_TRUE (readToEnd (source));
        return source;
    }
};

TEST_F (SourceRemoval, ALateAnalysisResultDoesNothing)
{
    useEngine (FakeEngine::identity (1));
    auto& staying = readClip ("Stays");
    auto& source = readClip ("Goes");
    const auto alive = source.alive;
    ASSERT_EQ (controller.processSelection (&source, {}, { { 1.0, 3.0 } }, false), juce::String());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return source.analysisJob != nullptr; }, 20000));
    const auto changes = controller.changeCount.load();

    host.removeSource (source);
    EXPECT_FALSE (alive->load());
    deliverFor (2500); // past the fake engine's end
    EXPECT_EQ (controller.changeCount.load(), changes + 1) << "only the cancel of the removed source counts";
    EXPECT_TRUE (records (rev::SonavelDocumentController::queueFinishedRecord).empty());

    processToEnd (staying, { { 1.0, 2.0 } });
    EXPECT_EQ (staying.stretches.size(), 1u) << "the controller still works";
}

TEST_F (SourceRemoval, APostedPreparationCompletionDoesNothing)
{
    auto& source = readClip ("Posted");
    const auto alive = source.alive;
    source.pending = { { 44100, 88200 } };
    controller.runNext (source);
    // The small stretch is copied while no message is delivered, so its completion waits in the queue.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    host.removeSource (source);
    EXPECT_FALSE (alive->load());
    deliverFor (300);
    EXPECT_TRUE (records (rev::SonavelDocumentController::failureRecord).empty());
}

} // namespace
