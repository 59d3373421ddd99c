/*
 * Drives the plug-in's editor and playback renderers through a test ARA host and checks which
 * regions they show, when they build or drop a room engine, and what they report to the document
 * controller. The fixture makes the document and binds a processor; a test then selects or adds
 * regions, prepares a renderer, and compares engine pointers with the running build count.
 * Selecting and syncing are separate steps, so several tests call syncRegionEngines themselves,
 * while one leaves it to the controller's timer. Posted calls and timers wait until a test pumps
 * messages, which lets the tests look at the state before and after.
 */
#include "ara/SonavelAudioModification.h"
#include "ara/SonavelDocumentController.h"
#include "ara/SonavelEditorRenderer.h"
#include "ara/SonavelPlaybackRenderer.h"
#include "ara/host/PlaybackRegion.h"
#include "processor/SonavelProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AraTestHost.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using Region = rev::ara::PlaybackRegion;
using Source = rev::ara::AudioSource;

/** An owner whose scene a test can swap, which a processor's never does. */
struct SceneOwner : rev::AraOwner
{
    // Follows the pointer at each call, so pointing `scene` elsewhere changes the answer without
    // telling the renderer.
    rev::SourceScene& currentScene() override { return *scene; }
    std::vector<Region*> editorRendererRegions() override { return {}; }
    std::vector<Source*> editorRendererSources() override { return {}; }
    void setPartRoomFromHost (int, const juce::String&, float) override {}

    rev::SourceScene first, second;
    rev::SourceScene* scene = &first;
};

/** A document of three clips, each with one region on the track "Track", and a processor bound as
    an editor-renderer-only insert, so that the plug-in's editor renderer has the processor as its
    owner. */
class Renderers : public ::testing::Test
{
protected:
    Renderers()
    {
        // Set once the host and controller members exist, but before the processor is bound.
        environment.set ("SONAVEL_ARA_HOST_SHAPE", "insert");
        host.edit ([&] {
            track = &host.addTrack ("Track", 0);
            for (int i = 0; i < 3; ++i)
            {
                // 4410 samples at 44100 Hz last 0.1 s, the length of each region. Region i starts
                // at i * 0.1 s, so the three lie end to end from 0, 0.1 and 0.2 s.
                auto& source = host.addSource ({ std::vector<float> (4410, 0.1f) }, 44100.0, "Clip " + juce::String (i));
                sources.push_back (&source);
                regions.push_back (&host.addRegion (host.addModification (source, "m" + juce::String (i)), *track, 0.0, 0.1, i * 0.1));
            }
        });
        host.bind (*processor, { false, true, false });
    }

    ~Renderers() override
    {
        // The member order would destroy the processor before the host anyway. Resetting it here
        // leaves time to deliver messages it left behind while the host and controller still
        // exist.
        processor.reset();
        testsupport::pumpMessagesUntil ([] { return false; }, 1);
    }

    // The cast is to a reference, so an editor renderer of another class throws std::bad_cast
    // instead of giving null.
    rev::SonavelEditorRenderer& editor() { return dynamic_cast<rev::SonavelEditorRenderer&> (*processor->getEditorRenderer()); }

    void prepare (rev::ara::Renderer& renderer)
    {
        // Blocks may hold up to 512 samples on two channels; the tests render 256 or 512.
        renderer.prepareToPlay (44100.0, 512, 2, rev::ara::Precision::singleFloat, rev::ara::AlwaysNonRealtime::no);
    }

    std::unique_ptr<rev::SonavelPlaybackRenderer> makePlaybackRenderer()
    {
        auto made = controller.createPlaybackRenderer();
        // Ownership passes from the base pointer to the derived one. A renderer of another class
        // would give null, which the first test checks for.
        return std::unique_ptr<rev::SonavelPlaybackRenderer> (dynamic_cast<rev::SonavelPlaybackRenderer*> (made.release()));
    }

    /** Makes this thread the message thread before anything starts a timer. */
    static bool becomeMessageThread()
    {
        testsupport::pumpMessagesUntil ([] { return false; }, 1);
        // The value itself says nothing; returning one lets a member initializer make the call.
        return true;
    }

    // Members are initialized in the order they are declared, so this has to stay above the host
    // and the processor.
    const bool messageThread = becomeMessageThread();
    testsupport::ScopedEnvironment environment;
    testsupport::AraTestHost host { rev::SonavelDocumentController::araFactory() };
    rev::SonavelDocumentController& controller = host.controllerAs<rev::SonavelDocumentController>();
    std::unique_ptr<SonavelProcessor> processor = processortest::makeProcessor (false);
    rev::ara::RegionSequence* track = nullptr;
    // These pointers don't own anything. After removeSource, the entries for that source and its
    // region must not be followed.
    std::vector<Source*> sources;
    std::vector<Region*> regions;
};

TEST_F (Renderers, TheControllerMakesThePlugInsOwnRenderers)
{
    EXPECT_EQ (editor().currentOwner(), processor.get());
    EXPECT_NE (makePlaybackRenderer(), nullptr);
}

TEST_F (Renderers, ARegionSelectedAndInASelectedTrackIsShownOnce)
{
    host.select (editor(), *regions[2]);
    host.select (editor(), *track);
    host.select (editor(), *regions[0]);

    // Region 2 comes first although it is the last on the track. Regions 0 and 2 are selected both
    // directly and through the track, region 1 through the track alone, and each is listed once.
    EXPECT_EQ (editor().shownRegions(), (std::vector<Region*> { regions[2], regions[0], regions[1] }));
}

TEST_F (Renderers, EnginesAreBuiltOnlyForNewRegionsAndKeptWhileShown)
{
    for (auto* region : regions)
        host.select (editor(), *region);
    // Preparing builds the engines of regions that were selected before, without a separate sync.
    prepare (editor());
    ASSERT_EQ (editor().enginesBuilt(), 3);
    // The pointers are kept because the build count alone can't show that a region still has the
    // same engine.
    std::vector<rev::RoomEngine*> engines;
    for (auto* region : regions)
    {
        engines.push_back (editor().engineFor (*region));
        ASSERT_NE (engines.back(), nullptr);
        EXPECT_EQ (engines.back()->scene(), &processor->scene);
    }

    editor().syncRegionEngines();
    EXPECT_EQ (editor().enginesBuilt(), 3);   // nothing changed

    host.deselect (editor(), *regions[1]);
    editor().syncRegionEngines();
    EXPECT_EQ (editor().enginesBuilt(), 3);   // the others are moved, not rebuilt
    EXPECT_EQ (editor().engineFor (*regions[0]), engines[0]);
    EXPECT_EQ (editor().engineFor (*regions[1]), nullptr);
    EXPECT_EQ (editor().engineFor (*regions[2]), engines[2]);

    host.select (editor(), *regions[1]);
    editor().syncRegionEngines();
    // The count adds up all builds and never drops: three at first, plus one for region 1, whose
    // earlier engine went when it was deselected.
    EXPECT_EQ (editor().enginesBuilt(), 4);
    EXPECT_EQ (editor().engineFor (*regions[0]), engines[0]);

    editor().releaseResources();
    EXPECT_EQ (editor().engineFor (*regions[0]), nullptr);
    editor().syncRegionEngines();
    EXPECT_EQ (editor().enginesBuilt(), 4);   // none while not prepared
}

TEST_F (Renderers, AChangeOfTheOwnersSceneRebuildsEveryEngine)
{
    // The owner lives on the stack and the editor renderer outlives it, so the test has to detach
    // it before it returns.
    SceneOwner owner;
    editor().setOwner (&owner);
    host.select (editor(), *regions[0]);
    host.select (editor(), *regions[1]);
    prepare (editor());
    ASSERT_EQ (editor().enginesBuilt(), 2);

    // Nothing announces the swap; the next sync has to notice that the owner now gives another
    // scene.
    owner.scene = &owner.second;
    editor().syncRegionEngines();

    // Two engines for the first scene and two for the second.
    EXPECT_EQ (editor().enginesBuilt(), 4);
    for (auto* region : { regions[0], regions[1] })
        EXPECT_EQ (editor().engineFor (*region)->scene(), &owner.second);
    editor().setOwner (nullptr);   // the engines go with the owner
    EXPECT_EQ (editor().engineFor (*regions[0]), nullptr);
}

TEST_F (Renderers, TheControllersTimerKeepsTheOwnersEnginesInLineWithTheSelection)
{
    // Prepared while nothing is selected, so the later engine can't come from this call.
    prepare (editor());
    host.select (editor(), *regions[0]);
    ASSERT_EQ (editor().engineFor (*regions[0]), nullptr);
    ASSERT_TRUE (controller.timerRunning());

    // No sync is called here. Pumping lets the controller's timer do it, within three seconds.
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return editor().engineFor (*regions[0]) != nullptr; }, 3000));
}

TEST_F (Renderers, WithoutAnOwnerNothingIsSyncedOrSeen)
{
    // The processor was the owner until here. With none, neither preparing nor syncing builds an
    // engine or notes a source.
    editor().setOwner (nullptr);
    host.select (editor(), *regions[0]);
    prepare (editor());
    editor().syncRegionEngines();

    EXPECT_EQ (editor().enginesBuilt(), 0);
    EXPECT_TRUE (editor().seenSources().empty());
}

TEST_F (Renderers, SeenSourcesStayButAreListedInDocumentOrderOnlyWhileInTheDocument)
{
    host.select (editor(), *regions[2]);
    host.select (editor(), *regions[0]);
    editor().syncRegionEngines();   // not prepared: sources are still noted
    // Selected as 2 then 0, but listed as 0 then 2, the order in which the document holds them.
    EXPECT_EQ (editor().seenSources(), (std::vector<Source*> { sources[0], sources[2] }));

    host.deselect (editor(), *regions[2]);
    editor().syncRegionEngines();
    EXPECT_EQ (editor().seenSources(), (std::vector<Source*> { sources[0], sources[2] }));

    host.removeSource (*sources[2]);
    EXPECT_EQ (editor().seenSources(), std::vector<Source*> { sources[0] });
}

TEST_F (Renderers, ARegionThatGoesTakesItsEngineAlong)
{
    host.select (editor(), *regions[0]);
    host.select (editor(), *regions[1]);
    prepare (editor());
    // Kept to show that removing region 0 leaves the engine of region 1 untouched.
    auto* kept = editor().engineFor (*regions[1]);

    // The host deselects before it destroys; no sync runs in between.
    host.deselect (editor(), *regions[0]);
    host.removeSource (*sources[0]);

    EXPECT_EQ (editor().engineFor (*regions[1]), kept);
    editor().syncRegionEngines();
    // Both builds date from prepare; the sync after the removal builds nothing.
    EXPECT_EQ (editor().enginesBuilt(), 2);
    EXPECT_EQ (editor().seenSources(), std::vector<Source*> { sources[1] });
}

// The audio thread renders through whatever engine set was last published and never waits, while
// the message thread replaces the set again and again; a set goes only after the block reading it.
TEST_F (Renderers, TheEditorRendererNeverWaitsWhileItsEnginesChange)
{
    prepare (editor());
    juce::AudioBuffer<float> buffer (2, 256);
    // Fills the buffer with ones before the counter exists, so that the counts cover the render
    // call and nothing else.
    const auto renderCounted = [&] {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 256);
        testsupport::AllocationCounter counter;
        host.render (editor(), buffer, 0);
        return testsupport::AllocationCounter::Counts { counter.count(), counter.frees(), counter.waits() };
    };
    const auto none = renderCounted();
    EXPECT_EQ (buffer.getMagnitude (0, 256), 1.0f);   // no engines: the buffer passes
    // This first render is checked for waits alone; the next one must not allocate or free either.
    EXPECT_EQ (none.waits, 0u);

    host.select (editor(), *regions[0]);
    editor().syncRegionEngines();
    ASSERT_NE (editor().engineFor (*regions[0]), nullptr);
    const auto one = renderCounted();
    EXPECT_EQ (one.allocations + one.frees + one.waits, 0u);

    std::atomic<bool> done { false };
    // Shared with the audio thread, hence atomic.
    std::atomic<std::size_t> blocks { 0 }, counted { 0 };
    std::thread audio ([&] {
        // Allocated ahead of the loop and its counters, so it doesn't show up in the counts.
        juce::AudioBuffer<float> piece (2, 256);
        while (! done.load())
        {
            piece.clear();
            testsupport::AllocationCounter counter;
            host.render (editor(), piece, 0);
            counted += counter.count() + counter.frees() + counter.waits();
            ++blocks;
        }
    });
    // Region 0 stays selected while regions 1 and 2 take turns (round 0 uses 1, round 1 uses 2).
    // Each round therefore has the set grow to two engines and shrink back to one.
    for (int round = 0; round < 40; ++round)
    {
        host.select (editor(), *regions[static_cast<std::size_t> (1 + round % 2)]);
        editor().syncRegionEngines();
        host.deselect (editor(), *regions[static_cast<std::size_t> (1 + round % 2)]);
        editor().syncRegionEngines();
    }
    // The 40 rounds may end before the audio thread has rendered much, so wait for ten blocks to
    // give the zero count some weight.
    while (blocks.load() < 10)
        std::this_thread::yield();
    done = true;
    // The thread uses locals by reference and must be joined before they go. An ASSERT between its
    // start and this line could return early and end the program through the joinable std::thread.
    audio.join();
    EXPECT_EQ (counted.load(), 0u);
    // One engine for region 0 and one for each of the 40 rounds make 41.
    EXPECT_GT (editor().enginesBuilt(), 40);
}

TEST_F (Renderers, APlaybackRendererRegisteredTwiceIsListedOnceAndTheTimerStartedOnce)
{
    // A second host, because the fixture's controller already serves a bound processor and this
    // test needs one whose timer hasn't started.
    testsupport::AraTestHost plainHost (rev::SonavelDocumentController::araFactory());
    auto& plain = plainHost.controllerAs<rev::SonavelDocumentController>();
    auto renderer = plain.createPlaybackRenderer();
    auto& ours = dynamic_cast<rev::SonavelPlaybackRenderer&> (*renderer);
    ASSERT_FALSE (plain.timerRunning());

    plain.registerTrackRender (ours);
    plain.registerTrackRender (ours);

    EXPECT_EQ (plain.trackRendererCount(), 1);
    EXPECT_TRUE (plain.isTrackRenderer (ours));
    EXPECT_TRUE (plain.timerRunning());
    EXPECT_EQ (plain.timerStartCount(), 1);

    // From here `ours` refers to a destroyed object, so only the count is asked for.
    renderer.reset();
    EXPECT_EQ (plain.trackRendererCount(), 0);   // a renderer that goes leaves the list
}

TEST_F (Renderers, TrackRenderingRegistersOnTheMessageThreadOnlyWhileTheRendererExists)
{
    auto direct = makePlaybackRenderer();
    // Called on the message thread, so the controller lists the renderer at once.
    direct->useTrackRender (true);
    EXPECT_TRUE (controller.isTrackRenderer (*direct));

    auto posted = makePlaybackRenderer();
    std::thread ([&] { posted->useTrackRender (true); }).join();
    // Off the message thread the renderer marks itself registered straight away, but the
    // controller lists it only when the posted message is delivered.
    EXPECT_TRUE (posted->isRegistered());
    EXPECT_FALSE (controller.isTrackRenderer (*posted));
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return controller.isTrackRenderer (*posted); }, 5000));

    auto gone = makePlaybackRenderer();
    std::thread ([&] { gone->useTrackRender (true); }).join();
    // Destroyed while its message still waits. The pumping below delivers that message, which must
    // find nobody to register.
    gone.reset();
    testsupport::pumpMessagesUntil ([] { return false; }, 200);
    // `direct` and `posted`; `gone` was never added.
    EXPECT_EQ (controller.trackRendererCount(), 2);

    // Off keeps the registration; on again registers nothing more.
    direct->useTrackRender (false);
    EXPECT_FALSE (direct->usesTrackRender());
    direct->useTrackRender (true);
    EXPECT_EQ (controller.trackRendererCount(), 2);
    EXPECT_TRUE (direct->usesTrackRender());
}

TEST_F (Renderers, ThePlaybackRenderersSceneIsTheTracksInTheRenderersShapeElseTheModifications)
{
    for (const int shape : { 0, 1 })
    {
        SCOPED_TRACE (shape);
        // Set before the renderer is made, so the renderer starts out in this shape.
        controller.hostShape = shape;
        auto renderer = makePlaybackRenderer();
        renderer->addPlaybackRegion (*regions[0]);
        prepare (*renderer);
        auto* engine = renderer->engineFor (*regions[0]);
        ASSERT_NE (engine, nullptr);
        const auto& modification = dynamic_cast<rev::SonavelAudioModification&> (regions[0]->getAudioModification());
        // Shape 1 shares one scene per track; shape 0 falls back to the scene of the region's own
        // modification.
        EXPECT_EQ (engine->scene(), shape == 1 ? controller.sceneFor (*track) : &modification.scene);

        renderer->releaseResources();
        EXPECT_EQ (renderer->engineFor (*regions[0]), nullptr);
    }
}

TEST_F (Renderers, EachKindOfRendererReportsWhereTheHostsTransportWas)
{
    auto playback = makePlaybackRenderer();
    for (auto* renderer : { static_cast<rev::ara::Renderer*> (playback.get()), static_cast<rev::ara::Renderer*> (&editor()) })
        prepare (*renderer);
    // A stamp of 0 means that nothing has been reported yet.
    EXPECT_EQ (controller.playbackPosition.stampMs.load(), 0u);
    EXPECT_EQ (controller.editorPosition.stampMs.load(), 0u);

    juce::AudioBuffer<float> buffer (2, 512);
    const auto before = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (host.render (*playback, buffer, 88200));
    EXPECT_TRUE (controller.playbackPosition.playing.load());
    // Sample 88200 at 44100 Hz is 2 s.
    EXPECT_DOUBLE_EQ (controller.playbackPosition.seconds.load(), 2.0);
    EXPECT_GE (controller.playbackPosition.stampMs.load(), before);
    EXPECT_EQ (controller.editorPosition.stampMs.load(), 0u);

    // A stopped host that gives its time in seconds.
    juce::AudioPlayHead::PositionInfo stopped;
    // No sample position is set, so 3.5 s can come from this field alone.
    stopped.setTimeInSeconds (3.5);
    stopped.setIsPlaying (false);
    ASSERT_TRUE (editor().processBlock (buffer, rev::ara::Realtime::yes, stopped));
    EXPECT_FALSE (controller.editorPosition.playing.load());
    EXPECT_DOUBLE_EQ (controller.editorPosition.seconds.load(), 3.5);
    EXPECT_GE (controller.editorPosition.stampMs.load(), before);
    // The editor renderer's report leaves the playback renderer's position as it was.
    EXPECT_DOUBLE_EQ (controller.playbackPosition.seconds.load(), 2.0);
}

} // namespace
