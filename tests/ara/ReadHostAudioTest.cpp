/*
 * Checks what readHostAudio leaves behind when a copy completes, fails, is replaced or is
 * cancelled: the source's state and busy flag, its cache folder, its queue and the published stem
 * source. The tests steer the timing through the host, which holds a read so that the copy stays
 * unfinished while the test withdraws access, cancels or delivers older messages. Completions wait
 * as messages until the test delivers them, and some checks depend on delivering them late. The
 * last test starts no read and sets the fields by hand.
 */
#include "tests/ara/ReadFixture.h"

#include "ara/host/Document.h"
#include "tests/support/MessagePump.h"

#include <thread>

namespace
{

using namespace testsupport;
using State = rev::SonavelAudioSource::State;

constexpr int block = rev::SonavelDocumentController::readBlockFrames;

struct ReadHostAudio : ReadFixture {};

TEST_F (ReadHostAudio, CopiesTheFirstTwoChannelsExactly)
{
    struct Case
    {
        const char* name;
        int channels;
        std::int64_t frames;
        std::optional<juce::String> hostName;
        const char* folderStart;
    };
    // The lengths sit at the edges of block-wise copying: no block at all, two full blocks with 5
    // frames over, and one block with no remainder. A clip the host gave no name gets a folder
    // starting with "Clip ".
    const Case cases[] = {
        { "empty", 2, 0, juce::String ("Empty"), "Empty " },
        { "mono over several blocks", 1, 2 * block + 5, juce::String ("Vox"), "Vox " },
        { "stereo, one block exactly", 2, block, juce::String ("Keys"), "Keys " },
        { "six channels, no name", 6, 1000, std::nullopt, "Clip " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto audio = noise (c.channels, c.frames, 7);
        auto& source = shared (audio, c.hostName, 48000.0);
        ASSERT_TRUE (readToEnd (source));
        EXPECT_EQ (source.state.load(), State::Ready);
        EXPECT_TRUE (source.cacheFolder.getFileName().startsWith (c.folderStart)) << source.cacheFolder.getFileName();
        EXPECT_EQ (source.job, nullptr);
        EXPECT_EQ (source.reader, nullptr);
        EXPECT_EQ (rev::SonavelDocumentController::taskOf (source), nullptr);

        double rate = 0.0;
        const auto copied = readWavFile (cacheFile (source), &rate);
        ASSERT_EQ (copied.size(), 2u) << "a valid two-channel WAV";
        EXPECT_EQ (rate, 48000.0);
        // Exact equality, so a cache format that rounds samples would fail here. A mono clip has
        // to fill both channels of the file, while of six channels just the first two are kept.
        EXPECT_EQ (copied[0], audio[0]);
        EXPECT_EQ (copied[1], audio[c.channels == 1 ? 0 : 1]);
        // For source.wav this names source.wav.part.wav, which must be gone once the copy is
        // complete.
        EXPECT_FALSE (cacheFile (source).withFileExtension ("wav.part.wav").exists());
        const auto stem = source.stemSlot.current();
        if (c.frames > 0)
        {
            ASSERT_NE (stem, nullptr);
            EXPECT_EQ (stem->length, c.frames);
        }
    }
}

TEST_F (ReadHostAudio, WithoutSampleAccessNothingStarts)
{
    rev::ara::AudioSource* made = nullptr;
    host.edit ([&] { made = &host.addSource (noise (1, 100, 1), 44100.0, juce::String ("Locked")); });
    auto& source = dynamic_cast<rev::SonavelAudioSource&> (*made);
    // Starts from Failed, so that Idle below proves the refused read reset the state instead of
    // leaving it alone.
    source.state = State::Failed;
    const int changes = controller.changeCount.load();
    controller.readHostAudio (source);
    EXPECT_EQ (source.state.load(), State::Idle);
    EXPECT_EQ (source.job, nullptr);
    EXPECT_FALSE (source.busy.load());
    EXPECT_EQ (source.cacheFolder, juce::File());
    EXPECT_GT (controller.changeCount.load(), changes);
}

TEST_F (ReadHostAudio, AccessWithdrawnDuringTheCopyFailsWith302)
{
    auto& source = shared (noise (2, 4 * block, 3));
    // Two queued ranges show both halves of the rule: starting a read leaves the queue as it is,
    // and the failure below empties it.
    source.pending = { { 0, 100 }, { 200, 300 } };
    host.holdRead (source, 1);
    controller.readHostAudio (source);
    EXPECT_EQ (source.pending.size(), 2u) << "a new read keeps the queue";
    EXPECT_EQ (source.state.load(), State::Reading);
    // Withdrawing access any earlier could hit the moment before the copy has asked for samples;
    // waiting for the held read puts it in the middle.
    ASSERT_TRUE (host.waitForHeldRead (5000));
    host.withdrawAccess (source);
    ASSERT_TRUE (waitForRead (source));

    EXPECT_EQ (source.state.load(), State::Failed);
    EXPECT_EQ (source.errorText, "The DAW stopped sharing this audio while Sonavel was reading it. (error 302)");
    EXPECT_TRUE (source.pending.empty());
    EXPECT_TRUE (logHolds ("D 0x030C " + std::to_string (source.number) + " 0 302"));
    EXPECT_FALSE (cacheFile (source).exists());
    EXPECT_EQ (entriesBesideTheMark (source.cacheFolder), 0);
}

TEST_F (ReadHostAudio, AnUnwritableCacheFailsWith203)
{
    // The cache root is a plain file, so no folder can be made inside it (this holds for root too).
    const auto root = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {}))
                          .getChildFile ("Quorvane Labs/Sonavel/Cache");
    root.getParentDirectory().createDirectory();
    root.deleteRecursively(); // folders of earlier tests in the same process
    ASSERT_TRUE (root.replaceWithText ("not a folder"));

    auto& source = shared (noise (1, 100, 4));
    ASSERT_TRUE (readToEnd (source));
    // Goes before the remaining checks, so later tests in this process can make folders under the
    // root again.
    root.deleteFile();

    EXPECT_EQ (source.state.load(), State::Failed);
    EXPECT_EQ (source.errorText, "Sonavel can't write to its cache folder. (error 203)");
    EXPECT_TRUE (logHolds ("D 0x030C " + std::to_string (source.number) + " 0 203"));
}

TEST_F (ReadHostAudio, ASecondReadReplacesTheFirstWhoseCompletionDoesNothing)
{
    auto& source = shared (noise (1, 1000, 5));
    controller.readHostAudio (source);
    const auto firstFolder = source.cacheFolder;
    // Let the first copy finish and post its completion before the second read starts.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // Sleeps instead of pumping messages, so the first completion stays queued. The file can
    // appear before the completion is posted, hence the further 100 ms.
    while (! cacheFile (source).existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    std::this_thread::sleep_for (std::chrono::milliseconds (100));

    // The second copy is held at its read, so it can't finish during the 200 ms of delivery; a
    // change seen there would come from the first read.
    host.holdRead (source, 0);
    controller.readHostAudio (source);
    const auto secondFolder = source.cacheFolder;
    EXPECT_NE (secondFolder, firstFolder);
    ASSERT_TRUE (host.waitForHeldRead (5000));
    deliverFor (200);   // the first read's completion arrives now and must change nothing
    EXPECT_EQ (source.state.load(), State::Reading);
    EXPECT_TRUE (source.busy.load());
    EXPECT_NE (source.job, nullptr);
    EXPECT_EQ (source.stemSlot.current(), nullptr);

    host.resumeReads();
    ASSERT_TRUE (waitForRead (source));
    EXPECT_EQ (source.state.load(), State::Ready);
    EXPECT_EQ (source.cacheFolder, secondFolder);
    EXPECT_TRUE (cacheFile (source).existsAsFile());
    ASSERT_NE (source.stemSlot.current(), nullptr);
    EXPECT_EQ (source.stemSlot.current()->folder, secondFolder);
}

TEST_F (ReadHostAudio, AReadForASourceWithStretchesKeepsItsStemSource)
{
    auto& source = shared (noise (2, 500, 6));
    source.stretches.push_back ({ "stretch folder", nullptr, 0, 0, 500 });
    auto fromStretches = std::make_shared<rev::StemSource>();
    // Taken before the move empties the pointer; comparing addresses at the end shows that the
    // read published no other stem source.
    const auto* kept = fromStretches.get();
    source.stemSlot.publish (std::move (fromStretches));

    ASSERT_TRUE (readToEnd (source));
    EXPECT_EQ (source.state.load(), State::Ready);
    EXPECT_TRUE (cacheFile (source).existsAsFile());
    EXPECT_EQ (source.stemSlot.current().get(), kept);
}

TEST_F (ReadHostAudio, ACancelledCopyLeavesNoSourceFileAndTheSourceIdle)
{
    const auto audio = noise (2, 6 * block, 8);
    auto& source = shared (audio);
    ASSERT_TRUE (readToEnd (source));
    ASSERT_EQ (source.state.load(), State::Ready);
    ASSERT_NE (source.stemSlot.current(), nullptr);
    const auto completeFolder = source.cacheFolder;

    // A read cancelled mid-copy, with an earlier complete copy and its stem source in place.
    host.holdRead (source, 2);
    controller.readHostAudio (source);
    const auto cancelledFolder = source.cacheFolder;
    ASSERT_TRUE (host.waitForHeldRead (5000));
    // The resumer must be started before cancelSource is called: it lets the held read go from its
    // own thread, even if this one is waiting inside cancelSource for the copy to stop.
    auto resumer = resumeWhenCancelled (source);
    controller.cancelSource (&source);
    resumer.get();

    // Idle although an earlier read completed: cacheFolder now names the new folder, which holds
    // no source.wav.
    EXPECT_EQ (source.state.load(), State::Idle);
    EXPECT_FALSE (source.busy.load());
    EXPECT_FALSE (cacheFile (source).exists());
    EXPECT_EQ (entriesBesideTheMark (cancelledFolder), 0);
    EXPECT_TRUE (completeFolder.getChildFile ("source.wav").existsAsFile()) << "earlier folders stay";
    deliverFor (100);
    EXPECT_EQ (source.state.load(), State::Idle);

    // The audio is read again, completely.
    ASSERT_TRUE (readToEnd (source));
    EXPECT_EQ (source.state.load(), State::Ready);
    EXPECT_EQ (readWavFile (cacheFile (source)), audio);
}

TEST_F (ReadHostAudio, ASourceTheHostDestroysIsCancelledFirst)
{
    auto& source = shared (noise (1, 4 * block, 9));
    host.holdRead (source, 1);
    controller.readHostAudio (source);
    // Copied now, because removeSource destroys the source and the reference must not be used
    // after it.
    const auto folder = source.cacheFolder;
    ASSERT_TRUE (host.waitForHeldRead (5000));
    auto resumer = resumeWhenCancelled (source);
    host.removeSource (source);
    resumer.get();

    deliverFor (100);   // no completion reaches the destroyed source
    EXPECT_TRUE (controller.getDocument().getAudioSources().empty());
    EXPECT_EQ (entriesBesideTheMark (folder), 0);
}

TEST_F (ReadHostAudio, CancellingSettlesTheState)
{
    struct Case { const char* name; State before; bool cachedFile; bool stem; State after; };
    // Work in progress settles by what is already there: source.wav together with a stem source
    // gives Ready, the file alone gives Idle. Failed and Ready are kept, here even with nothing
    // cached.
    const Case cases[] = {
        { "reading, nothing cached", State::Reading, false, false, State::Idle },
        { "processing, file without stem source", State::Processing, true, false, State::Idle },
        { "processing, file and stem source", State::Processing, true, true, State::Ready },
        { "failed stays failed", State::Failed, false, false, State::Failed },
        { "ready stays ready", State::Ready, false, false, State::Ready },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& source = shared (noise (1, 10, 10));
        source.cacheFolder = juce::File::createTempFile ("folder");
        source.cacheFolder.createDirectory();
        if (c.cachedFile)
            source.cacheFolder.getChildFile ("source.wav").replaceWithText ("x");
        if (c.stem)
            source.stemSlot.publish (std::make_shared<rev::StemSource>());
        source.state = c.before;
        // The fields checked below first get values other than their defaults, so one that
        // cancelling leaves untouched can't pass by chance.
        source.jobFolder = "stretch";
        source.pending = { { 0, 5 } };
        source.currentRange = { 0, 5 };
        source.busy = true;
        controller.cancelSource (&source);
        EXPECT_EQ (source.state.load(), c.after);
        EXPECT_FALSE (source.busy.load());
        EXPECT_TRUE (source.jobFolder.isEmpty());
        EXPECT_TRUE (source.pending.empty());
        EXPECT_EQ (source.currentRange, rev::SampleRange {});
        source.cacheFolder.deleteRecursively();
    }
    // A null source is accepted too and must not crash.
    controller.cancelSource (nullptr);
}

} // namespace
