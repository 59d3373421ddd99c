/*
 * Exercises the shared decay tracker from loading a result folder to the cache file it leaves
 * there. The helpers write small folders of noise with a synthetic room, and CountedTracker
 * replaces the tracker's computation with one that records its calls, so a test can tell measured
 * tracks from cached ones. Loading a source queues it, the measuring runs on the tracker's own
 * thread, and a test waits for idle before it looks at calls, slots or file. The later tests hold,
 * cancel or break a computation midway to check what is dropped, kept or logged.
 */
#include "app/OwnedJob.h"
#include "session/DecayTracker.h"
#include "session/StemSource.h"
#include "tests/support/LogLines.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/RunningThreads.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

using rev::DecayTracker;
using rev::StemSource;
using testsupport::ResultFolder;

namespace
{
constexpr int rate = 8000;
// Three seconds, which is 30 blocks of a tenth of a second (800 frames) in the decay tracks.
constexpr std::int64_t frames = 3 * rate;
constexpr int idleTimeoutMs = 60000;

/** A part's dry signal, noise with pauses, and its room signal, the dry signal through an
    exponential decay of `t60` seconds, so that the real computation finds a decay. */
testsupport::Channels roomOf (const testsupport::Channels& dry, double t60)
{
    // The factor by which the tail shrinks per sample, chosen so that it falls to a thousandth
    // (-60 dB) after t60 seconds. For 0.4 s at 8000 Hz that is 3200 samples and a factor of about
    // 0.99784.
    const auto feedback = std::exp (-std::log (1000.0) / (t60 * rate));
    testsupport::Channels room = dry;
    for (auto& channel : room)
    {
        double state = 0.0;
        for (auto& sample : channel)
        {
            state = feedback * state + 0.05 * sample;
            sample = static_cast<float> (state);
        }
    }
    return room;
}

void writePart (ResultFolder& folder, const std::string& key, double t60, unsigned seed)
{
    // The channels use neighbouring seeds, so callers keep the seeds of different parts at least
    // two apart to avoid sharing noise.
    testsupport::Channels dry { testsupport::whiteNoise (frames, seed), testsupport::whiteNoise (frames, seed + 1) };
    // Frames 0 to 7999 keep their noise, 8000 to 11999 are silent, and so on. The 24000 frames
    // thus hold two pauses, in which the room's tail stands alone. The room is made from the
    // signal after this step.
    for (auto& channel : dry)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] *= (i / (rate / 2)) % 3 == 2 ? 0.0f : 0.3f; // a pause after every second half-second
    folder.wav ("dry_" + key + ".wav", dry, rate).wav ("room_" + key + ".wav", roomOf (dry, t60), rate);
}

/** A result folder with vocals, bass and other. */
juce::File makeResult (const std::filesystem::path& root, const std::string& name = "result")
{
    ResultFolder folder ((root / name).string());
    folder.source (rate, frames);
    // These three keys are parts 0, 2 and 5 in the expectations below; parts 1, 3 and 4 have no
    // files here.
    writePart (folder, "vocals", 0.4, 10);
    writePart (folder, "bass", 0.8, 20);
    writePart (folder, "other", 1.2, 30);
    return juce::File ((root / name).string());
}

/** One call of the computation: the source and part it measured. */
struct Call
{
    // Compared by address and never dereferenced, so a recorded call does not keep its source
    // alive.
    const StemSource* source;
    int part;
};

/** Makes the shared tracker anew with a computation that notes every call, runs `before` (when set)
    and then the real computation (or `replacement` when set); releases it again at the end. */
class CountedTracker
{
public:
    using Hook = std::function<void (const StemSource&, int part, const std::atomic<bool>& cancel)>;
    using Replacement = std::function<rvb::DecayTrack (const StemSource&, int part)>;

    explicit CountedTracker (Hook beforeEach = {}, Replacement replaceWith = {})
        : before (std::move (beforeEach)), replacement (std::move (replaceWith))
    {
        // The old tracker goes first, so that the one made by the next use of instance() works
        // with the computation set here.
        DecayTracker::releaseInstance();
        DecayTracker::setComputationForTesting ([this] (const StemSource& source, int part, const std::atomic<bool>& cancel) {
            {
                // Calls arrive on the tracker's thread while the test may be reading the list. The
                // lock ends before the hook runs, so a hook that blocks does not also block
                // parts().
                const std::lock_guard<std::mutex> held (lock);
                calls.push_back ({ &source, part });
            }
            if (before)
                before (source, part, cancel);
            return replacement ? replacement (source, part) : DecayTracker::computeTrack (source, part, cancel);
        });
    }

    ~CountedTracker()
    {
        // The computation captures this object, so the tracker is released before the object goes
        // away. A test whose computation outlasts the release must wait for it to end before
        // leaving its scope.
        DecayTracker::releaseInstance();
        DecayTracker::setComputationForTesting ({});
    }

    // Returns a copy of the part numbers in the order in which the computations began, over all
    // sources.
    std::vector<int> parts() const
    {
        const std::lock_guard<std::mutex> held (lock);
        std::vector<int> result;
        for (const auto& call : calls)
            result.push_back (call.part);
        return result;
    }

    // As parts(), but limited to one source, for tests in which several are queued.
    std::vector<int> partsOf (const StemSource& source) const
    {
        const std::lock_guard<std::mutex> held (lock);
        std::vector<int> result;
        for (const auto& call : calls)
            if (call.source == &source)
                result.push_back (call.part);
        return result;
    }

    // Forgets earlier calls, so that a later opening in the same test is judged by its own calls.
    void clear()
    {
        const std::lock_guard<std::mutex> held (lock);
        calls.clear();
    }

private:
    Hook before;
    Replacement replacement;
    // Mutable so that the const readers can lock it.
    mutable std::mutex lock;
    std::vector<Call> calls;
};

// Loading also queues the source with the tracker, so a CountedTracker has to exist beforehand for
// its calls to be recorded. A failed load is reported as a test failure and returns null.
std::shared_ptr<StemSource> load (const juce::File& folder)
{
    juce::String error;
    auto source = StemSource::loadResults (folder, error);
    EXPECT_NE (source, nullptr) << error;
    return source;
}

void waitUntilIdle()
{
    // A fatal assertion in a helper ends the helper and not the calling test, which goes on with
    // its own checks after a timeout.
    ASSERT_TRUE (DecayTracker::instance().waitUntilIdleForTesting (idleTimeoutMs));
}

juce::var readFile (const juce::File& folder)
{
    return juce::JSON::parse (folder.getChildFile (DecayTracker::fileName).loadFileAsString());
}

// Lists the names in the order they have in the file, which lets the tests check the place of each
// entry as well as its presence. Anything other than an object gives an empty list.
std::vector<juce::String> keysOf (const juce::var& object)
{
    std::vector<juce::String> keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.push_back (property.name.toString());
    return keys;
}

std::vector<bool> filledSlots (const StemSource& source)
{
    std::vector<bool> filled;
    // The index in the result is the part number, and a slot counts as filled once it holds a
    // track, whatever its values.
    for (int part = 0; part < StemSource::partCount; ++part)
        filled.push_back (source.decayTrack (part) != nullptr);
    return filled;
}

const std::vector<bool> vocalsBassOther { true, false, true, false, false, true };
} // namespace

TEST (DecayTracker, MeasuresOnceCachesInTheResultFolderAndMeasuresAgainOnlyWhatChanged)
{
    const testsupport::TemporaryFolder temporary;
    const auto folder = makeResult (temporary.path());
    const auto cacheFile = folder.getChildFile (DecayTracker::fileName);

    // First opening: every present part in part order, each slot filled as soon as its part is
    // done, one file at the end.
    std::vector<std::vector<bool>> slotsSeen;
    std::vector<bool> fileSeen;
    // The hook runs before the part is computed, so each record shows what the previous parts left
    // behind: the third one sees vocals and bass filled, and still no file.
    CountedTracker tracker ([&] (const StemSource& source, int, const std::atomic<bool>&) {
        slotsSeen.push_back (filledSlots (source));
        fileSeen.push_back (cacheFile.exists());
    });
    auto first = load (folder);
    waitUntilIdle();
    EXPECT_EQ (tracker.parts(), (std::vector<int> { 0, 2, 5 }));
    EXPECT_EQ (slotsSeen, (std::vector<std::vector<bool>> {
                              { false, false, false, false, false, false },
                              { true, false, false, false, false, false },
                              { true, false, true, false, false, false } }));
    EXPECT_EQ (fileSeen, (std::vector<bool> { false, false, false }));
    EXPECT_EQ (filledSlots (*first), vocalsBassOther);
    const auto bassTrack = first->decayTrack (2);
    ASSERT_NE (bassTrack, nullptr);
    EXPECT_EQ (bassTrack->t60.size(), 30u);
    EXPECT_GT (*std::max_element (bassTrack->t60.begin(), bassTrack->t60.end()), 0.0f) << "the room should have been found";

    auto cache = readFile (folder);
    EXPECT_EQ (keysOf (cache), (std::vector<juce::String> { "version", "vocals", "bass", "other" }));
    EXPECT_EQ (static_cast<int> (cache["version"]), 5);
    EXPECT_EQ (cache["bass"]["key"].toString(), DecayTracker::cacheKey (folder, 2));
    EXPECT_EQ (static_cast<double> (cache["bass"]["start"]), 0.05);
    EXPECT_EQ (static_cast<double> (cache["bass"]["hop"]), 0.1);
    ASSERT_EQ (cache["bass"]["t60"].size(), 30);
    // The file holds thousandths, so a value may differ from the computed one by half a
    // thousandth; the extra 1e-9 absorbs floating-point error.
    for (int i = 0; i < 30; ++i)
        EXPECT_NEAR (static_cast<double> (cache["bass"]["t60"][i]), bassTrack->t60[static_cast<std::size_t> (i)], 0.0005 + 1e-9) << i;

    // Opened again with unchanged files: nothing computed, tracks from the file, file untouched.
    const juce::Time longAgo (2001, 0, 1, 12, 0);
    // With a date far in the past, even a rewrite with identical text would show in the
    // modification time.
    ASSERT_TRUE (cacheFile.setLastModificationTime (longAgo));
    const auto text = cacheFile.loadFileAsString();
    tracker.clear();
    auto second = load (folder);
    waitUntilIdle();
    EXPECT_TRUE (tracker.parts().empty());
    EXPECT_EQ (filledSlots (*second), vocalsBassOther);
    ASSERT_NE (second->decayTrack (2), nullptr);
    EXPECT_EQ (second->decayTrack (2)->t60.size(), 30u);
    // The slot must equal the rounded value in the file exactly, without the tolerance used above,
    // because this track was read and not computed.
    EXPECT_EQ (second->decayTrack (2)->t60[10], static_cast<float> (static_cast<double> (cache["bass"]["t60"][10])));
    EXPECT_EQ (cacheFile.getLastModificationTime(), longAgo);
    EXPECT_EQ (cacheFile.loadFileAsString(), text);

    // The bass room file rewritten: only bass again; vocals and other keep their entries and places.
    const auto roomFile = folder.getChildFile ("room_bass.wav");
    // Only the modification time moves; the audio stays as it was. That is enough to change the
    // key of bass and make its entry stale.
    ASSERT_TRUE (roomFile.setLastModificationTime (roomFile.getLastModificationTime() + juce::RelativeTime::seconds (5)));
    tracker.clear();
    auto third = load (folder);
    waitUntilIdle();
    EXPECT_EQ (tracker.parts(), (std::vector<int> { 2 }));
    const auto updated = readFile (folder);
    EXPECT_EQ (keysOf (updated), (std::vector<juce::String> { "version", "vocals", "bass", "other" }));
    EXPECT_EQ (updated["bass"]["key"].toString(), DecayTracker::cacheKey (folder, 2));
    EXPECT_NE (updated["bass"]["key"].toString(), cache["bass"]["key"].toString());
    // Comparing the entries as text covers their key, start, hop and values at once.
    EXPECT_EQ (juce::JSON::toString (updated["vocals"]), juce::JSON::toString (cache["vocals"]));
    EXPECT_EQ (juce::JSON::toString (updated["other"]), juce::JSON::toString (cache["other"]));
}

TEST (DecayTracker, AFileThatIsNotOfTheCurrentVersionIsReplacedByThisPass)
{
    const testsupport::TemporaryFolder temporary;
    const auto folder = makeResult (temporary.path());
    // The vocals entries in the first two cases carry the valid key, so the version alone is the
    // reason to reject them.
    const auto vocalsKey = DecayTracker::cacheKey (folder, 0).toStdString();
    const std::pair<const char*, std::string> cases[] = {
        { "version 4", R"({"version": 4, "piano": {"key": "1:2:3", "start": 0.05, "hop": 0.1, "t60": [1.0]},
                          "vocals": {"key": ")" + vocalsKey + R"(", "start": 0.05, "hop": 0.1, "t60": [9.0]}})" },
        { "no version", R"({"vocals": {"key": ")" + vocalsKey + R"(", "start": 0.05, "hop": 0.1, "t60": [9.0]}})" },
        { "not JSON", R"({"version": 5, "vocals": )" },
        { "an array", "[5]" },
    };
    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (folder.getChildFile (DecayTracker::fileName).replaceWithText (text));
        // A new tracker per case, so the calls counted below belong to this case alone.
        const CountedTracker tracker;
        const auto source = load (folder);
        waitUntilIdle();
        EXPECT_EQ (tracker.parts(), (std::vector<int> { 0, 2, 5 }));
        // The piano entry of the first case must be gone: nothing is carried over from a file of
        // another version.
        EXPECT_EQ (keysOf (readFile (folder)), (std::vector<juce::String> { "version", "vocals", "bass", "other" }));
        // The planted entries hold the single value 9.0, while a measured track of this folder has
        // 30 values.
        EXPECT_NE (source->decayTrack (0)->t60.size(), 1u);
    }
}

TEST (DecayTracker, EntriesThatDoNotFitAreMeasuredAgainInTheirPlaces)
{
    const testsupport::TemporaryFolder temporary;
    const auto folder = makeResult (temporary.path());
    // vocals fits; bass is no object; other has a stale key and comes before bass; drums has no files.
    const auto text = R"({"version": 5, "other": {"key": "1:1:1", "start": 0.05, "hop": 0.1, "t60": [7.0]},
                          "vocals": {"key": ")" + DecayTracker::cacheKey (folder, 0).toStdString()
                      + R"(", "start": 0.25, "hop": 0.5, "t60": [1.5, 0.25]}, "bass": 3, "drums": {"key": "0:0:0"}})";
    ASSERT_TRUE (folder.getChildFile (DecayTracker::fileName).replaceWithText (text));
    const CountedTracker tracker;
    const auto source = load (folder);
    waitUntilIdle();
    // Measuring follows part order, bass before other, although the file lists other first.
    EXPECT_EQ (tracker.parts(), (std::vector<int> { 2, 5 }));
    ASSERT_NE (source->decayTrack (0), nullptr);
    // Start and hop differ from the 0.05 and 0.1 of a measured track, so these values can only
    // have come from the file.
    EXPECT_EQ (source->decayTrack (0)->start, 0.25);
    EXPECT_EQ (source->decayTrack (0)->hop, 0.5);
    EXPECT_EQ (source->decayTrack (0)->t60, (std::vector<float> { 1.5f, 0.25f }));
    EXPECT_EQ (source->decayTrack (1), nullptr);
    const auto cache = readFile (folder);
    // Replaced entries keep their positions, and drums stays untouched although the folder has no
    // files for it.
    EXPECT_EQ (keysOf (cache), (std::vector<juce::String> { "version", "other", "vocals", "bass", "drums" }));
    EXPECT_EQ (cache["other"]["key"].toString(), DecayTracker::cacheKey (folder, 5));
    EXPECT_EQ (cache["bass"]["key"].toString(), DecayTracker::cacheKey (folder, 2));
    EXPECT_EQ (cache["drums"]["key"].toString(), "0:0:0");
}

TEST (DecayTracker, OnlyEntriesInTheFormTheTrackerWritesAreTaken)
{
    const testsupport::TemporaryFolder temporary;
    const auto folder = makeResult (temporary.path());
    const auto vocalsKey = DecayTracker::cacheKey (folder, 0).toStdString();
    // 24000 / 800 = 30, the largest number of values an entry for this part may have.
    const auto blocks = frames / (rate / 10);
    const auto valuesOf = [] (std::int64_t count) {
        std::string text;
        // Joins the values with commas: a count of 3 gives "0.5, 0.5, 0.5".
        for (std::int64_t i = 0; i < count; ++i)
            text += (i > 0 ? ", " : "") + std::string ("0.5");
        return text;
    };
    // The fields are raw JSON text pasted into the file, so a case can also hold wrong types or
    // text that does not parse.
    struct Case { const char* name; std::string start, hop, values; bool taken; };
    // The number cases fail at different limits: 1e999 overflows a double, while 1e300 fits a
    // double but not a float, whose largest value is about 3.4e38. A short list is accepted, but
    // 31 values for 30 blocks are not.
    const Case cases[] = {
        { "as written", "0.05", "0.1", valuesOf (blocks), true },
        { "fewer values than blocks", "0.05", "0.1", "0.5, 0.25", true },
        { "a hop of 0", "0.05", "0", "0.5", false },
        { "a negative hop", "0.05", "-0.1", "0.5", false },
        { "a hop that is text", "0.05", "\"0.1\"", "0.5", false },
        { "no start", "null", "0.1", "0.5", false },
        { "a negative start", "-1", "0.1", "0.5", false },
        { "an infinite value", "0.05", "0.1", "0.5, 1e999", false },
        { "a value beyond the float range", "0.05", "0.1", "0.5, 1e300", false },
        { "a value that is text", "0.05", "0.1", "0.5, \"long\"", false },
        { "an exponent too long for the JSON reader", "0.05", "0.1", "0.5, 1e99999999999", false },
        { "a start past 64 bits", "99999999999999999999", "0.1", "0.5", false },
        { "a '-' before no digit at the end of the file", "0.05", "0.1", "0.5, -", false },
        { "one value more than the part has blocks", "0.05", "0.1", valuesOf (blocks + 1), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = R"({"version": 5, "vocals": {"key": ")" + vocalsKey + R"(", "start": )" + c.start + R"(, "hop": )" + c.hop
                        + R"(, "t60": [)" + c.values + "]}}";
        ASSERT_TRUE (folder.getChildFile (DecayTracker::fileName).replaceWithText (text));
        // Measured tracks start with 7.0 and the usable entries with 0.5, so the first value shows
        // where a track came from.
        const CountedTracker tracker ({}, [] (const StemSource&, int) { return rvb::DecayTrack { 0.05, 0.1, { 7.0f } }; });
        const auto source = load (folder);
        waitUntilIdle();
        const auto measured = tracker.partsOf (*source);
        // Bass and other have no entries and are measured in each case, so only calls for part 0
        // count here.
        EXPECT_EQ (std::count (measured.begin(), measured.end(), 0), c.taken ? 0 : 1);
        ASSERT_NE (source->decayTrack (0), nullptr);
        EXPECT_EQ (source->decayTrack (0)->t60.front(), c.taken ? 0.5f : 7.0f);
        for (const auto value : source->decayTrack (0)->t60)
            EXPECT_TRUE (std::isfinite (value));
    }
}

TEST (DecayTracker, WritesThousandthsOnOneLineWithTheVersionFirst)
{
    const testsupport::TemporaryFolder temporary;
    ResultFolder result ((std::filesystem::path (temporary.path()) / "result").string());
    result.source (rate, 4000).part ("vocals", rate, 4000); // five blocks
    const juce::File folder (result.path());
    const CountedTracker tracker ({}, [] (const StemSource&, int) {
        // The values cover rounding up (0.8126 to 0.813), down (2.0004 to 2.0) and exact ties:
        // 0.0625 becomes 0.063 and -0.0625 becomes -0.063, so ties go away from zero.
        return rvb::DecayTrack { 0.05, 0.1, { 0.8126f, 2.0004f, 0.0f, 0.0625f, -0.0625f } };
    });
    const auto first = load (folder);
    waitUntilIdle();
    const auto key = DecayTracker::cacheKey (folder, 0);
    // The whole text is compared, so spacing, the order of the fields, "2.0" for a whole number
    // and the absence of a final line break are all part of the format.
    EXPECT_EQ (folder.getChildFile (DecayTracker::fileName).loadFileAsString(),
               R"({"version": 5, "vocals": {"key": ")" + key + R"(", "start": 0.05, "hop": 0.1, "t60": [0.813, 2.0, 0.0, 0.063, -0.063]}})");
    EXPECT_EQ (first->decayTrack (0)->t60[0], 0.8126f) << "the slot holds the track as computed";

    const auto second = load (folder);
    waitUntilIdle();
    ASSERT_NE (second->decayTrack (0), nullptr);
    // The second opening gets the rounded values, since it reads the file; the first source keeps
    // the unrounded ones.
    EXPECT_EQ (second->decayTrack (0)->t60, (std::vector<float> { 0.813f, 2.0f, 0.0f, 0.063f, -0.063f }));
    EXPECT_EQ (tracker.parts().size(), 1u);
}

TEST (DecayTracker, ASourceQueuedTwiceIsMeasuredOnceAndAReleasedOneIsDropped)
{
    const testsupport::TemporaryFolder temporary;
    const std::filesystem::path root = temporary.path();
    std::promise<void> gate;
    const auto opened = gate.get_future().share();
    bool firstCall = true;
    // The first computation waits until every source is queued.
    const CountedTracker tracker ([&, opened] (const StemSource&, int, const std::atomic<bool>&) {
        // Only the first computation waits. The flag needs no lock because the tracker's thread
        // alone touches it once the hook is set.
        if (std::exchange (firstCall, false))
            opened.wait();
    });

    const auto a = load (makeResult (root, "a"));
    auto b = load (makeResult (root, "b"));
    const auto c = load (makeResult (root, "c"));
    // Adds the source again while its first measurement is held at the gate or has yet to begin.
    DecayTracker::instance().add (a);
    // Drops the test's reference before b has had its turn; being queued must not keep a source
    // alive.
    b.reset();
    gate.set_value();
    waitUntilIdle();

    EXPECT_EQ (tracker.partsOf (*a), (std::vector<int> { 0, 2, 5 }));
    EXPECT_EQ (tracker.partsOf (*c), (std::vector<int> { 0, 2, 5 }));
    // Three parts each for a and c. A total is needed because b no longer exists to be asked about
    // by address.
    EXPECT_EQ (tracker.parts().size(), 6u) << "b was measured, or a twice";
    EXPECT_FALSE (juce::File ((root / "b").string()).getChildFile (DecayTracker::fileName).exists());
}

TEST (DecayTracker, DestroyingItDuringAPartEndsTheComputationAndWritesNothing)
{
    const testsupport::TemporaryFolder temporary;
    const auto folder = makeResult (temporary.path());
    std::promise<void> entered;
    std::atomic<bool> cancelSeen { false };
    // Bass waits for the cancel flag, as a long computation that looks at it between frames would.
    const CountedTracker tracker ([&] (const StemSource&, int part, const std::atomic<bool>& cancel) {
        // Vocals passes straight through to the real computation, so one part is complete when the
        // tracker is destroyed.
        if (part != 2)
            return;
        entered.set_value();
        // Gives up after 2000 waits of 5 ms, about ten seconds, so a flag that never comes fails
        // the test instead of hanging it.
        for (int i = 0; i < 2000 && ! cancel.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        cancelSeen = cancel.load();
    });
    const auto source = load (folder);
    entered.get_future().wait();

    const auto started = std::chrono::steady_clock::now();
    DecayTracker::releaseInstance();
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
    // Staying under the timeout shows that the thread ended by itself and was not given up on.
    EXPECT_LT (stopMs, DecayTracker::stopTimeoutMs);
    EXPECT_TRUE (cancelSeen);
    EXPECT_EQ (tracker.parts(), (std::vector<int> { 0, 2 }));
    // The finished vocals track stays in its slot, but the interrupted bass leaves none and other
    // is never started.
    EXPECT_EQ (filledSlots (*source), (std::vector<bool> { true, false, false, false, false, false }));
    EXPECT_FALSE (folder.getChildFile (DecayTracker::fileName).exists());
}

TEST (DecayTracker, ResultsAreQueuedButCombinedSourcesAreNot)
{
    const testsupport::TemporaryFolder temporary;
    const CountedTracker tracker;
    // Later counts are compared with this one, so the test does not depend on where the counter
    // starts.
    const auto adds = DecayTracker::instance().addsForTesting();
    const auto piece = load (makeResult (temporary.path()));
    EXPECT_EQ (DecayTracker::instance().addsForTesting(), adds + 1);

    std::vector<StemSource::Stretch> pieces = { { piece, 0, 0, frames } };
    juce::String error;
    const auto clip = StemSource::mapClip ({}, std::move (pieces), error);
    ASSERT_NE (clip, nullptr) << error;
    EXPECT_EQ (DecayTracker::instance().addsForTesting(), adds + 1);
    waitUntilIdle();

    // A combined source is read across its stretches: one stretch over all of a result measures
    // as that result.
    const std::atomic<bool> noCancel { false };
    // Both computations run directly on the test's thread, after the tracker is idle, and the flag
    // stays false so that they run to the end.
    const auto direct = DecayTracker::computeTrack (*piece, 2, noCancel);
    const auto joined = DecayTracker::computeTrack (*clip, 2, noCancel);
    EXPECT_EQ (joined.t60, direct.t60);
    // The slot holds the track as computed, before any rounding for the file, so exact equality
    // can be expected.
    EXPECT_EQ (joined.t60, piece->decayTrack (2)->t60);
}

namespace
{
// Must match the name the tracker gives its thread, since the test finds the thread by it.
constexpr const char* trackerThread = "Sonavel room decay";
} // namespace

TEST (DecayTracker, AMeasurementThatIgnoresTheCancelFlagIsLeftToFinishOnItsOwn)
{
    const testsupport::TemporaryFolder temporary;
    const auto folder = makeResult (temporary.path());
    std::promise<void> entered, let;
    // The hook takes a copy of this shared future, so it can wait without owning the promise.
    const auto letGo = let.get_future().share();
    // Vocals ignores the flag until the test lets it go, as a computation stuck in a long read would.
    const CountedTracker tracker ([&, letGo] (const StemSource&, int part, const std::atomic<bool>&) {
        if (part != 0)
            return;
        entered.set_value();
        letGo.wait();
    });
    const auto source = load (folder);
    entered.get_future().wait();

    // Earlier tests may have logged the same record, so only the increase is checked.
    const int leftBefore = testsupport::logLinesWithCode (rev::OwnedJob::leftRunningRecord);
    DecayTracker::releaseInstance(); // waits stopTimeoutMs, then leaves the thread running
    EXPECT_EQ (testsupport::logLinesWithCode (rev::OwnedJob::leftRunningRecord), leftBefore + 1);
    EXPECT_EQ (testsupport::threadsNamed (trackerThread), 1);

    let.set_value();
    // Waiting for the thread to end also protects the test itself: the computation still uses the
    // tracker object and the local promises, which go away with this scope.
    EXPECT_TRUE (testsupport::waitForThreadsNamed (trackerThread, 0, 20000)) << "it ends once the part returns";
    // The cancel flag is heeded once vocals returns, so bass and other are never begun.
    EXPECT_EQ (tracker.parts(), (std::vector<int> { 0 }));
    EXPECT_FALSE (folder.getChildFile (DecayTracker::fileName).exists()) << "a cancelled pass writes nothing";
}

TEST (DecayTracker, ASourceWhoseMeasurementThrowsIsLoggedAndTheNextIsMeasured)
{
    const testsupport::TemporaryFolder temporary;
    const std::filesystem::path root = temporary.path();
    std::atomic<bool> thrown { false };
    const CountedTracker tracker ({}, [&] (const StemSource&, int) -> rvb::DecayTrack {
        // The exchange lets exactly one call throw, which is the first part of the first source.
        if (! thrown.exchange (true))
            throw 42; // not a std::exception: it reaches the thread's own guard
        return rvb::DecayTrack { 0.05, 0.1, { 1.0f } };
    });
    const int failuresBefore = testsupport::logLinesWithCode (DecayTracker::failedRecord);
    const auto first = load (makeResult (root, "first"));
    const auto second = load (makeResult (root, "second"));
    waitUntilIdle();
    EXPECT_EQ (testsupport::logLinesWithCode (DecayTracker::failedRecord), failuresBefore + 1);
    // The exception ends the whole pass for this source, so bass and other stay empty as well as
    // vocals.
    EXPECT_EQ (filledSlots (*first), (std::vector<bool> (6, false)));
    // A full set here shows that the thread survived the exception and went on with the queue.
    EXPECT_EQ (filledSlots (*second), vocalsBassOther);
}
