/*
 * Checks how the document controller turns a selection in seconds into queued sample ranges, and
 * what later happens to that queue. Sources made by `unread` have no sample access, so a request
 * on them stops at the queue and can be compared number by number. Sources made by the fixture's
 * `clip` go the whole way: the host's audio is read, then each queued range is processed by the
 * fake engine. Some tests hold a read, or set a failed state by hand, to catch the controller
 * between those steps.
 */
#include "tests/ara/StretchFixture.h"

#include "ara/host/PlaybackRegion.h"
#include "tests/support/MessagePump.h"

namespace
{

using namespace testsupport;
using State = rev::SonavelAudioSource::State;
using Ranges = std::vector<rev::SampleRange>;

// Returned by processSelection when a selection leaves nothing to queue, which includes pieces
// that are too short and reversed ones.
const juce::String processedText = rev::SonavelDocumentController::alreadyProcessedText;

TEST (SampleRanges, NormaliseSortsDropsEmptiesAndJoinsTouchingRanges)
{
    struct Case
    {
        const char* name;
        Ranges in;
        Ranges out;
    };
    // Ranges are half-open. { 0, 10 } touches { 10, 20 }, which overlaps { 15, 30 }, so the three
    // become { 0, 30 }, while { 50, 60 } stays apart.
    const Case cases[] = {
        { "empty list", {}, {} },
        { "sorted and joined", { { 50, 60 }, { 0, 10 }, { 10, 20 }, { 15, 30 } }, { { 0, 30 }, { 50, 60 } } },
        { "empty ranges dropped", { { 5, 5 }, { 7, 9 }, { 12, 12 } }, { { 7, 9 } } },
        { "contained range", { { 0, 100 }, { 20, 30 } }, { { 0, 100 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rev::normalizeSampleRanges (c.in), c.out) << c.name;

    // Each entry gives folder, results, origin, start and end. The first two touch at 10 and join
    // to { 0, 20 }; the third ends before it starts.
    const std::vector<rev::SonavelAudioSource::Stretch> stretches {
        { "a", nullptr, 0, 0, 10 }, { "b", nullptr, 0, 10, 20 }, { "c", nullptr, 0, 40, 30 } };
    EXPECT_EQ (rev::stretchRanges (stretches), (Ranges { { 0, 20 } })) << "a reversed stretch covers nothing";
}

/** Sources that are never read (no sample access unless a test grants it), so that requests only
    queue. */
struct Selections : StretchFixture
{
    rev::SonavelAudioSource& unread (std::int64_t frames, bool withRegion = true)
    {
        rev::ara::AudioSource* made = nullptr;
        host.edit ([&] {
            made = &host.addSource (noise (2, frames, 3), 44100.0, juce::String ("Sel"));
            // The region plays the clip from 1 s for 2 s, which is samples 44100 to 132300.
            // Requests without a usable selection fall back to that range.
            if (withRegion)
                host.addRegion (host.addModification (*made, "mod-sel"), host.addTrack ("T", 0), 1.0, 2.0, 0.0);
        });
        return dynamic_cast<rev::SonavelAudioSource&> (*made);
    }

    /** Pretends that [start, end) was processed with the default options. */
    static void processedAlready (rev::SonavelAudioSource& source, std::int64_t start, std::int64_t end)
    {
        // There are no results behind this entry, so it serves for queueing and not for playback.
        source.stretches.push_back ({ "done", nullptr, 0, start, end });
    }
};

TEST_F (Selections, QueueWhatIsLeftOfTheRequest)
{
    const rev::ProcessOptions same;
    // Strength 3, where the default is 2.
    const rev::ProcessOptions stronger { false, 0, 63, 3 };
    struct Case
    {
        const char* name;
        Ranges processed;
        std::vector<rev::TimeRange> selection;
        rev::ProcessOptions options;
        bool force;
        Ranges queued;  // empty: the text is returned
    };
    // At 44100 Hz, 1.0 to 1.04 s is 1764 samples, too short unless forced. With 2 to 4 s done,
    // asking for 0 to 10 s leaves 0 to 2 s and 4 to 10 s. Another strength makes the done range
    // stale, so it is queued again beside the new one. A reversed selection is refused, but one of
    // zero length counts as no selection and gives the regions. On the 10 s clip, -1 to 30 s is
    // cut to 0 to 441000.
    const Case cases[] = {
        { "short piece", {}, { { 1.0, 1.04 } }, same, false, {} },
        { "short piece, forced", {}, { { 1.0, 1.04 } }, same, true, { { 44100, 45864 } } },
        { "inside processed ranges", { { 88200, 176400 } }, { { 2.5, 3.5 } }, same, false, {} },
        { "inside processed ranges, forced", { { 88200, 176400 } }, { { 2.5, 3.5 } }, same, true, { { 110250, 154350 } } },
        { "around a processed range", { { 88200, 176400 } }, { { 0.0, 10.0 } }, same, false, { { 0, 88200 }, { 176400, 441000 } } },
        { "other strength", { { 88200, 176400 } }, { { 6.0, 7.0 } }, stronger, false, { { 88200, 176400 }, { 264600, 308700 } } },
        { "reversed", {}, { { 3.0, 2.0 } }, same, false, {} },
        { "empty selection: the regions", {}, { { 2.0, 2.0 } }, same, false, { { 44100, 132300 } } },
        { "no selection: the regions", {}, {}, same, false, { { 44100, 132300 } } },
        { "clamped to the clip", {}, { { -1.0, 30.0 } }, same, false, { { 0, 441000 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new source for each case, so no queue or stretch carries over.
        auto& source = unread (441000);
        for (const auto& range : c.processed)
            processedAlready (source, range.start, range.end);
        const auto text = controller.processSelection (&source, c.options, c.selection, c.force);
        EXPECT_EQ (text, c.queued.empty() ? processedText : juce::String());
        EXPECT_EQ (source.pending, c.queued);
        EXPECT_EQ (source.queuedCount, c.queued.empty() ? 0 : (int) c.queued.size());
        // Without sample access no read can begin, so the queue stays as the request left it.
        EXPECT_EQ (source.state.load(), State::Idle);
        EXPECT_EQ (controller.currentOptions().strength, c.options.strength) << "stored even when nothing is queued";
    }
}

TEST_F (Selections, WithoutRegionsTheWholeClipAndUnusableSourcesNothing)
{
    // With no region to fall back on, an empty selection means all 10000 frames.
    auto& whole = unread (10000, false);
    EXPECT_EQ (controller.processSelection (&whole, {}, {}, false), juce::String());
    EXPECT_EQ (whole.pending, (Ranges { { 0, 10000 } }));
    EXPECT_TRUE (whole.firstPass);

    auto& empty = unread (0, false);
    // A clip without frames gives the empty text, not the one about processed audio, and so does a
    // null source.
    EXPECT_EQ (controller.processSelection (&empty, {}, {}, false), juce::String());
    EXPECT_TRUE (empty.pending.empty());
    EXPECT_EQ (controller.processSelection (nullptr, {}, {}, false), juce::String());
    const auto logged = records (rev::SonavelDocumentController::selectionRecord);
    // One record, from the first request; the empty clip and the null source log none.
    EXPECT_EQ (logged, std::vector<std::string> { std::to_string (whole.number) + " 1 0 0" });
}

TEST_F (Selections, ARequestWhileReadingReplacesTheQueueAndTheReadStartsIt)
{
    auto& source = clip (noise (2, 441000, 5), "Held");
    // The hold has to be in place before the read starts, or the read could finish before the
    // requests below are made.
    host.holdRead (source, 0);
    controller.readHostAudio (source);
    ASSERT_TRUE (host.waitForHeldRead (10000));

    EXPECT_EQ (controller.processSelection (&source, {}, { { 1.0, 3.0 } }, false), juce::String());
    EXPECT_EQ (source.state.load(), State::Reading);
    EXPECT_EQ (source.pending, (Ranges { { 44100, 132300 } }));
    EXPECT_EQ (controller.processSelection (&source, {}, { { 5.0, 6.0 } }, false), juce::String());
    // The second request replaces the first instead of joining it: 5 to 6 s is 220500 to 264600.
    EXPECT_EQ (source.pending, (Ranges { { 220500, 264600 } }));

    host.resumeReads();
    ASSERT_TRUE (waitUntilSettled (source));
    EXPECT_EQ (host.readCount (source) > 0, true);
    // One stretch, from the later request; the replaced range was never processed.
    ASSERT_EQ (source.stretches.size(), 1u) << source.errorText;
    EXPECT_EQ (source.stretches[0].start, 220500);
    EXPECT_EQ (source.state.load(), State::Ready);
}

TEST_F (Selections, OneReadPerDocumentAtATime)
{
    auto& reading = clip (noise (2, 100000, 6), "First");
    auto& waiting = clip (noise (2, 100000, 7), "Second");
    host.holdRead (reading, 0);
    controller.readHostAudio (reading);
    ASSERT_TRUE (host.waitForHeldRead (10000));

    EXPECT_EQ (controller.processSelection (&waiting, {}, { { 0.5, 1.5 } }, false), juce::String());
    // The request is kept in the queue, but the read held above takes the document's one place, so
    // no job is made for this source.
    EXPECT_EQ (waiting.state.load(), State::Idle);
    EXPECT_EQ (waiting.pending.size(), 1u);
    EXPECT_EQ (waiting.job, nullptr);
    EXPECT_EQ (host.readCount (waiting), 0);

    host.resumeReads();
    ASSERT_TRUE (waitForRead (reading));
    EXPECT_EQ (waiting.state.load(), State::Idle) << "the view model's periodic step starts the next read";
}

TEST_F (Selections, ANewRequestAfterAFailureClearsTheErrorAndReadsAgain)
{
    auto& source = clip (noise (2, 100000, 8), "Again");
    ASSERT_TRUE (readToEnd (source));
    const auto firstFolder = source.cacheFolder;
    // The failure is set by hand after a complete read, so a valid cache exists when the next
    // request comes.
    source.state = State::Failed;
    source.errorText = "Processing stopped. (error 103)";

    EXPECT_EQ (controller.processSelection (&source, {}, { { 0.5, 1.5 } }, false), juce::String());
    EXPECT_TRUE (source.errorText.isEmpty());
    EXPECT_EQ (source.state.load(), State::Reading);
    ASSERT_TRUE (waitUntilSettled (source));
    // The earlier cache isn't taken up again; the new read gets a folder of its own.
    EXPECT_NE (source.cacheFolder, firstFolder);
    EXPECT_EQ (source.stretches.size(), 1u);
    EXPECT_EQ (source.state.load(), State::Ready);
}

TEST_F (Selections, ApplyOptionsRedoesStretchesOnlyWhenTheOptionsDiffer)
{
    auto& source = clip (noise (2, 441000, 9), "Opts");
    processToEnd (source, { { 1.0, 2.0 }, { 5.0, 6.0 } });
    ASSERT_EQ (source.stretches.size(), 2u);
    // Each processing run gets a new folder, so comparing folders shows whether a stretch was
    // redone.
    const auto folders = std::make_pair (source.stretches[0].folder, source.stretches[1].folder);
    const auto changes = controller.changeCount.load();

    rev::ProcessOptions equal;
    equal.parts = 63 | 64;   // bits above the six parts don't count
    controller.applyOptions (&source, equal);
    // 127 & 63 is 63, so the options count as equal and nothing is redone, yet the value is stored
    // with its extra bit.
    EXPECT_EQ (controller.currentOptions().parts, 127);
    EXPECT_GT (controller.changeCount.load(), changes);
    EXPECT_EQ (source.state.load(), State::Ready);
    EXPECT_TRUE (source.pending.empty());

    auto& fresh = unread (1000, false);
    controller.applyOptions (&fresh, rev::ProcessOptions { true, 2, 63, 0 });
    // Nothing has been processed here, so there is nothing to redo; the options are only stored.
    EXPECT_TRUE (fresh.pending.empty());
    EXPECT_EQ (controller.currentOptions().stem, 2);

    const rev::ProcessOptions vocals { true, 0, 63, 2 };
    controller.applyOptions (&source, vocals);
    EXPECT_EQ (source.state.load(), State::Processing);
    EXPECT_EQ (source.queuedCount, 2);
    ASSERT_TRUE (waitUntilSettled (source));
    // Still two: each new result takes the place of the old one over the same range.
    ASSERT_EQ (source.stretches.size(), 2u);
    EXPECT_NE (source.stretches[0].folder, folders.first);
    EXPECT_NE (source.stretches[1].folder, folders.second);
    EXPECT_TRUE (source.stretches[0].results->present[0]);
    EXPECT_EQ (source.doneCount, 2);
    EXPECT_EQ (host.notifications().size(), 1u) << "not a first pass";
}

TEST_F (Selections, ResetAndRecheck)
{
    auto& source = clip (noise (2, 441000, 10), "Reset");
    processToEnd (source, { { 1.0, 2.0 } });
    ASSERT_EQ (source.stretches.size(), 1u);
    const auto notified = host.notifications().size();
    // Changed by hand so that the reset can be seen to bring back the default of 2.
    source.options.strength = 0;

    controller.resetSource (&source);
    EXPECT_EQ (source.state.load(), State::Ready);
    EXPECT_TRUE (source.stretches.empty());
    EXPECT_EQ (source.options.strength, 2);
    ASSERT_NE (source.maskSlot.current(), nullptr);
    // A mask without ranges stays published, rather than no mask at all.
    EXPECT_TRUE (source.maskSlot.current()->ranges.empty());
    ASSERT_NE (source.stemSlot.current(), nullptr);
    EXPECT_FALSE (source.stemSlot.current()->processed) << "the plain cached audio";
    EXPECT_EQ (source.stemSlot.current()->folder, source.cacheFolder);
    EXPECT_EQ (host.notifications().size(), notified + 1);

    source.state = State::Failed;
    source.errorText = "x";
    // The cached audio is still on disk, so the source becomes usable again without another read.
    controller.recheckSource (&source);
    EXPECT_EQ (source.state.load(), State::Ready);
    EXPECT_TRUE (source.errorText.isEmpty());

    source.state = State::Failed;
    ASSERT_TRUE (cacheFile (source).deleteFile());
    controller.recheckSource (&source);
    // With the cache file gone there is nothing to play, so the source goes back to Idle and a
    // reset can't publish a stem.
    EXPECT_EQ (source.state.load(), State::Idle);
    controller.resetSource (&source);
    EXPECT_EQ (source.state.load(), State::Idle);
    EXPECT_EQ (source.stemSlot.current(), nullptr);

    source.state = State::Ready;
    source.errorText = "kept";
    controller.recheckSource (&source);
    EXPECT_EQ (source.errorText, "kept") << "only a failed source is rechecked";
}

} // namespace
