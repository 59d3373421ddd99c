/*
 * Checks how host blocks become a recorded take. A table of step sequences runs through
 * CaptureBench, which arms a session with a chosen kind of writer, feeds it blocks whose samples
 * encode their host position, and compares the state, the counters and the audio that reached the
 * writer. Further tests cover allocation and waiting, the threaded writer alone, and the way in
 * through processBlock, prepareToPlay and releaseResources. The writer works on its own thread, so
 * the audio is read back only after the writer has been closed.
 */
#include "processor/SonavelProcessor.h"

#include "tests/processor/AudioPathFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using rev::Session;

// Both the size of each block fed in and the block size the processor is prepared for.
constexpr int blockFrames = 512;
constexpr std::int64_t silence = -1; // a segment of zeros instead of host audio

/** Sample of channel 0 or 1 of the host's track at host position `position`. */
float hostSample (int channel, std::int64_t position)
{
    // The + 1 keeps the value from ever being zero, so host audio cannot pass for filled-in
    // silence. Position 9488 gives 489 × 0.0005 = 0.2445 on the left and -0.12225 on the right;
    // the largest value, 0.5, comes at positions such as 999.
    const auto value = 0.0005f * static_cast<float> (position % 1000 + 1);
    return channel == 0 ? value : -0.5f * value;
}

/** What a writer double received, in order, shared with the test because the writer goes first. */
struct Received
{
    std::mutex mutex;
    std::vector<float> channels[2]; // guarded by mutex
    std::atomic<bool> open { true }; // while false the double holds on to the block it is writing
};

/** A file writer that keeps what it is given, and can be held up like a stalled disk so that the
    threaded writer's buffer fills. */
class WriterDouble : public juce::AudioFormatWriter
{
public:
    explicit WriterDouble (std::shared_ptr<Received> into)
        : juce::AudioFormatWriter (nullptr, "double", 44100.0, 2, 32), received (std::move (into))
    {
        // Makes the writer count as a floating-point one, so that the samples handed to write()
        // are floats behind int pointers. The cast in write() depends on it.
        usesFloatingPointData = true;
    }

    // Called on the writer's thread. The wait comes before the mutex is taken, so a held-up double
    // does not lock the test out of `received`.
    bool write (const int** samples, int frames) override
    {
        while (! received->open.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const std::lock_guard<std::mutex> held (received->mutex);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* data = reinterpret_cast<const float*> (samples[channel]);
            received->channels[channel].insert (received->channels[channel].end(), data, data + frames);
        }
        return true;
    }

private:
    std::shared_ptr<Received> received;
};

// CaptureBench's constructor builds the writer from this, and its run and closeWriter deal with
// the kinds that need a thread, a lock or a file.
enum class Writer
{
    accepting, // a double with ten seconds of buffer
    refusing,  // a buffer smaller than a block: nothing ever fits
    full,      // a double held up after the first block; offline it comes free 20 ms later
    real,      // the session's own writer of the take's "source.wav"
    none,      // no writer at all
    locked     // the writer lock is held while the blocks arrive
};

// `position` and `loopCut` matter only for a block and `rate` only for a preparation; a `loopCut`
// of -1 means the block is not cut.
struct Step
{
    enum Kind { block, prepare, release } kind = block;
    bool playing = true;
    std::int64_t position = 0;
    int loopCut = -1;
    double rate = 0.0;
};

Step play (std::int64_t position, int loopCut = -1) { return { Step::block, true, position, loopCut, 0.0 }; }
Step stopped (std::int64_t position) { return { Step::block, false, position, -1, 0.0 }; }
Step prepareAt (double rate) { return { Step::prepare, false, 0, -1, rate }; }
Step releaseAll() { return { Step::release }; }

// Expected output is described by where it came from: frame i of a segment is the host's sample at
// `hostStart` + i, or zero for silence.
struct Segment
{
    std::int64_t hostStart; // silence for zeros
    std::int64_t frames;
};

/** Both channels of the take's "source.wav" in `folder`. */
std::vector<std::vector<float>> takeAudio (const juce::File& folder)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream. A file that cannot be read gives an empty result, which
    // differs from the two channels expected and so fails the comparison.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (folder.getChildFile ("source.wav")), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return { { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() },
             { audio.getReadPointer (1), audio.getReadPointer (1) + audio.getNumSamples() } };
}

/** A plug-in processor at 44.1 kHz whose session has a capture armed through `writer`. */
struct CaptureBench
{
    // The `real` kind arms through recordTake, as the plug-in does. The others put a writer in
    // place, or none, and then set the status and the armed state by hand.
    CaptureBench (Writer kind, bool offline) : writerKind (kind)
    {
        // The session is a juce::Timer, so the message manager is brought into being before the
        // processor that owns it.
        juce::MessageManager::getInstance();
        processor = processortest::makeProcessor (false);
        // Decides what captureStep does when the writer has no room: it retries offline and gives
        // up at once in real time.
        processor->setNonRealtime (offline);
        processor->prepareCapture (44100.0, blockFrames);
        auto& session = processor->session;
        if (kind == Writer::real)
        {
            session.recordTake (true);
            return;
        }
        if (kind != Writer::none && kind != Writer::locked)
        {
            // The sizes make the cases: 256 frames can never take a block of 512, 441000 are ten
            // seconds, and 1024 take the first block but, as the table expects, not a second one
            // while the double is held up.
            const int buffered = kind == Writer::refusing ? blockFrames / 2 : kind == Writer::full ? 2 * blockFrames : 441000;
            // The writer is exchanged under the lock that captureStep has to get before it can
            // write.
            const juce::SpinLock::ScopedLockType held (session.writerLock);
            session.writer = std::make_unique<rev::TakeWriter> (new WriterDouble (received), session.captureThread, buffered);
        }
        if (kind == Writer::full)
            received->open = false;
        session.status = Session::readyToRecord;
        session.captureState = Session::captureArmed;
    }

    ~CaptureBench()
    {
        // A test may have closed the writer already. A second call does nothing, as the thread is
        // joined only if joinable and the writer and the file are already gone.
        closeWriter();
        processor.reset();
    }

    void run (const Step& step)
    {
        if (step.kind == Step::prepare)
            return processor->prepareCapture (step.rate, blockFrames);
        if (step.kind == Step::release)
            return processor->releaseCapture();
        // Stopped blocks carry audio too, so a step that wrote while the host stands still would
        // show up in the take.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockFrames; ++i)
                input.setSample (channel, i, hostSample (channel, step.position + i));
        // Offline, the held-up writer comes free 20 ms after the block that finds its buffer full.
        if (writerKind == Writer::full && processor->isNonRealtime() && blocksRun++ == 1)
            opener = std::thread ([this] {
                // The thread is started just before the second block is handed over, so the double
                // comes free while captureStep is still retrying.
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                received->open = true;
            });
        if (writerKind == Writer::locked)
        {
            // The same thread holds the lock during the call, and a SpinLock cannot be entered
            // twice. captureStep must therefore only try the lock; waiting for it would never end.
            const juce::SpinLock::ScopedLockType held (processor->session.writerLock);
            processor->captureStep (input, step.playing, step.position, step.loopCut, blockFrames);
            return;
        }
        processor->captureStep (input, step.playing, step.position, step.loopCut, blockFrames);
    }

    /** Writes out what the writer still buffers and closes it. */
    void closeWriter()
    {
        // The order matters. The opener is joined first, as it uses `received`, and the double
        // must be open before the writer is destroyed, or writing out the remaining blocks would
        // wait for ever. Only then is the file finished, with all its frames in it.
        if (opener.joinable())
            opener.join();
        received->open = true;
        {
            const juce::SpinLock::ScopedLockType held (processor->session.writerLock);
            processor->session.writer.reset();
        }
        // As the end of a take does: the complete file goes under "source.wav".
        if (auto& file = processor->session.takeFile; file != nullptr)
        {
            file->finish();
            file.reset();
        }
    }

    /** Both channels of what reached the file, after closeWriter. */
    std::vector<std::vector<float>> written()
    {
        // No lock is taken here, since closeWriter has already ended the writer that filled these
        // channels.
        if (writerKind != Writer::real)
            return { received->channels[0], received->channels[1] };
        return takeAudio (processor->session.folder);
    }

    const Writer writerKind;
    // Shared with the double, so that the samples remain after the writer has been destroyed.
    std::shared_ptr<Received> received = std::make_shared<Received>();
    // Has to be joined before the bench goes, because destroying a joinable std::thread ends the
    // program; closeWriter does that.
    std::thread opener;
    // Moves on only for the `full` writer offline, as the increment stands behind those two
    // conditions; the value 1 marks the second block.
    int blocksRun = 0;
    std::unique_ptr<SonavelProcessor> processor;
    juce::AudioBuffer<float> input { 2, blockFrames };
};

std::vector<std::vector<float>> expectedAudio (const std::vector<Segment>& segments)
{
    // There are two channels even without segments, so a row that expects nothing compares two
    // empty channels and can still ask for the size of the first.
    std::vector<std::vector<float>> channels (2);
    for (const auto& segment : segments)
        for (std::int64_t i = 0; i < segment.frames; ++i)
            for (int channel = 0; channel < 2; ++channel)
                channels[static_cast<std::size_t> (channel)].push_back (
                    segment.hostStart == silence ? 0.0f : hostSample (channel, segment.hostStart + i));
    return channels;
}

// One sequence of steps and the session it must leave behind. `reason` is 0 while the take has not
// ended, and `written` lists the expected audio in order.
struct CaptureRow
{
    const char* name;
    Writer writer;
    bool offline;
    std::vector<Step> steps;
    int state;
    int reason;
    std::vector<Segment> written;
    std::int64_t next; // expected position of the next block; -1: not looked at
    // Whether the session must have been asked to arm again, as happens when the rate changes
    // before a take has begun.
    bool restart = false;
};

} // namespace

TEST (CaptureStep, FollowsTheHostIntoTheTake)
{
    // After blocks at 9488 and 10000 the next position is 10512, so a block at 12000 needs 1488
    // zeros. After 0, a block at 412 repeats 100 frames and adds 412, ending at 924; cut by a loop
    // at 300 it adds only 200, for 712 in all. Jumps are filled up to max(8192, 8 × 512) = 8192
    // frames. A jump beyond that, or a step back, ends the take and leaves the next position as it
    // was, whereas a loop cut moves it past the whole block: 1024 after a block at 512.
    const CaptureRow rows[] = {
        { "armed, host stopped: nothing", Writer::accepting, false, { stopped (0) }, Session::captureArmed, 0, {}, -1 },
        { "the first playing block starts the take", Writer::accepting, false, { play (9488) },
          Session::captureReceiving, 0, { { 9488, 512 } }, 10000 },
        { "10000 after 9488", Writer::accepting, false, { play (9488), play (10000) },
          Session::captureReceiving, 0, { { 9488, 1024 } }, 10512 },
        { "12000 next: silence fills the jump", Writer::accepting, false, { play (9488), play (10000), play (12000) },
          Session::captureReceiving, 0, { { 9488, 1024 }, { silence, 1488 }, { 12000, 512 } }, 12512 },
        { "12000 next, real writer", Writer::real, false, { play (9488), play (10000), play (12000) },
          Session::captureReceiving, 0, { { 9488, 1024 }, { silence, 1488 }, { 12000, 512 } }, 12512 },
        { "a block overlapping the last by 1 frame: only its new frames", Writer::accepting, false, { play (0), play (511) },
          Session::captureReceiving, 0, { { 0, 1023 } }, 1023 },
        { "a block overlapping the last by 100 frames", Writer::accepting, false, { play (0), play (412), play (924) },
          Session::captureReceiving, 0, { { 0, 1436 } }, 1436 },
        { "an overlap of 100, real writer", Writer::real, false, { play (0), play (412), play (924) },
          Session::captureReceiving, 0, { { 0, 1436 } }, 1436 },
        { "a block played twice: nothing new", Writer::accepting, false, { play (1000), play (1000), play (1512) },
          Session::captureReceiving, 0, { { 1000, 1024 } }, 2024 },
        { "an overlap of 100 with a loop at 300: 200 new frames", Writer::accepting, false, { play (0), play (412, 300) },
          Session::captureEnded, Session::partialBlock, { { 0, 712 } }, 924 },
        { "a jump of max(8192, 8 n) is filled", Writer::accepting, false, { play (0), play (512 + 8192) },
          Session::captureReceiving, 0, { { 0, 512 }, { silence, 8192 }, { 8704, 512 } }, 9216 },
        { "a jump past it: reason 4", Writer::accepting, false, { play (0), play (512 + 8193) },
          Session::captureEnded, Session::positionJumped, { { 0, 512 } }, 512 },
        { "9000 after 10000: reason 3", Writer::accepting, false, { play (10000), play (9000) },
          Session::captureEnded, Session::positionWentBack, { { 10000, 512 } }, 10512 },
        { "the host stops: reason 1", Writer::accepting, false, { play (0), stopped (512) },
          Session::captureEnded, Session::hostStopped, { { 0, 512 } }, 512 },
        { "a loop at 200: 200 written, reason 5", Writer::accepting, false, { play (0), play (512, 200) },
          Session::captureEnded, Session::partialBlock, { { 0, 712 } }, 1024 },
        { "a loop at 200, real writer", Writer::real, false, { play (0), play (512, 200) },
          Session::captureEnded, Session::partialBlock, { { 0, 712 } }, 1024 },
        { "a loop at 0: nothing written, reason 5", Writer::accepting, false, { play (0), play (512, 0) },
          Session::captureEnded, Session::partialBlock, { { 0, 512 } }, 1024 },
        { "44100.3 Hz: no reason 8", Writer::accepting, false, { play (0), prepareAt (44100.3) },
          Session::captureReceiving, 0, { { 0, 512 } }, 512 },
        { "48000 Hz while receiving: reason 8", Writer::accepting, false, { play (0), prepareAt (48000.0) },
          Session::captureEnded, Session::rateChanged, { { 0, 512 } }, 512 },
        { "48000 Hz while armed: the session arms again", Writer::accepting, false, { prepareAt (48000.0) },
          Session::captureArmed, 0, {}, -1, true },
        { "release: reason 7", Writer::accepting, false, { play (0), releaseAll() },
          Session::captureEnded, Session::resourcesReleased, { { 0, 512 } }, 512 },
        { "release while armed: nothing", Writer::accepting, false, { releaseAll() }, Session::captureArmed, 0, {}, -1 },
        { "a busy writer lock: reason 9", Writer::locked, false, { play (0) },
          Session::captureEnded, Session::writerUnavailable, {}, -1 },
        { "no writer: reason 9", Writer::none, false, { play (0) }, Session::captureEnded, Session::writerUnavailable, {}, -1 },
        { "a full writer in real time: reason 9 at once", Writer::full, false, { play (0), play (512) },
          Session::captureEnded, Session::writerUnavailable, { { 0, 512 } }, 512 },
        { "a full writer offline is retried", Writer::full, true, { play (0), play (512) },
          Session::captureReceiving, 0, { { 0, 1024 } }, 1024 },
        { "a refusing writer in real time: reason 9", Writer::refusing, false, { play (0) },
          Session::captureEnded, Session::writerUnavailable, {}, -1 },
        { "a refusing writer offline: reason 9 after the retries", Writer::refusing, true, { play (0) },
          Session::captureEnded, Session::writerUnavailable, {}, -1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        CaptureBench bench (row.writer, row.offline);
        auto& session = bench.processor->session;
        // Read after arming, so that only changes made by the steps are counted.
        const auto counted = session.changeCounter.load();
        for (const auto& step : row.steps)
            bench.run (step);

        EXPECT_EQ (session.captureState.load(), row.state);
        EXPECT_EQ (session.endReason.load(), row.reason);
        EXPECT_EQ (session.restartCapture.load(), row.restart);
        const auto expected = expectedAudio (row.written);
        // Frames of filled-in silence count as written too.
        EXPECT_EQ (session.samplesWritten.load(), static_cast<std::int64_t> (expected[0].size()));
        if (row.next >= 0)
        {
            EXPECT_EQ (session.nextPosition, row.next);
        }
        // A row that leaves the armed state has started a take, even if the take ended at once for
        // lack of a writer. The status stays at recording after the end, and the change counter
        // goes up once, not once for the start and again for the end.
        const bool started = row.state != Session::captureArmed;
        EXPECT_EQ (session.status.load(), started ? Session::recording : Session::readyToRecord);
        EXPECT_EQ (session.changeCounter.load() - counted, started ? 1 : 0);
        if (started)
        {
            // The take starts at the host position of the first playing block, whether or not that
            // block could be written.
            const auto first = row.steps[0].kind == Step::block ? row.steps[0].position : 0;
            EXPECT_EQ (session.captureStart.load(), first);
        }
        // The level covers only what was written. With a loop at 200 in the block at 512, the last
        // frame written is 711 and the peak 0.356, although the rest of that block reaches 0.5 at
        // position 999.
        float peak = 0.0f;
        for (const auto& channel : expected)
            for (const auto sample : channel)
                peak = std::max (peak, std::abs (sample));
        EXPECT_EQ (session.inputLevel.load(), peak);

        bench.closeWriter();
        const auto audio = bench.written();
        // Compared as a whole, so a failure prints the number of frames instead of thousands of
        // samples.
        EXPECT_TRUE (audio == expected) << "frames written: " << (audio.empty() ? 0 : audio[0].size());
    }
}

// The step neither allocates nor waits, whether it starts a take, writes, fills a jump or ends the
// take: the writer's thread polls for the blocks rather than being woken by each.
TEST (CaptureStep, AllocatesNothingAndNeverWaits)
{
    for (const auto kind : { Writer::accepting, Writer::real })
    {
        SCOPED_TRACE (kind == Writer::real ? "the take's own writer" : "a writer double");
        CaptureBench bench (kind, false);
        bench.run (play (0)); // the writer's thread settles in before counting
        testsupport::AllocationCounter::Counts counted;
        {
            testsupport::AllocationCounter counter;
            // The steps write two plain blocks, fill 1464 frames from 1536 to 3000, end the take
            // at a loop cut, and then offer a block to a take that has ended.
            for (const auto& step : { play (512), play (1024), play (3000), play (3512, 100), play (0) })
                bench.run (step);
            // Copied before the counter goes out of scope, so the checks that follow are not
            // counted themselves.
            counted = { counter.count(), counter.frees(), counter.waits() };
        }
        EXPECT_EQ (counted.allocations, 0u);
        EXPECT_EQ (counted.waits, 0u);
        // The last step goes back to position 0, yet the reason stays that of the loop cut: an
        // ended take ignores further blocks.
        EXPECT_EQ (bench.processor->session.endReason.load(), Session::partialBlock);
    }
}

TEST (CaptureStep, TheTakeWriterPassesEveryFrameInOrder)
{
    auto received = std::make_shared<Received>();
    juce::TimeSliceThread thread ("take writer test");
    thread.startThread();
    {
        // The inner scope destroys the writer, and so writes out what it still holds, while the
        // thread is running; the thread is stopped only afterwards.
        rev::TakeWriter writer (new WriterDouble (received), thread, 1000);
        std::vector<float> left (700), right (700);
        std::int64_t position = 0;
        for (int block = 0; block < 40; ++block)
        {
            // Sizes vary from 1 to 700, for example 1, 98 and 195 for the first three blocks, so
            // they fall across the end of the 1000-frame ring at changing places and still fit the
            // vectors.
            const int frames = 1 + (block * 97) % 700;
            for (int i = 0; i < frames; ++i)
            {
                left[static_cast<std::size_t> (i)] = hostSample (0, position + i);
                right[static_cast<std::size_t> (i)] = hostSample (1, position + i);
            }
            const float* const channels[] = { left.data(), right.data() };
            // A refused write must take nothing, since the same block is offered again; a part
            // kept from a refused try would show up as extra frames in the total.
            while (! writer.write (channels, frames))
                std::this_thread::sleep_for (std::chrono::milliseconds (1)); // the ring is full: let it drain
            position += frames;
        }
        const float* const none[] = { left.data(), right.data() };
        // The vectors hold only 700 samples, so this relies on the size being refused before a
        // sample is read.
        EXPECT_FALSE (writer.write (none, 1001)); // more than the ring holds
    }
    thread.stopThread (1000);
    const std::lock_guard<std::mutex> held (received->mutex);
    std::size_t total = 0;
    for (int block = 0; block < 40; ++block)
        total += static_cast<std::size_t> (1 + (block * 97) % 700);
    ASSERT_EQ (received->channels[0].size(), total);
    ASSERT_EQ (received->channels[1].size(), total);
    // The blocks follow each other from position 0, so the index of a received frame is also its
    // host position, and a lost, repeated or swapped frame shows at once.
    for (std::size_t i = 0; i < received->channels[0].size(); ++i)
    {
        ASSERT_EQ (received->channels[0][i], hostSample (0, static_cast<std::int64_t> (i))) << i;
        ASSERT_EQ (received->channels[1][i], hostSample (1, static_cast<std::int64_t> (i))) << i;
    }
}

// Through the plug-in's Studio path: the host's input becomes the take on the host's timeline, the
// host stopping ends it, and the session's timer turns it into a take.
TEST (CaptureStep, StudioPathRecordsTheHostInput)
{
    auto processor = processortest::makeProcessor (false);
    auto& session = processor->session;
    session.quality = 0; // Live mode: the take is not analysed
    processor->prepareToPlay (audiopath::kRate, blockFrames);
    audiopath::TestPlayHead head;
    processor->setPlayHead (&head);
    // Armed only after prepareToPlay, so that the take begins with the host's rate already known.
    session.recordTake (true);

    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    const auto playBlock = [&] (bool playing, std::int64_t position) {
        head.info.setIsPlaying (playing);
        head.info.setTimeInSamples (position);
        // Filled afresh for each block, because processBlock writes its output into the same
        // buffer.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockFrames; ++i)
                buffer.setSample (channel, i, hostSample (channel, position + i));
        processor->processBlock (buffer, midi);
    };
    std::int64_t position = 1000;
    for (int block = 0; block < 90; ++block, position += blockFrames)
    {
        // The gap is far below the 8192 frames up to which a jump is filled, so the take goes on.
        if (block == 45)
            position += 300; // the host skips a little: filled with silence
        playBlock (true, position);
    }
    // The loop leaves `position` at 1000 + 90 × 512 + 300 = 47380, so the take must be 46380
    // frames long. The stopped block itself adds nothing.
    playBlock (false, position);
    EXPECT_EQ (session.captureState.load(), Session::captureEnded);
    EXPECT_EQ (session.endReason.load(), Session::hostStopped);
    // No message loop runs here, so the timer's work is called by hand. The audio block only marks
    // the take as ended; the entry in `takes` is looked for after this call.
    static_cast<juce::Timer&> (session).timerCallback();
    processor->setPlayHead (nullptr);

    ASSERT_EQ (session.takes.size(), 1);
    const auto& take = session.takes[0];
    EXPECT_DOUBLE_EQ (take.start, 1000.0 / audiopath::kRate);
    EXPECT_EQ (take.length, position - 1000);
    // The second stretch starts at 1000 + 23040 + 300 = 24340, so the audio after the gap keeps
    // its place on the host's timeline.
    const auto expected = expectedAudio ({ { 1000, 45 * blockFrames }, { silence, 300 }, { 1000 + 45 * blockFrames + 300, 45 * blockFrames } });
    EXPECT_TRUE (takeAudio (take.recording) == expected);
}

// The host's preparation and release reach the capture: a new rate re-arms an armed take at that
// rate, and releasing the resources ends a take being received.
TEST (CaptureStep, PrepareAndReleaseReachTheCapture)
{
    auto processor = processortest::makeProcessor (false);
    auto& session = processor->session;
    processor->prepareToPlay (audiopath::kRate, blockFrames);
    session.recordTake (true);
    const auto first = session.folder;
    // The new rate only raises a flag here; arming again, with another folder, is left to the
    // timer callback called below.
    processor->prepareToPlay (48000.0, blockFrames);
    EXPECT_TRUE (session.restartCapture.load());
    static_cast<juce::Timer&> (session).timerCallback();
    EXPECT_EQ (session.captureState.load(), Session::captureArmed);
    EXPECT_EQ (session.captureRate, 48000.0);
    EXPECT_NE (session.folder, first);

    juce::AudioBuffer<float> input (2, blockFrames);
    input.clear();
    // A playing block is needed to start the take, since releasing the resources does nothing to
    // one that is merely armed. Its zeros count as audio like any other.
    processor->captureStep (input, true, 0, -1, blockFrames);
    processor->releaseResources();
    EXPECT_EQ (session.captureState.load(), Session::captureEnded);
    EXPECT_EQ (session.endReason.load(), Session::resourcesReleased);
}
