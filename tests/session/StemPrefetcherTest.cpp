/*
 * Checks which frames of memory-mapped files the prefetcher touches, how long it keeps a
 * registered source, and how its thread starts and ends. An observer logs touches by file name
 * under a mutex, because passes run on the prefetcher's thread while the test thread asserts.
 * Tests that start the thread wait on its pass counter, so a slow machine delays them rather than
 * changing their results. Some tests build a prefetcher of their own, while the last two use the
 * shared instance.
 */
#include "session/StemPrefetcher.h"
#include "tests/session/SessionFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using rev::StemPrefetcher;
using rev::StemSource;

namespace
{
/** The frames touched per file, gathered from the prefetch thread. */
class TouchLog
{
public:
    // The returned callback captures this log by address, so the log must outlive the prefetcher.
    // The tests declare the log first, which makes it the later of the two to be destroyed.
    StemPrefetcher::TouchObserver observer()
    {
        return [this] (const juce::MemoryMappedAudioFormatReader& reader, std::int64_t frame) {
            const std::lock_guard<std::mutex> held (lock);
            // The set absorbs repeats from later passes, so it shows where touches fell; the
            // counter below grows on each touch and shows whether touching goes on.
            touched[reader.getFile().getFileName()].insert (frame);
            ++counts[reader.getFile().getFileName()];
        };
    }

    // Returns a copy made under the lock, so a test can compare it while touches still arrive. An
    // unknown file gives an empty set, which lets "nothing touched" be an ordinary expected value.
    std::set<std::int64_t> framesOf (const juce::String& fileName) const
    {
        const std::lock_guard<std::mutex> held (lock);
        const auto found = touched.find (fileName);
        return found == touched.end() ? std::set<std::int64_t>() : found->second;
    }

    std::size_t countOf (const juce::String& fileName) const
    {
        const std::lock_guard<std::mutex> held (lock);
        const auto found = counts.find (fileName);
        return found == counts.end() ? 0 : found->second;
    }

private:
    // Mutable so that the const queries can lock it; it guards both maps.
    mutable std::mutex lock;
    std::map<juce::String, std::set<std::int64_t>> touched;
    std::map<juce::String, std::size_t> counts;
};

/** Frames first, first + 256, ... below `end`. */
std::set<std::int64_t> everyStride (std::int64_t first, std::int64_t end)
{
    std::set<std::int64_t> frames;
    // The end is exclusive: 0 to 4000 gives 0, 256, ... 3840, which is 16 frames. A start at or
    // past the end gives an empty set.
    for (auto frame = first; frame < end; frame += StemPrefetcher::touchStrideFrames)
        frames.insert (frame);
    return frames;
}

/** Waits (at most 20 s, for a busy machine) until the prefetcher has finished `passes` passes. */
void waitForPasses (const StemPrefetcher& prefetcher, std::uint64_t passes)
{
    // The number awaited is a total, not an increment, so a caller that wants further passes adds
    // to the current count. The assertion after the loop tells a timeout from success.
    for (int i = 0; i < 2000 && prefetcher.passesForTesting() < passes; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_GE (prefetcher.passesForTesting(), passes);
}

/** A source of 10000 frames at 1000 Hz with all fourteen readers mapped, each its own file. */
std::shared_ptr<StemSource> fullSource (const fixtures::AudioFolder& folder, const juce::String& prefix)
{
    // The prefix must differ between sources in one folder, since the log tells readers apart by
    // file name alone. At 1000 Hz half a second is 500 frames, which keeps the expected windows
    // easy to work out.
    auto source = std::make_shared<StemSource>();
    source->sampleRate = 1000;
    source->length = 10000;
    const auto signal = testsupport::Channels { testsupport::constant (10000, 0.1f) };
    source->sourceReader = folder.map (prefix + "source.wav", signal);
    source->restReader = folder.map (prefix + "rest.wav", signal);
    for (int i = 0; i < 12; ++i)
        source->partReaders[static_cast<std::size_t> (i)] = folder.map (prefix + "part" + juce::String (i) + ".wav", signal);
    return source;
}

// Dereferences the source, rest and part readers without checking them, so it suits sources made
// by fullSource, where none is left unset.
juce::StringArray readerFiles (const StemSource& source)
{
    juce::StringArray names { source.sourceReader->getFile().getFileName(), source.restReader->getFile().getFileName() };
    for (const auto& reader : source.partReaders)
        names.add (reader->getFile().getFileName());
    return names;
}

/** Whether the process has a thread named as the prefetch thread (shortened to what Linux holds). */
bool prefetchThreadListed()
{
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        // A thread may end between the listing and this read; the name then stays empty and
        // doesn't match.
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        if (name == "Sv prefetch")
            return true;
    }
    return false;
}

/** Whether a prefetch thread is still listed once stopped ones had time to leave (up to 5 s). */
bool prefetchThreadRemains()
{
    // A stopped thread may linger in the process list for a moment after it has finished its body.
    for (int i = 0; i < 500 && prefetchThreadListed(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // The loop ends either because the thread has gone or because time ran out, so one more look
    // decides which.
    return prefetchThreadListed();
}
} // namespace

TEST (StemPrefetcher, EachPassTouchesEveryReaderAroundItsPlayPosition)
{
    const fixtures::AudioFolder folder;
    struct Case
    {
        const char* name;
        std::int64_t playPosition;
        std::int64_t firstTouched, touchedEnd; // frames first, first + 256, ... below the end
    };
    // The window runs from 500 frames before the position to 4000 after it, cut to 0..10000.
    // Touches step from the window's start, not from multiples of 256: position 5000 gives 4500,
    // 4756 and so on. Position 10499 leaves just frame 9999, while 10501 would start at 10001,
    // past the data.
    const Case cases[] = {
        { "at 0: from 0 to 4 s", 0, 0, 4000 },
        { "in the middle: from 0.5 s before to 4 s after", 5000, 4500, 9000 },
        { "near the end: up to the end", 8000, 7500, 10000 },
        { "just within 0.5 s past the end", 10499, 9999, 10000 },
        { "more than 0.5 s past the end: nothing", 10501, 0, 0 },
    };
    TouchLog log;
    StemPrefetcher prefetcher;
    prefetcher.setTouchObserverForTesting (log.observer());
    std::vector<std::shared_ptr<StemSource>> sources;
    for (const auto& c : cases)
    {
        sources.push_back (fullSource (folder, juce::String (sources.size()) + "_"));
        // Set before the thread starts, so the first pass already sees this position.
        sources.back()->playPosition = c.playPosition;
        prefetcher.add (sources.back());
    }
    prefetcher.start();
    // One finished pass has visited the five sources. Later passes find the positions unchanged
    // and add nothing new to the logged sets.
    waitForPasses (prefetcher, 1);
    prefetcher.stop();

    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto expected = everyStride (cases[i].firstTouched, cases[i].touchedEnd);
        for (const auto& file : readerFiles (*sources[i]))
            EXPECT_EQ (log.framesOf (file), expected) << file;
    }
}

TEST (StemPrefetcher, ACombinedSourceTouchesItsSubSourcesWhereTheirDataMeetTheWindow)
{
    const fixtures::AudioFolder folder;
    auto outer = std::make_shared<StemSource>();
    outer->sampleRate = 1000;
    outer->length = 9000;
    // Sub-sources 10 (data 0..2999), 20 (2000..4999) and 30 (6000..8999).
    outer->stretches.push_back ({ fixtures::taggedSource (folder, 10, 3000), 0, 0, 2500 });
    outer->stretches.push_back ({ fixtures::taggedSource (folder, 20, 3000), 2000, 2500, 5000 });
    outer->stretches.push_back ({ fixtures::taggedSource (folder, 30, 3000), 6000, 6000, 9000 });

    TouchLog log;
    StemPrefetcher prefetcher;
    prefetcher.setTouchObserverForTesting (log.observer());
    // Called directly on this thread, without start(). The last argument is a frame count, not an
    // end: 3500 + 4500 reaches 8000, which is 4 s past position 4000.
    prefetcher.touch (*outer, 3500, 4500); // the window of play position 4000

    struct Expected
    {
        const char* file;
        std::set<std::int64_t> frames;
    };
    // Expected frames are local to the sub-source. Source 10 ends at 3000, before the window.
    // Source 20 begins at 2000, so the window enters it at 1500 and runs to its end at 3000.
    // Source 30 begins at 6000 and is touched for 8000 - 6000 = 2000 frames.
    const Expected expected[] = {
        { "source_10.wav", {} },
        { "dry_10.wav", {} },
        { "source_20.wav", everyStride (1500, 3000) },
        { "room_20.wav", everyStride (1500, 3000) },
        { "source_30.wav", everyStride (0, 2000) },
        { "dry_30.wav", everyStride (0, 2000) },
    };
    for (const auto& e : expected)
        EXPECT_EQ (log.framesOf (e.file), e.frames) << e.file;
}

TEST (StemPrefetcher, ADroppedSourceLeavesTheEntriesWithinOnePassAndIsNeverTouchedAgain)
{
    const fixtures::AudioFolder folder;
    TouchLog log;
    StemPrefetcher prefetcher;
    prefetcher.setTouchObserverForTesting (log.observer());
    auto kept = fixtures::taggedSource (folder, 1, 3000);
    auto dropped = fixtures::taggedSource (folder, 5, 3000);
    prefetcher.add (kept);
    prefetcher.add (dropped);
    prefetcher.start();
    waitForPasses (prefetcher, 1);
    // Proves that the source was being touched at all; without this, the unchanged count checked
    // at the end could pass for a source that was never visited.
    ASSERT_GT (log.countOf ("source_5.wav"), 0u);

    // Observes the source's destruction without keeping it alive.
    const std::weak_ptr<StemSource> droppedAlive = dropped;
    dropped.reset();
    // A pass that was running at the drop may still hold it; the next one starts without it.
    const auto touchesAtDrop = prefetcher.passesForTesting() + 2;
    // Waits for a pass number, despite the variable's name. With 5 passes finished at the drop,
    // the sixth may have begun before it, but the seventh must begin after it.
    waitForPasses (prefetcher, touchesAtDrop);
    EXPECT_TRUE (droppedAlive.expired());
    const auto entries = prefetcher.entriesForTesting();
    ASSERT_EQ (entries.size(), 1u);
    // Entries are weak references, so registering a source doesn't extend its life; locking one
    // gives the source to compare.
    EXPECT_EQ (entries.front().lock(), kept);

    const auto touchesAfter = log.countOf ("source_5.wav");
    const auto keptTouches = log.countOf ("source_1.wav");
    waitForPasses (prefetcher, prefetcher.passesForTesting() + 2);
    EXPECT_EQ (log.countOf ("source_5.wav"), touchesAfter);
    // The kept source's growing count shows that passes really touched files in this interval,
    // which gives the unchanged count above its meaning.
    EXPECT_GT (log.countOf ("source_1.wav"), keptTouches);
    prefetcher.stop();
}

TEST (StemPrefetcher, TheSharedInstanceRunsItsNamedThreadUntilReleased)
{
    auto& prefetcher = StemPrefetcher::instance();
    EXPECT_EQ (&StemPrefetcher::instance(), &prefetcher);
    EXPECT_TRUE (prefetcher.isRunning());
    waitForPasses (prefetcher, 1);
    EXPECT_TRUE (prefetchThreadListed());

    StemPrefetcher::releaseInstance();
    EXPECT_FALSE (prefetchThreadRemains());

    // Asking again after a release must give a running prefetcher once more. The reference taken
    // before the release isn't used past that point, and the final release leaves no shared
    // instance to later tests.
    auto& next = StemPrefetcher::instance();
    EXPECT_TRUE (next.isRunning());
    StemPrefetcher::releaseInstance();
}

TEST (StemPrefetcher, ThreadsReadSourcesWhileThePrefetcherRunsAndSourcesAreDropped)
{
    const fixtures::AudioFolder folder;
    const std::int64_t frames = 20000;
    for (int tag : { 1, 5, 9 })
        testsupport::writeWav (folder.file ("song" + juce::String (tag) + ".wav").getFullPathName().toStdString(),
                               fixtures::taggedSignal (tag, frames), 1000);

    // A combined source over two plain ones is read by two threads the whole time.
    juce::String error;
    auto first = StemSource::openSource (folder.file ("song1.wav"), error);
    auto second = StemSource::openSource (folder.file ("song5.wav"), error);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    auto combined = std::make_shared<StemSource>();
    combined->sampleRate = 1000;
    combined->length = 2 * frames;
    // The two stretches meet at 20000 without overlapping, so there is no fade and a frame comes
    // from a single file. That is why the readers can compare samples exactly.
    combined->stretches.push_back ({ first, 0, 0, frames });
    combined->stretches.push_back ({ second, frames, frames, 2 * frames });
    // From here the combined source holds the test's only strong references to the two plain ones.
    first.reset();
    second.reset();
    rev::StemPrefetcher::instance().add (combined);

    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 };
    const auto readLoop = [&] (unsigned seed) {
        std::mt19937 random (seed);
        // Starts range from before the first frame to the very end, so requests also cover the
        // silence on both sides.
        std::uniform_int_distribution<std::int64_t> starts (-100, 2 * frames);
        std::vector<float> left (700), right (700);
        while (! stop)
        {
            const auto start = starts (random);
            // Both threads keep moving the position, so the prefetcher's window jumps about while
            // the same files are being read.
            combined->playPosition = start;
            combined->readMix (start, 700, left.data(), right.data());
            for (int i = 0; i < 700; ++i)
            {
                const auto frame = start + i;
                // Frame 20500, for example, belongs to the second file and expects tag 5 at its
                // local frame 500.
                const float expected = frame < 0 || frame >= 2 * frames
                                           ? 0.0f
                                           : fixtures::taggedSample (frame < frames ? 1 : 5, 0, frame % frames);
                if (left[static_cast<std::size_t> (i)] != expected)
                    ++wrong;
            }
        }
    };
    std::thread readerA (readLoop, 1u), readerB (readLoop, 2u);

    // Meanwhile sources come and go: made, registered, read once and dropped.
    for (int round = 0; round < 30; ++round)
    {
        // Opening a file also registers it with the shared prefetcher. The source is dropped at
        // the end of the round, and the pause below gives a pass the chance to be using it at that
        // moment.
        auto passing = StemSource::openSource (folder.file ("song9.wav"), error);
        ASSERT_NE (passing, nullptr);
        passing->playPosition = round * 500;
        std::vector<float> left (64), right (64);
        passing->readMix (round * 500, 64, left.data(), right.data());
        EXPECT_EQ (left[0], fixtures::taggedSample (9, 0, round * 500));
        std::this_thread::sleep_for (std::chrono::milliseconds (15));
    }
    stop = true;
    readerA.join();
    readerB.join();
    EXPECT_EQ (wrong.load(), 0);
}
