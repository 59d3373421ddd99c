/*
 * Follows a selection through the whole pipeline and checks each result: the piece cut from the
 * cached audio, the fake engine's analysis, the merged list of stretches, and the stem and mask
 * that playback reads. The identity analysis hands the input back as the dry vocals, so expected
 * samples can be taken straight from the generated noise. Further tests cover what surrounds that
 * path: default rooms and host notifications on a first pass, locks on cache folders, late results
 * and failures. Much is checked through the diagnostic records, which the fixture limits to the
 * current test.
 */
#include "tests/ara/StretchFixture.h"

#include "analysis/AnalysisJob.h"
#include "analysis/CacheFolderLocks.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/RegionSequence.h"
#include "scene/RoomChoice.h"
#include "telemetry/ErrorCode.h"
#include "tests/support/MessagePump.h"

#include <cmath>

namespace
{

using namespace testsupport;
using State = rev::SonavelAudioSource::State;
using Stretch = rev::SonavelAudioSource::Stretch;

/** The clip's frames [from, to) of one channel. */
std::vector<float> framesOf (const Audio& audio, int channel, std::int64_t from, std::int64_t to)
{
    // Both bounds must lie within the clip, as nothing is clamped here.
    const auto& samples = audio[(std::size_t) channel];
    return { samples.begin() + from, samples.begin() + to };
}

/** An owner that shows the regions it is given and notes every room it is handed. */
struct TestOwner : rev::AraOwner
{
    struct Room
    {
        int part;
        juce::String id;
        float mix;
    };

    rev::SourceScene& currentScene() override { return scene; }
    std::vector<rev::ara::PlaybackRegion*> editorRendererRegions() override { return shown; }
    std::vector<rev::ara::AudioSource*> editorRendererSources() override { return {}; }
    void setPartRoomFromHost (int part, const juce::String& id, float mix) override { rooms.push_back ({ part, id, mix }); }

    rev::SourceScene scene;
    std::vector<rev::ara::PlaybackRegion*> shown;
    // Kept in call order, so the size tells how often a room was handed over.
    std::vector<Room> rooms;
};

struct StretchProcessing : StretchFixture {};

TEST_F (StretchProcessing, WholeRoadPlaysProcessedPartsInsideAndPlainAudioOutside)
{
    constexpr double rate = 44100.0;
    const auto audio = noise (2, (std::int64_t) (8 * rate), 11);
    auto& source = clip (audio, "Take");
    auto& region = *modificationOf (source).getPlaybackRegions().front();

    // Nothing read yet: the selection reads the host's audio first, then prepares and analyses.
    processToEnd (source, { { 2.0, 4.0 } });
    EXPECT_EQ (source.state.load(), State::Ready);
    EXPECT_TRUE (source.errorText.isEmpty()) << source.errorText;
    ASSERT_EQ (source.stretches.size(), 1u);
    const auto& stretch = source.stretches.front();
    // The range in the clip's samples: 2 s * 44100 = 88200 and 4 s * 44100 = 176400.
    EXPECT_EQ (stretch.start, 88200);
    EXPECT_EQ (stretch.end, 176400);
    EXPECT_EQ (stretch.origin, 0) << "the context before 2 s reaches the clip's start";
    EXPECT_NE (juce::File (stretch.folder), source.cacheFolder);
    EXPECT_EQ (source.doneCount, 1);
    EXPECT_TRUE (source.jobFolder.isEmpty());
    EXPECT_EQ (source.analysisJob, nullptr);

    const auto cut = readWavFile (juce::File (stretch.folder).getChildFile ("source.wav"));
    ASSERT_EQ (cut.size(), 2u);
    // The cut runs from 0 to 6 s, two seconds either side of the range, and 6 * 44100 = 264600.
    EXPECT_EQ (cut[0], framesOf (audio, 0, 0, 264600));
    EXPECT_EQ (cut[1], framesOf (audio, 1, 0, 264600));

    const auto stem = source.stemSlot.current();
    ASSERT_NE (stem, nullptr);
    EXPECT_TRUE (stem->processed);
    EXPECT_EQ (stem->length, audio[0].size());
    std::vector<float> left (4410), right (4410);
    // Sample 110250 is at 2.5 s, inside the processed range, where the dry part must equal the
    // clip.
    stem->readPart (0, rev::StemSource::Part::dry, 110250, 4410, left.data(), right.data());
    EXPECT_EQ (left, framesOf (audio, 0, 110250, 114660)) << "the vocals inside the processed range";
    EXPECT_EQ (right, framesOf (audio, 1, 110250, 114660));
    stem->readPart (0, rev::StemSource::Part::room, 110250, 4410, left.data(), right.data());
    EXPECT_EQ (left, std::vector<float> (4410, 0.0f));
    // Sample 300000 is at about 6.8 s, past the range and past the context cut for it.
    stem->readMix (300000, 4410, left.data(), right.data());
    EXPECT_EQ (left, framesOf (audio, 0, 300000, 304410)) << "the plain audio outside it";

    const auto mask = source.maskSlot.current();
    ASSERT_NE (mask, nullptr);
    ASSERT_EQ (mask->ranges.size(), 1u);
    EXPECT_DOUBLE_EQ (mask->ranges[0].start, 2.0);
    EXPECT_DOUBLE_EQ (mask->ranges[0].end, 4.0);
    struct GainCase
    {
        double seconds;
        float gain;
    };
    // The fades lie outside the range: gain is full at both edges, half 6 ms beyond them, and zero
    // 13 ms after the end.
    const GainCase gains[] = { { 1.0, 0.0f }, { 1.994, 0.5f }, { 2.0, 1.0f }, { 3.0, 1.0f }, { 4.0, 1.0f },
                               { 4.006, 0.5f }, { 4.013, 0.0f }, { 6.0, 0.0f } };
    for (const auto& c : gains)
    {
        // Starts at a value no gain has, so an output that was never written fails the check.
        float gain = -1.0f;
        rev::ScopeMask::gainAt (mask->ranges.data(), mask->ranges.data() + mask->ranges.size(), &gain, 1, c.seconds, 0.0, 8.0);
        EXPECT_NEAR (gain, c.gain, 1e-4) << c.seconds << " s";
    }

    const auto rebuilt = records (rev::SonavelDocumentController::sourceRebuiltRecord);
    ASSERT_FALSE (rebuilt.empty());
    // Rebuilding may be logged more than once on the way, so the last record is the one compared.
    EXPECT_EQ (rebuilt.back(), std::to_string (source.number) + " 1 8 44100 1 1");
    EXPECT_EQ (records (rev::SonavelDocumentController::stretchRecord), std::vector<std::string> { "2 4 0" });
    EXPECT_EQ (records (rev::SonavelDocumentController::queueFinishedRecord),
               std::vector<std::string> { std::to_string (source.number) + " 1" });

    // The first pass gives the clip's scene its default rooms and tells the host about the samples.
    EXPECT_EQ (modificationOf (source).scene.roomId (0), rev::partRoomDefaults (0).room);
    ASSERT_EQ (host.notifications().size(), 1u);
    EXPECT_EQ (host.notifications()[0].region, &region);
    EXPECT_EQ (host.notifications()[0].scopes, rev::ara::ContentUpdateScopes::samplesOnly());
}

TEST_F (StretchProcessing, CutsEachRangeWithTwoSecondsOfContextInsideTheClip)
{
    struct Case
    {
        const char* name;
        double rate;
        double clipSeconds;
        rev::TimeRange range;
        std::int64_t readStart;
        std::int64_t readEnd;
    };
    // 10 to 20 s is read as 8 to 22 s, samples 352800 to 970200. 1 to 5 s would begin at -1 s and
    // is cut to 0. 18 to 22 s would end at 24 s and stops at the clip's 23 s, sample 1014300.
    const Case cases[] = {
        { "inside", 44100.0, 23.0, { 10.0, 20.0 }, 352800, 970200 },
        { "near the start", 44100.0, 23.0, { 1.0, 5.0 }, 0, 308700 },
        { "near the end", 44100.0, 23.0, { 18.0, 22.0 }, 705600, 1014300 },
        // 2 × 44100.25 = 88200.5 rounds away from zero; the range starts at floor (441002.5).
        { "fractional rate", 44100.25, 23.0, { 10.0, 20.0 }, 441002 - 88201, 882005 + 88201 },
    };
    int number = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rounded up so the clip isn't shorter than stated: 23 * 44100.25 = 1014305.75 gives
        // 1014306 frames. The seed changes with each case, so the clips differ.
        const auto audio = noise (2, (std::int64_t) std::ceil (c.clipSeconds * c.rate), 20 + (std::uint32_t) number);
        auto& source = clip (audio, "Cut" + juce::String (++number), c.rate);
        processToEnd (source, { c.range });
        ASSERT_EQ (source.stretches.size(), 1u) << source.errorText;
        // The origin is where the cut begins, context included, not where the range begins.
        EXPECT_EQ (source.stretches[0].origin, c.readStart);
        const auto cut = readWavFile (juce::File (source.stretches[0].folder).getChildFile ("source.wav"));
        ASSERT_EQ (cut.size(), 2u);
        EXPECT_EQ (cut[1], framesOf (audio, 1, c.readStart, c.readEnd));
    }
}

TEST_F (StretchProcessing, NewerStretchesTakeOverWhatTheyOverlap)
{
    // Takes start, end and origin in that order, while Stretch itself holds the origin before the
    // start.
    const auto stretch = [] (const char* folder, std::int64_t start, std::int64_t end, std::int64_t origin) {
        return Stretch { folder, nullptr, origin, start, end };
    };
    struct Case
    {
        const char* name;
        std::vector<Stretch> old;
        Stretch added;
        std::vector<std::tuple<juce::String, std::int64_t, std::int64_t>> expected;  // folder, start, end
    };
    // A new { 4, 6 } splits { 0, 10 } into { 0, 4 } and { 6, 10 }, both still from the old folder.
    // A new { 1, 5 } removes { 2, 4 } altogether. Ranges are half-open, so { 0, 4 } and { 4, 6 }
    // only touch and both stay whole. The results are in order of start.
    const Case cases[] = {
        { "inside an old one", { stretch ("old", 0, 10, 0) }, stretch ("new", 4, 6, 2),
          { { "old", 0, 4 }, { "new", 4, 6 }, { "old", 6, 10 } } },
        { "covering an old one", { stretch ("a", 2, 4, 0), stretch ("b", 6, 8, 4) }, stretch ("new", 1, 5, 0),
          { { "new", 1, 5 }, { "b", 6, 8 } } },
        { "touching", { stretch ("a", 0, 4, 0) }, stretch ("new", 4, 6, 2), { { "a", 0, 4 }, { "new", 4, 6 } } },
        { "into an empty list", {}, stretch ("new", 3, 5, 1), { { "new", 3, 5 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto list = c.old;
        rev::mergeStretch (list, c.added);
        ASSERT_EQ (list.size(), c.expected.size());
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ (list[i].folder, std::get<0> (c.expected[i]));
            EXPECT_EQ (list[i].start, std::get<1> (c.expected[i]));
            EXPECT_EQ (list[i].end, std::get<2> (c.expected[i]));
        }
    }
    // An origin other than 0, so that the right-hand piece would give itself away if it got a new
    // one.
    auto split = std::vector<Stretch> { stretch ("old", 0, 10, 7) };
    rev::mergeStretch (split, stretch ("new", 4, 6, 2));
    EXPECT_EQ (split[2].origin, 7) << "a piece keeps its folder's origin";
}

// A clip's folders lie directly in the cache root, where any copy's "Clear all" looks: the source
// holds them for as long as it uses them.
TEST_F (StretchProcessing, TheFoldersAClipUsesAreHeldAgainstEveryCopysClearUntilItLetsGo)
{
    auto& source = clip (noise (2, 220500, 51), "Held");
    processToEnd (source, { { 1.0, 3.0 } });
    ASSERT_EQ (source.stretches.size(), 1u);
    // Copied now, because the reset below empties the list of stretches that holds the path.
    const juce::File stretchFolder (source.stretches[0].folder);
    for (const auto& folder : { source.cacheFolder, stretchFolder })
        EXPECT_TRUE (rev::CacheFolderLocks::isInUse (folder)) << folder.getFullPathName();

    // Drops the stretches but keeps the cached clip, so one hold is released and the other stays.
    controller.resetSource (&source);
    EXPECT_FALSE (rev::CacheFolderLocks::isInUse (stretchFolder)) << "its results are let go";
    EXPECT_TRUE (rev::CacheFolderLocks::isInUse (source.cacheFolder)) << "its audio still plays";
}

TEST_F (StretchProcessing, OtherOptionsRedoEverythingProcessedBefore)
{
    const auto audio = noise (2, 441000, 31);
    auto& source = clip (audio, "Twice");
    processToEnd (source, { { 0.0, 10.0 } });
    ASSERT_EQ (source.stretches.size(), 1u);
    // Strength 1 instead of the default 2.
    processToEnd (source, { { 4.0, 6.0 } }, rev::ProcessOptions { false, 0, 63, 1 });
    // Other options redo everything processed before together with the selection.
    ASSERT_EQ (source.stretches.size(), 1u);
    EXPECT_EQ (source.stretches[0].start, 0);
    // The redone 0 to 10 s and the selected 4 to 6 s join into one range, so a single stretch over
    // the whole clip comes back.
    EXPECT_EQ (source.stretches[0].end, 441000);
}

TEST_F (StretchProcessing, AResultForAnotherFolderChangesNothing)
{
    useEngine (FakeEngine::identity (1));
    auto& source = clip (noise (2, 220500, 41), "Stale");
    ASSERT_TRUE (readToEnd (source));
    ASSERT_EQ (controller.processSelection (&source, {}, { { 1.0, 3.0 } }, false), juce::String());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return source.analysisJob != nullptr; }, 20000));
    // Changed while the analysis runs, so its result arrives for a folder the source no longer
    // waits for.
    source.jobFolder = "a folder of a later request";
    // The thread's end isn't yet the delivery of its result; the pumping after this gives the
    // posted result time to arrive.
    const auto finished = pumpMessagesUntil ([&] { return ! source.analysisJob->isThreadRunning(); }, 20000);
    ASSERT_TRUE (finished);
    deliverFor (200);
    EXPECT_TRUE (source.stretches.empty());
    // The ignored result doesn't finish the request either, so the source goes on waiting for the
    // folder set above.
    EXPECT_EQ (source.state.load(), State::Processing);
    EXPECT_TRUE (records (rev::SonavelDocumentController::queueFinishedRecord).empty());
}

TEST_F (StretchProcessing, OnlyTheFirstPassAppliesDefaultRoomsAndNotifiesTheHost)
{
    TestOwner owner;
    auto& source = clip (noise (2, 441000, 51), "Rooms");
    auto& modification = modificationOf (source);
    auto* region = modification.getPlaybackRegions().front().get();
    // The owner shows a region of this clip, which makes it one of those that get the clip's
    // default rooms.
    owner.shown = { region };
    controller.addOwner (owner);
    EXPECT_EQ (controller.ownerCount(), 1);

    processToEnd (source, { { 1.0, 3.0 } });
    ASSERT_EQ (owner.rooms.size(), 6u) << "one room per part, the owner handled once";
    for (int part = 0; part < 6; ++part)
    {
        EXPECT_EQ (owner.rooms[(std::size_t) part].part, part);
        EXPECT_EQ (owner.rooms[(std::size_t) part].id, rev::partRoomDefaults (part).room);
        EXPECT_EQ (owner.rooms[(std::size_t) part].mix, rev::partRoomDefaults (part).mix);
        EXPECT_EQ (modification.scene.roomId (part), rev::partRoomDefaults (part).room);
        EXPECT_EQ (modification.scene.values[(std::size_t) part][rev::PartRow::mix].load(), rev::partRoomDefaults (part).mix);
    }
    const auto first = records (rev::SonavelDocumentController::defaultRoomRecord);
    // Six parts for the owner and six for the modification.
    ASSERT_EQ (first.size(), 12u) << "owners and modifications; tracks only with host shape 1";
    const auto vocalCode = rev::SonavelDocumentController::roomCode (rev::partRoomDefaults (0).room);
    EXPECT_EQ (first[0], std::to_string (source.number) + " 0 0 " + std::to_string (vocalCode) + " 11");
    // The second field tells who got the room: 0 an owner, 1 a track, 2 a modification. The six
    // owner records come first, so index 6 is the modification's part 0.
    EXPECT_EQ (first[6], std::to_string (source.number) + " 2 0 " + std::to_string (vocalCode) + " 11");
    EXPECT_EQ (host.notifications().size(), 1u);

    // Stands for a room picked after the first pass, which a later pass must leave alone.
    modification.scene.setRoomId (0, "Rooms/Mine");
    processToEnd (source, { { 5.0, 7.0 } });
    EXPECT_EQ (source.stretches.size(), 2u);
    EXPECT_EQ (owner.rooms.size(), 6u);
    EXPECT_EQ (modification.scene.roomId (0), "Rooms/Mine");
    EXPECT_EQ (host.notifications().size(), 1u);
    EXPECT_EQ (records (rev::SonavelDocumentController::defaultRoomRecord).size(), 12u);
    // The last field is 0 here, while the record of a first pass ends in 1.
    EXPECT_EQ (records (rev::SonavelDocumentController::queueFinishedRecord).back(), std::to_string (source.number) + " 0");

    // The owner is a local, so it has to leave the controller's list before the test returns.
    controller.removeOwner (owner);
    EXPECT_EQ (controller.ownerCount(), 0);
}

TEST_F (StretchProcessing, WithTrackRenderersTwoRegionsOfOneTrackSetItsSceneOnce)
{
    // Shape 1 brings the track scenes into play, which the test above went without.
    controller.hostShape = 1;
    const auto audio = noise (2, 441000, 61);
    rev::ara::AudioSource* made = nullptr;
    rev::ara::RegionSequence* track = nullptr;
    host.edit ([&] {
        made = &host.addSource (audio, 44100.0, juce::String ("Split"), "source-split");
        auto& modification = host.addModification (*made, "mod-split");
        track = &host.addTrack ("Lead", 0);
        host.addRegion (modification, *track, 0.0, 4.0, 0.0);
        // A second region of the same modification on the same track, playing 5 to 9 s of the clip
        // from 10 s on. The clip helper makes just one region, so the document is built by hand
        // here.
        host.addRegion (modification, *track, 5.0, 4.0, 10.0);
    });
    host.grantAccess (*made);
    auto& source = dynamic_cast<rev::SonavelAudioSource&> (*made);
    const auto changesBefore = controller.sceneFor (*track)->changeCount.load();
    // Another room is put in first, so the check below can tell that the default was really
    // written over it.
    controller.sceneFor (*track)->setRoomId (1, "Rooms/Other");

    processToEnd (source, { { 1.0, 3.0 } });
    const auto all = records (rev::SonavelDocumentController::defaultRoomRecord);
    const auto trackRecords = std::count_if (all.begin(), all.end(), [&] (const std::string& line) {
        return line.rfind (std::to_string (source.number) + " 1 ", 0) == 0;
    });
    // One record per part; setting the scene once for each region would give 12.
    EXPECT_EQ (trackRecords, 6);
    EXPECT_EQ (controller.sceneFor (*track)->roomId (1), rev::partRoomDefaults (1).room);
    EXPECT_GT (controller.sceneFor (*track)->changeCount.load(), changesBefore);
    EXPECT_EQ (host.notifications().size(), 2u) << "each region of the clip";
}

TEST_F (StretchProcessing, RoomCodesNeverLogAPath)
{
    struct Case
    {
        const char* id;
        std::uint32_t code;
    };
    // No room gives 0, and a "file:" id gives 1 whatever path follows, so the path can't be told
    // from the log. Other ids are logged as a hash of their text.
    const Case cases[] = {
        { "", 0u },
        { "file:/home/someone/My Rooms/hall.wav", 1u },
        { "a", 0xE40C292Cu },  // FNV-1a of one byte
        { "Plates/Vocal Plate", rev::AnalysisJob::textHash ("Plates/Vocal Plate") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rev::SonavelDocumentController::roomCode (c.id), c.code) << c.id;
    // A hashed id has to stay clear of 0 and 1, which have meanings of their own.
    EXPECT_GE (rev::SonavelDocumentController::roomCode ("Plates/Vocal Plate"), 2u);
}

TEST_F (StretchProcessing, FailuresDropTheQueueAndKeepFinishedStretches)
{
    struct Case
    {
        const char* name;
        juce::String engineBody;
        int stage;
        int code;
    };
    // In the first case the program exits with an error, which is stage 2. In the second it
    // reports that it is done but leaves a meta.json without content, so loading fails, which is
    // stage 3.
    const Case cases[] = {
        { "the engine fails", "exit 3\n", 2, 104 },
        { "the results don't load", "echo '{}' > \"$out/meta.json\"\necho '{\"event\": \"done\"}'\n", 3, 107 },
    };
    int number = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The case before leaves a failing engine behind, so the working one is put back for the
        // first stretch.
        useEngine (FakeEngine::identity());
        auto& source = clip (noise (2, 441000, 70 + (std::uint32_t) number), "Fail" + juce::String (++number));
        processToEnd (source, { { 1.0, 2.0 } });
        ASSERT_EQ (source.stretches.size(), 1u);

        useEngine (c.engineBody);
        // Two ranges are queued. The first fails, and the second must be dropped rather than
        // tried. The request itself still returns the empty text, as the failure shows up later in
        // the source's state.
        processToEnd (source, { { 4.0, 5.0 }, { 7.0, 8.0 } });
        EXPECT_EQ (source.state.load(), State::Failed);
        EXPECT_TRUE (source.pending.empty());
        EXPECT_EQ (rev::errorCodeOf (source.errorText), c.code) << source.errorText;
        // The stretch from before the failure is still there and, with the stem below, can still
        // be played.
        EXPECT_EQ (source.stretches.size(), 1u);
        EXPECT_NE (source.stemSlot.current(), nullptr);
        EXPECT_EQ (records (rev::SonavelDocumentController::failureRecord).back(),
                   std::to_string (source.number) + " " + std::to_string (c.stage) + " " + std::to_string (c.code));
    }
}

TEST_F (StretchProcessing, APreparationWithoutItsInputFails)
{
    auto& source = clip (noise (2, 441000, 81), "Gone");
    ASSERT_TRUE (readToEnd (source));
    // The read has finished, so the source looks ready, but the preparation will find no audio to
    // copy from.
    ASSERT_TRUE (cacheFile (source).deleteFile());
    source.state = State::Ready;
    source.pending = { { 44100, 88200 } };
    // Queued and started by hand, past processSelection, so that the preparation itself meets the
    // absent file.
    controller.runNext (source);
    ASSERT_TRUE (waitUntilSettled (source));
    EXPECT_EQ (source.state.load(), State::Failed);
    EXPECT_EQ (source.errorText, "Sonavel couldn't prepare this stretch of the clip. (error 301)");
    // Stage 1 is the preparation, ahead of the engine (2) and the loading of its results (3).
    EXPECT_EQ (records (rev::SonavelDocumentController::failureRecord).back(), std::to_string (source.number) + " 1 301");
}

} // namespace
