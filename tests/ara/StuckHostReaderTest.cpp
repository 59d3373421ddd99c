#include "tests/ara/ReadFixture.h"

#include "tests/support/MessagePump.h"

namespace
{

using namespace testsupport;
using State = rev::SonavelAudioSource::State;

struct StuckHostReader : ReadFixture {};

// The host holds one read and ignores the cancel: stopping the job gives up after 10 s and leaves the
// worker running. The source must go on, and the reader the worker reads from must live until the
// worker ends (run it under AddressSanitizer to see the use after free this guards against).
TEST_F (StuckHostReader, KeepsItsReaderUntilTheDetachedWorkerEnds)
{
    const auto audio = noise (2, 3 * rev::SonavelDocumentController::readBlockFrames, 11);
    auto& source = shared (audio);
    host.holdRead (source, 1);
    controller.readHostAudio (source);
    const auto stuckFolder = source.cacheFolder;
    ASSERT_TRUE (host.waitForHeldRead (5000));
    std::weak_ptr<rev::ara::HostAudioReader> stuckReader = source.reader;

    controller.cancelSource (&source);   // waits 10 s, then leaves the worker to itself
    EXPECT_EQ (source.state.load(), State::Idle);
    EXPECT_EQ (source.job, nullptr);
    EXPECT_EQ (source.reader, nullptr);
    EXPECT_FALSE (stuckReader.expired()) << "the worker still holds its reader";

    // The source goes on: a new read completes while the old worker is still stuck.
    ASSERT_TRUE (readToEnd (source));
    EXPECT_EQ (source.state.load(), State::Ready);
    EXPECT_EQ (readWavFile (cacheFile (source)), audio);
    EXPECT_FALSE (stuckReader.expired());

    host.resumeReads();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return stuckReader.expired(); }, 10000));
    deliverFor (100);
    EXPECT_EQ (source.state.load(), State::Ready);
    EXPECT_FALSE (stuckFolder.getChildFile ("source.wav").exists());
    EXPECT_EQ (entriesBesideTheMark (stuckFolder), 0);
}

} // namespace
