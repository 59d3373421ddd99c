/*
 * Puts an AraModel on a plug-in processor inside a fake ARA host and checks which region the model
 * follows, which scene and history its edits reach, what it reports to the views and what it asks
 * of the host. The usual path is to set the environment, build a host document with its bound
 * processor, construct the model on that processor, change the host's side and then compare the
 * model's answers. The tests call timerCallback() by hand in place of a running timer, so changes
 * picked up by a tick show up only after that call. Results that arrive through the message queue
 * need pumping as well. Document holds silent clips for questions of scope and selection; Track
 * carries audio that is read and processed.
 */
#include "ara/SonavelAudioModification.h"
#include "ara/SonavelDocumentController.h"
#include "ara/host/AudioSource.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/EditorView.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/PlaybackRenderer.h"
#include "processor/ParameterLayout.h"
#include "roomengine/RoomEngine.h"
#include "tests/ui/AraTrackFixture.h"
#include "tests/ara/ReadFixture.h"
#include "tests/ara/StretchFixture.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/AraTestHost.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "ui/AraModel.h"
#include "ui/ViewClock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace
{
using namespace aratest;
using rev::ui::AraModel;

/** A host document of two clips on two tracks, with a plug-in processor bound to it: track 1 plays
    clip A at 4 s and clip B at 1 s, track 2 plays clip B at 0.5 s. */
struct Document
{
    // The clips come first and the environment's shape is written before the processor is made and
    // bound, so both of those steps run with this binding's value in place. With withClips false
    // the document starts empty, and a test may call addClips() later to see a model meet clips
    // that arrive after it.
    Document (testsupport::ScopedEnvironment& environment, Binding binding, bool withClips = true)
    {
        if (withClips)
            addClips();
        environment.set ("SONAVEL_ARA_HOST_SHAPE", binding.shape);
        processor = processortest::makeProcessor (false);
        host.bind (*processor, binding.roles);
    }

    // Everything is created inside one host edit, and the pointers are kept for the tests. They
    // are not cleared when a test removes a source, so a pointer to a removed object must not be
    // used afterwards.
    void addClips()
    {
        host.edit ([this]
        {
            // 4410 frames at 44100 Hz are 0.1 s, so each region below, 0.1 s long from source time
            // 0, plays its whole source.
            const std::vector<std::vector<float>> silence (2, std::vector<float> (4410, 0.0f));
            sourceA = &host.addSource (silence, 44100.0, juce::String ("A"));
            auto& sourceB = host.addSource (silence, 44100.0, juce::String ("B"));
            clipA = &host.addModification (*sourceA, "clip A");
            clipB = &host.addModification (sourceB, "clip B");
            track1 = &host.addTrack ("Track 1", 0);
            track2 = &host.addTrack ("Track 2", 1);
            // Clip A is added to track 1 before clip B although it plays later, at 4 s against 1
            // s. That keeps "first" and "earliest" apart: the first region of track 1 is A's, the
            // earliest is B's. Swapping these two lines would change what many expectations below
            // mean.
            aOnTrack1 = &host.addRegion (*clipA, *track1, 0.0, 0.1, 4.0);
            bOnTrack1 = &host.addRegion (*clipB, *track1, 0.0, 0.1, 1.0);
            bOnTrack2 = &host.addRegion (*clipB, *track2, 0.0, 0.1, 0.5);
        });
    }

    static rev::SonavelAudioModification& ours (rev::ara::AudioModification* clip)
    {
        // A cast to a reference throws std::bad_cast for a clip of another type, so a wrong object
        // ends the test here rather than passing on a null pointer.
        return dynamic_cast<rev::SonavelAudioModification&> (*clip);
    }

    rev::ara::EditorView& view() { return *processor->getEditorView(); }
    rev::ara::EditorRenderer& editorRenderer() { return *processor->getEditorRenderer(); }
    rev::SonavelDocumentController& controller() { return host.controllerAs<rev::SonavelDocumentController>(); }

    void showSelection (std::vector<rev::ara::PlaybackRegion*> regions)
    {
        // Only the list of regions is filled; the order in which a test passes them is kept, and
        // the model's choice among several depends on it.
        host.showSelection (view(), { std::move (regions), {}, std::nullopt });
    }

    // Declared before the processor because members are destroyed in reverse order: the host then
    // still exists while the processor is taken down.
    testsupport::AraTestHost host { rev::SonavelDocumentController::araFactory() };
    std::unique_ptr<SonavelProcessor> processor;   // goes before the host, as hosts do
    rev::ara::AudioSource* sourceA = nullptr;
    rev::ara::AudioModification* clipA = nullptr;
    rev::ara::AudioModification* clipB = nullptr;
    rev::ara::RegionSequence* track1 = nullptr;
    rev::ara::RegionSequence* track2 = nullptr;
    rev::ara::PlaybackRegion* aOnTrack1 = nullptr;
    rev::ara::PlaybackRegion* bOnTrack1 = nullptr;
    rev::ara::PlaybackRegion* bOnTrack2 = nullptr;
};

// Gives each test the same start: no streaming variable, an unknown host type and JUCE's message
// system running. A test that loops over cases shares one environment between them, so each case
// has to set the variables it depends on.
struct AraModelTest : ::testing::Test
{
    AraModelTest()
    {
        environment.set ("SONAVEL_ARA_STREAMS", std::nullopt);
        SonavelProcessor::setHostTypeForTesting (juce::PluginHostType::UnknownHost);
    }

    // The host type override is static and would otherwise leak into whichever test runs next in
    // the same process.
    ~AraModelTest() override { SonavelProcessor::setHostTypeForTesting (std::nullopt); }

    juce::ScopedJuceInitialiser_GUI gui;
    testsupport::ScopedEnvironment environment;
};

// Each case binds exactly one role. The model must reach the same document controller through
// whichever one is present, so no single role may be taken for granted.
TEST_F (AraModelTest, KeepsThePlugInsControllerOfTheViewOrEitherRenderer)
{
    struct Case { const char* name; Roles roles; };
    for (const Case c : { Case { "editor view", { false, false, true } }, Case { "playback renderer", { true, false, false } },
                          Case { "editor renderer", { false, true, false } } })
    {
        SCOPED_TRACE (c.name);
        Document document (environment, { "insert", c.roles });
        AraModel model (*document.processor);
        EXPECT_EQ (model.getDocumentController(), &document.controller());
        EXPECT_TRUE (model.isAra());
        EXPECT_FALSE (model.isTimerRunning()); // its creator starts it
    }
}

// The cases run down the order of choice for a model that has just been built. Renderer mode picks
// the earliest region by time, while clip mode picks the first one in the order given: with A at 4
// s selected before B at 1 s, renderer mode follows B and clip mode follows A.
TEST_F (AraModelTest, FollowsFirstTheRenderersRegionsThenTheDocumentsFirstTrack)
{
    // The values index the regions array in the loop below, with none as 0 for the null entry, so
    // both lists must keep the same order.
    enum Expected { none, aOnTrack1, bOnTrack1, bOnTrack2 };
    using Setup = void (*) (Document&);
    struct Case { const char* name; Binding binding; bool clips; Setup setup; Expected expected; };
    const Case cases[] = {
        { "renderer mode: the earliest region the editor renderer shows", rendererMode, true,
          [] (Document& d) { for (auto* region : { d.aOnTrack1, d.bOnTrack1 }) d.host.select (d.editorRenderer(), *region); },
          bOnTrack1 },
        { "renderer mode: the earliest region of a track the editor renderer shows", rendererMode, true,
          [] (Document& d) { d.host.select (d.editorRenderer(), *d.track1); }, bOnTrack1 },
        { "the playback renderer's first region before the editor renderer's", clipMode, true,
          [] (Document& d)
          {
              // The playback renderer gets B's region on track 2 first, then the one on track 1,
              // and the editor renderer gets A's. The first of the playback renderer's wins, and
              // the editor renderer's selection is not looked at.
              d.processor->getPlaybackRenderer()->addPlaybackRegion (*d.bOnTrack2);
              d.processor->getPlaybackRenderer()->addPlaybackRegion (*d.bOnTrack1);
              d.host.select (d.editorRenderer(), *d.aOnTrack1);
          },
          bOnTrack2 },
        { "else the editor renderer's first selected region, not its earliest", clipMode, true,
          [] (Document& d) { for (auto* region : { d.aOnTrack1, d.bOnTrack1 }) d.host.select (d.editorRenderer(), *region); },
          aOnTrack1 },
        { "else the first region of the editor renderer's first track", clipMode, true,
          [] (Document& d) { d.host.select (d.editorRenderer(), *d.track2); }, bOnTrack2 },
        { "else the first region of the document's first track; the view's old selection is no choice", clipMode, true,
          [] (Document& d) { d.showSelection ({ d.bOnTrack2 }); }, aOnTrack1 },
        { "else nothing", clipMode, false, [] (Document&) {}, none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Document document (environment, c.binding, c.clips);
        // The setup has to run before the model is constructed, since the choice made at
        // construction is what is tested. For the selection case this also means the view
        // announced it while no model was listening.
        c.setup (document);

        AraModel model (*document.processor);
        const rev::ara::PlaybackRegion* regions[] = { nullptr, document.aOnTrack1, document.bOnTrack1, document.bOnTrack2 };
        EXPECT_EQ (model.getFollowedRegion(), regions[c.expected]);
        // Without a followed region there is no scene either, so a null scene goes with none and
        // with no other case.
        EXPECT_EQ (model.getScene() == nullptr, c.expected == none);
    }
}

// Renderer mode edits the processor's own scene, track mode the scene the controller keeps for the
// track, and clip mode the scene in the clip's modification. The undo history comes from the same
// place as the scene, so that undoing acts on what was edited.
TEST_F (AraModelTest, TheScopeDecidesTheSceneTheHistoryAndTheMode)
{
    enum Scene { processorScene, trackScene, clipScene };
    struct Case { const char* name; Binding binding; std::optional<std::string> streams; Scene scene; int mode; };
    const Case cases[] = {
        { "renderer mode, streamed: the session's mode", rendererMode, "1", processorScene, 0 },
        { "renderer mode, not streamed: Studio", rendererMode, std::nullopt, processorScene, 1 },
        { "track mode", trackMode, "1", trackScene, 1 },
        { "clip mode", clipMode, "1", clipScene, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set for each case, also to nothing, so the value of the case before does not carry over,
        // and set before the document binds its processor.
        environment.set ("SONAVEL_ARA_STREAMS", c.streams);
        Document document (environment, c.binding);
        // Makes the session's mode 0 in each case. The model reports 0 only where it takes the
        // session's mode, and the other three cases must still give 1.
        document.processor->session.quality = 0;
        AraModel model (*document.processor);
        // The three candidate scenes below belong to clip A and track 1, so they are the right
        // ones only while the model follows this region. In renderer mode nothing is selected, and
        // the document's first track supplies it.
        ASSERT_EQ (model.getFollowedRegion(), document.aOnTrack1);

        auto& clip = Document::ours (document.clipA);
        auto& track = document.controller();
        rev::SourceScene* scenes[] = { &document.processor->scene, track.sceneFor (*document.track1), &clip.scene };
        rev::UndoHistory* histories[] = { &document.processor->undoHistory, &track.undoHistoryFor (*document.track1),
                                          &clip.undoHistory };
        EXPECT_EQ (model.getScene(), scenes[c.scene]);
        EXPECT_EQ (model.getUndoHistory(), histories[c.scene]);
        EXPECT_EQ (model.getMode(), c.mode);

        // An edit lands in that scene and moves the change stamp.
        const auto stamp = model.getChangeStamp();
        model.setPartRoom (2, "hall");
        // Read straight from the expected scene instead of through the model, so an edit that
        // landed in another scene would be noticed.
        EXPECT_EQ (scenes[c.scene]->roomId (2), "hall");
        EXPECT_NE (model.getChangeStamp(), stamp);
    }
}

// Following a new clip must end whatever undo step the old clip still has open. Otherwise a later
// edit there would be added to a step begun before the switch.
TEST_F (AraModelTest, FollowsEachNewSelectionClosingTheStepLeftOpenOnThePreviousClip)
{
    Document document (environment, clipMode);
    AraModel model (*document.processor);
    document.showSelection ({ document.bOnTrack2 });
    ASSERT_EQ (model.getFollowedRegion(), document.bOnTrack2);

    auto& clipB = Document::ours (document.clipB);
    clipB.undoHistory.begin (clipB.scene, {}, false);
    clipB.undoHistory.begin (clipB.scene, {}, false); // nested: still closed
    // Gives the open step a change to record, so that closing it leaves one entry named after this
    // edit.
    model.setPartRoom (3, "plate");

    const auto stamp = model.getChangeStamp();
    // The model takes the first region of the selection, A at 4 s, although B at 1 s is the
    // earlier one.
    document.showSelection ({ document.aOnTrack1, document.bOnTrack1 });
    EXPECT_EQ (model.getFollowedRegion(), document.aOnTrack1);
    EXPECT_NE (model.getChangeStamp(), stamp);
    EXPECT_FALSE (clipB.undoHistory.isStepOpen());
    // Two nested begins around one edit still make a single entry: the inner one must neither keep
    // the step open nor add an entry of its own.
    ASSERT_EQ (clipB.undoHistory.getEntries().size(), 1u);
    EXPECT_EQ (clipB.undoHistory.getEntries().front().name, "room change");
    EXPECT_EQ (model.getScene(), &Document::ours (document.clipA).scene);

    // Another region of the clip followed before: nothing to close there any more.
    document.showSelection ({ document.bOnTrack1 });
    EXPECT_EQ (model.getFollowedRegion(), document.bOnTrack1);
    // The model leaves clip A this time, and clip B's history must not gain a second, empty entry
    // on its return.
    EXPECT_EQ (clipB.undoHistory.getEntries().size(), 1u);
}

// The region the renderer shows limits what a selection may do: regions outside it are passed
// over, and a selection made up only of such regions leaves the model where it was.
TEST_F (AraModelTest, InRendererModeASelectionCountsOnlyWithRegionsTheRendererShows)
{
    Document document (environment, rendererMode);
    document.host.select (document.editorRenderer(), *document.bOnTrack2);
    AraModel model (*document.processor);
    ASSERT_EQ (model.getFollowedRegion(), document.bOnTrack2);

    document.showSelection ({ document.aOnTrack1 });
    EXPECT_EQ (model.getFollowedRegion(), document.bOnTrack2);
    document.host.select (document.editorRenderer(), *document.bOnTrack1);
    // A's region comes first but the renderer does not show it, so the choice falls on the second
    // one, which was added to the renderer just above.
    document.showSelection ({ document.aOnTrack1, document.bOnTrack1 });
    EXPECT_EQ (model.getFollowedRegion(), document.bOnTrack1);
}

/** Listens in the place of a destroyed model: tells whether the view still calls it. */
struct SelectionSpy : rev::ara::EditorView::Listener
{
    void onNewSelection (const rev::ara::ViewSelection&) override { ++calls; }
    int calls = 0;
};

TEST_F (AraModelTest, RemovesItselfFromTheViewWhenDestroyed)
{
    Document document (environment, clipMode);
    // Raw storage outlives the model built in it, so the test can put another object at the same
    // address once the model's destructor has run.
    alignas (AraModel) std::byte storage[sizeof (AraModel)];
    auto* model = new (storage) AraModel (*document.processor);
    // The listener is a base inside the model and need not start at its first byte. The offset has
    // to be worked out while the model is alive, as the cast needs a living object.
    const auto listenerOffset = reinterpret_cast<std::byte*> (static_cast<rev::ara::EditorView::Listener*> (model)) - storage;
    model->~AraModel();

    // Were the model still registered, the view would call whatever now lives where its listener was.
    auto* spy = new (storage + listenerOffset) SelectionSpy;
    // Makes the view notify its listeners. A pointer left behind by the model would now lead to
    // the spy and raise its count.
    document.showSelection ({ document.bOnTrack2 });
    EXPECT_EQ (spy->calls, 0);
    // An object made by placement new is not destroyed by its storage going out of scope, so its
    // destructor is called by hand.
    spy->~SelectionSpy();
}

// Between a removal by the host and the next tick the model still has the old region on record, so
// its getters must check that the region exists before they hand out anything that belongs to it.
TEST_F (AraModelTest, TheTimerDropsARegionTheHostRemovedAndFollowsAnother)
{
    Document document (environment, clipMode, false);
    AraModel model (*document.processor);
    EXPECT_EQ (model.getFollowedRegion(), nullptr);

    // The clips come after the model, with no selection to announce them; the tick alone has to
    // find them.
    document.addClips();
    model.timerCallback();
    ASSERT_EQ (model.getFollowedRegion(), document.aOnTrack1);

    // Leaves a selection in the view that names a region about to go. Were the tick to fall back
    // on it, it would follow a region that no longer exists.
    document.showSelection ({ document.aOnTrack1 }); // the view keeps this selection after the removal
    document.host.removeSource (*document.sourceA);
    EXPECT_EQ (model.getScene(), nullptr); // the removed clip's scene is never handed out
    EXPECT_EQ (model.getUndoHistory(), nullptr);
    model.timerCallback();
    // With A gone, B's region is the first one left on track 1, so the model follows it without a
    // new selection.
    EXPECT_EQ (model.getFollowedRegion(), document.bOnTrack1);
    EXPECT_EQ (model.getScene(), &Document::ours (document.clipB).scene);
}


//==============================================================================
// The model over a host track of clips with real audio, read and processed by the fake engine.

TEST_F (AraModelTest, AnEmptyTrackAsksForAClipOnlyAfterTwoSecondsWithoutOne)
{
    // The model's time is now whatever the test writes to clock.now, in milliseconds, so the two
    // seconds pass without waiting.
    TestClock clock (50000.0);
    Track t (environment, rendererMode);
    auto& source = t.source ("A", 0.5);
    auto& region = t.clip (source, 0.0, 0.5, 1.0);
    AraModel model (*t.processor);
    model.timerCallback();
    ASSERT_EQ (model.getClips().size(), 1u);
    EXPECT_EQ (model.getStatus().statusText, "");

    // In renderer mode the track's clips are those the editor renderer shows, so the region is
    // taken out of the renderer before its source is removed.
    t.host.deselect (*t.processor->getEditorRenderer(), region);
    t.host.removeSource (source);
    model.timerCallback();
    EXPECT_TRUE (model.getClips().empty());
    EXPECT_EQ (model.getTrackLabel(), "");

    struct Step { double afterMs; const char* text; };
    for (const auto step : { Step { 0, "" }, Step { 1000, "" }, Step { 2000, "" }, Step { 2001, "Add a clip to this track" } })
    {
        SCOPED_TRACE (step.afterMs);
        // The tick that found the track empty ran at 50000 ms, yet at 62000 ms there is still no
        // text. The wait is therefore counted from the first getStatus() that finds no clip, at
        // 60000 ms. The limit itself is not enough: 2000 ms stay silent and 2001 ms bring the
        // request.
        clock.now = 60000.0 + step.afterMs;
        const auto status = model.getStatus();
        EXPECT_EQ (status.statusText, step.text);
        EXPECT_EQ (status.state, rev::ui::Model::idle);
        EXPECT_EQ (status.sourceName, "This track");
    }

    // A clip that comes and goes again starts the two seconds afresh.
    auto& again = t.source ("B", 0.5);
    auto& back = t.clip (again, 0.0, 0.5, 1.0);
    // This tick sees the clip, and the status asked after it ends the earlier wait. Without that,
    // the next empty status would show the request at once.
    model.timerCallback();
    EXPECT_EQ (model.getStatus().statusText, "");
    t.host.deselect (*t.processor->getEditorRenderer(), back);
    t.host.removeSource (again);
    model.timerCallback();
    // The first empty status after the second removal is asked 100 ms on and starts a new wait,
    // which the step of 2001 ms below then exceeds.
    clock.now += 100.0;
    EXPECT_EQ (model.getStatus().statusText, "");
    clock.now += 2001.0;
    EXPECT_EQ (model.getStatus().statusText, "Add a clip to this track");
}

TEST_F (AraModelTest, SourceProgressWeighsTheReadAgainstTheStretches)
{
    struct Case { const char* name; int state, index, count; float job, read, expected; };
    const Case cases[] = {
        { "stretch 1 of 4 at 50 %", 3, 1, 4, 0.5f, 0.0f, 0.40625f },
        { "reading at 40 %", 1, 0, 0, 0.0f, 0.4f, 0.02f },
        { "processing without a stretch count", 3, 0, 0, 0.5f, 0.0f, 0.525f },
        { "read", 2, 3, 4, 0.9f, 0.7f, 1.0f },
        { "not read", 0, 0, 0, 0.0f, 0.7f, 0.0f },
        { "failed", 4, 2, 4, 0.5f, 0.5f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (AraModel::sourceProgress (c.state, c.index, c.count, c.job, c.read), c.expected);
    }
    // One source processing and one reading: the track shows their mean.
    EXPECT_FLOAT_EQ ((AraModel::sourceProgress (3, 1, 4, 0.5f, 0.0f) + AraModel::sourceProgress (1, 0, 0, 0.0f, 0.4f)) / 2.0f,
                     0.213125f);
}

// The label counts clips and the reading text counts sources: three clips play two sources here,
// so "3 clips" and "1 of 2 clips" are both right at the same time.
TEST_F (AraModelTest, TheTrackStatusAndLabelCountEachSourceOnce)
{
    Track t (environment, rendererMode);
    auto& shared = t.source ("A", 0.5);
    // The last argument keeps the host from sharing this source's audio until grantAccess() is
    // called further down.
    auto& held = t.source ("B", 0.5, 44100.0, false);
    t.clip (shared, 0.0, 0.5, 0.0);
    t.clip (shared, 0.1, 0.4, 1.0);
    t.clip (held, 0.0, 0.5, 2.0);
    AraModel model (*t.processor);
    ASSERT_TRUE (t.read (shared));
    model.timerCallback();
    ASSERT_EQ (model.getClips().size(), 3u);

    // The separator is a middle dot in UTF-8 between spaces. The bytes are wrapped in
    // CharPointer_UTF8 because a JUCE string built from a plain char pointer expects ASCII.
    const juce::String dot = juce::CharPointer_UTF8 ("  \xc2\xb7  ");
    EXPECT_EQ (model.getTrackLabel(), "Track 1" + dot + "3 clips" + dot + "Press play once so your DAW shares this track's audio");
    auto status = model.getStatus();
    // One source has been read, which is enough for the track to be ready. The request to press
    // play shows in the label alone and the status text stays empty until work is queued for B.
    EXPECT_EQ (status.state, rev::ui::Model::readyToProcess);
    EXPECT_EQ (status.sourceName, "Track 1");
    EXPECT_EQ (status.statusText, "");

    // B waits for its audio with work queued: the track is busy with it.
    EXPECT_EQ (t.controller().processSelection (&held, {}, {}, false), "");
    status = model.getStatus();
    EXPECT_EQ (status.state, rev::ui::Model::processing);
    EXPECT_EQ (status.statusText, "Press play once so your DAW shares this track's audio");
    EXPECT_FLOAT_EQ (status.progress, 0.0f);

    // Shared now, B is one source of two still to read, however many clips play A.
    t.host.failReads (held);
    // The read error was arranged on the line above, before access is granted, so a read begun
    // from here on cannot succeed.
    t.host.grantAccess (held);
    // No tick comes between granting access and this text, so it is worked out from the sources'
    // present state on each call, not kept from the last tick.
    EXPECT_EQ (model.trackStatusText (model.getClips()), "Reading the track's audio, 1 of 2 clips");
    EXPECT_EQ (model.getTrackLabel(), "Track 1" + dot + "3 clips" + dot + "Reading the track's audio, 1 of 2 clips");
    status = model.getStatus();
    EXPECT_EQ (status.state, rev::ui::Model::processing);
    EXPECT_EQ (status.statusText, "Reading the track's audio, 1 of 2 clips");

    // Its read fails: the track shows the failure once nothing runs.
    t.controller().readHostAudio (held);
    // The read ends on its own time, so the state and the error text are compared only after the
    // source has settled.
    ASSERT_TRUE (Track::settle (held));
    ASSERT_EQ (held.state.load(), rev::SonavelAudioSource::Failed);
    status = model.getStatus();
    EXPECT_EQ (status.state, rev::ui::Model::failed);
    EXPECT_EQ (status.errorText, held.errorText);
    EXPECT_TRUE (status.errorText.isNotEmpty());
    // A failed source is no longer waiting or being read, so the label loses its third part while
    // the count of clips stays.
    EXPECT_EQ (model.getTrackLabel(), "Track 1" + dot + "3 clips");
}

/** The track source's length in frames, or -1 without one. */
std::int64_t trackLength (const AraModel& model)
{
    const auto source = model.getTrackSource();
    return source != nullptr ? source->length : -1;
}

// A tick compares the clips' signature with the last one and starts a refresh only when it
// differs. The refresh runs in the background and posts its result to the message queue, and a
// result of an older generation is thrown away on arrival.
TEST_F (AraModelTest, TheTrackSourceFollowsTheClipsAndTakesOnlyTheLatestRefresh)
{
    Track t (environment, trackMode);
    auto& a = t.source ("A", 0.5);
    auto& other = t.source ("B", 0.5, 48000.0);
    auto& clipA = t.clip (a, 0.0, 0.5, 1.0);
    t.clip (other, 0.0, 0.5, 2.0);
    ASSERT_TRUE (t.read (a));
    ASSERT_TRUE (t.read (other));

    AraModel model (*t.processor);
    ASSERT_EQ (model.getFollowedRegion(), &clipA);
    model.timerCallback();
    EXPECT_EQ (model.getRefreshGeneration(), 1);
    // The result is delivered as a message, so it cannot appear until the queue is pumped, however
    // long the work has been finished.
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return model.getTrackSource() != nullptr; }, 20000));

    // B plays at another rate: it stays out of the track source but counts as a clip.
    const auto track = model.getTrackSource();
    EXPECT_TRUE (track->isTrack);
    EXPECT_DOUBLE_EQ (track->sampleRate, 44100.0);
    // Time on the track starts at its first clip, at 1 s, and B ends at 2.5 s, hence 1.5 s or
    // 66150 frames. B adds to the length although its 48000 Hz audio is left out.
    EXPECT_EQ (track->length, (std::int64_t) std::ceil (1.5 * 44100.0));
    ASSERT_EQ (track->clips.size(), 1u);
    EXPECT_EQ (track->clips.front().start, 0);
    EXPECT_EQ (track->clips.front().end, 22050);
    EXPECT_TRUE (track->envelopesReady);
    EXPECT_EQ (model.getClips().size(), 2u);
    // In track time the clips at 1 s and 2 s begin at 0 and 1 s, each 0.5 s long.
    EXPECT_EQ (model.getClipRanges(), (rev::ui::Model::Ranges { { 0.0, 0.5 }, { 1.0, 1.5 } }));
    EXPECT_EQ (model.getTrackLabel(), juce::String ("Track 1") + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")) + "2 clips");
    EXPECT_DOUBLE_EQ (model.getDurationSeconds(), 1.5);
    EXPECT_DOUBLE_EQ (model.getSourceStartSeconds(), 1.0);

    // Nothing changed: no new refresh.
    const auto signature = model.getClipSignature();
    model.timerCallback();
    EXPECT_EQ (model.getRefreshGeneration(), 1);

    // A moved clip starts a new refresh; one still under way when the clips move again is dropped.
    t.move (clipA, 0.25);
    model.timerCallback();
    EXPECT_NE (model.getClipSignature(), signature);
    EXPECT_EQ (model.getRefreshGeneration(), 2);
    // Sleeps without pumping, so the finished result waits in the queue undelivered. The next move
    // then makes it out of date, and the pumping below delivers it after generation 3 has begun.
    while (model.isRefreshing())
        juce::Thread::sleep (2);
    t.move (clipA, 0.75);
    model.timerCallback();
    EXPECT_EQ (model.getRefreshGeneration(), 3);

    // The track still ends at 2.5 s, so its length tells which move a result belongs to: a start
    // at 0.25 s gives 2.25 s or 99225 frames, and one at 0.75 s gives 1.75 s or 77175 frames.
    const auto stale = (std::int64_t) std::ceil ((2.5 - 0.25) * 44100.0);
    const auto current = (std::int64_t) std::ceil ((2.5 - 0.75) * 44100.0);
    std::vector<std::int64_t> seen;
    // Notes each change of length while pumping. Checking only the last value would miss an
    // outdated source that was shown for a moment and then replaced.
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] {
        if (seen.empty() || seen.back() != trackLength (model))
            seen.push_back (trackLength (model));
        return trackLength (model) == current;
    }, 20000));
    EXPECT_EQ (std::count (seen.begin(), seen.end(), stale), 0);
}

// A region's address alone does not identify it, since a new region may be allocated where a
// destroyed one was. Until the next tick the model must count neither the old clip nor the new one
// in its place.
TEST_F (AraModelTest, AClipTheHostReplacesWithinOneEditCountsOnlyFromTheNextRefresh)
{
    Track t (environment, trackMode);
    auto& kept = t.source ("A", 0.5);
    auto& replaced = t.source ("B", 0.5);
    auto& other = t.source ("C", 0.5);
    t.clip (kept, 0.0, 0.5, 0.0);
    auto* old = &t.clip (replaced, 0.0, 0.5, 1.0);
    AraModel model (*t.processor);
    model.timerCallback();
    ASSERT_EQ (model.getClips().size(), 2u);

    // In one edit cycle the host destroys B with its clip and puts a clip of C in its place; the
    // allocator may well give the new region the old one's address.
    rev::ara::PlaybackRegion* made = nullptr;
    t.host.edit ([&] {
        auto& controller = t.host.controller();
        // Fetched while the source still exists, because destruction then goes from the inside
        // out: region, modification, source.
        auto& modification = *replaced.getAudioModifications().front();
        controller.destroyPlaybackRegion (*old);
        controller.destroyAudioModification (modification);
        controller.destroyAudioSource (replaced);
        made = &t.host.addRegion (*other.getAudioModifications().front(), *t.track, 0.0, 0.5, 1.0);
    });
    // Only recorded in the test report, not checked: whether the address is used again is up to
    // the allocator, and the expectations hold in both cases.
    RecordProperty ("sameAddress", made == old ? "yes" : "no");

    // Before the model's next tick the views ask it about the track: the replaced clip's source is
    // gone and nothing of it is read (AddressSanitizer would report it).
    EXPECT_EQ (model.getClipRanges(), (rev::ui::Model::Ranges { { 0.0, 0.5 } }));
    EXPECT_EQ (model.getStatus().state, rev::ui::Model::readyToProcess);
    const juce::String dot = juce::CharPointer_UTF8 ("  \xc2\xb7  ");
    // Only the beginning is compared. It shows that one clip is left and that the singular form is
    // used.
    EXPECT_TRUE (model.getTrackLabel().startsWith ("Track 1" + dot + "1 clip" + dot)) << model.getTrackLabel();
    EXPECT_TRUE (model.canSeek());

    model.timerCallback();
    ASSERT_EQ (model.getClips().size(), 2u);
    // After the tick the second entry must belong wholly to the new clip. With a reused address, a
    // comparison of pointers alone could have left the old source in it.
    EXPECT_EQ (model.getClips()[1].region, made);
    EXPECT_EQ (model.getClips()[1].source, &other);
    EXPECT_EQ (model.getClipRanges(), (rev::ui::Model::Ranges { { 0.0, 0.5 }, { 1.0, 1.5 } }));
}

// Checks nothing by itself: a callback into a destroyed model would show as a crash or a sanitizer
// report.
TEST_F (AraModelTest, AModelDestroyedDuringARefreshIsNeverCalledBack)
{
    Track t (environment, trackMode);
    auto& a = t.source ("A", 2.0);
    t.clip (a, 0.0, 2.0, 0.0);
    ASSERT_TRUE (t.read (a));
    // The rounds alternate between the two dangerous moments. Rounds 0, 2 and 4 destroy the model
    // without waiting for the refresh, and rounds 1 and 3 destroy it when the result has been
    // posted but not yet delivered.
    for (int round = 0; round < 5; ++round)
    {
        auto model = std::make_unique<AraModel> (*t.processor);
        model->timerCallback();
        if (round % 2 == 1)
            while (model->isRefreshing())
                juce::Thread::sleep (1);   // its result is posted by now
        model.reset();
        // The condition is never met, so messages are pumped for the full 50 ms and a result still
        // addressed to the old model would be delivered here.
        testsupport::pumpMessagesUntil ([] { return false; }, 50);
    }
}

// Selections arrive in track time, which starts at the first clip, and are cut to each clip and
// then shifted into its source. An empty string means the work was accepted; any other return
// value is the message for the user.
TEST_F (AraModelTest, ProcessingATrackCutsTheSelectionToEachClip)
{
    Track t (environment, trackMode);
    auto& a = t.source ("A", 2.0);
    auto& b = t.source ("B", 2.0);
    t.clip (a, 0.1, 1.0, 1.0);   // track time 0 .. 1
    t.clip (b, 0.0, 1.0, 3.0);   // track time 2 .. 3
    ASSERT_TRUE (t.read (a));
    ASSERT_TRUE (t.read (b));
    AraModel model (*t.processor);
    model.timerCallback();
    ASSERT_EQ (model.getClips().size(), 2u);

    // 1.2 to 1.8 s lies in the gap between the clips, so no source is touched.
    EXPECT_EQ (model.processAgain (1.2, 1.8), "Select part of a clip on this track to process it.");
    EXPECT_TRUE (a.pending.empty() && a.stretches.empty() && b.stretches.empty());

    EXPECT_EQ (model.processAgain (0.5, 2.5), "");
    ASSERT_TRUE (Track::settle (a) && Track::settle (b));
    ASSERT_EQ (a.stretches.size(), 1u);
    ASSERT_EQ (b.stretches.size(), 1u);
    // The selection leaves 0.5 to 1.0 s of clip A, which starts 0.1 s into its source, so 0.6 to
    // 1.1 s or about frames 26460 to 48510. The start is rounded down and the end up, so the
    // stretch covers the whole selection.
    EXPECT_EQ (a.stretches.front().start, (std::int64_t) std::floor ((0.5 + 0.1) * 44100.0));
    EXPECT_EQ (a.stretches.front().end, (std::int64_t) std::ceil ((1.0 + 0.1) * 44100.0));
    // Clip B begins at 2 s of track time, so the selection's end at 2.5 s leaves its first half
    // second, 22050 frames.
    EXPECT_EQ (b.stretches.front().start, 0);
    EXPECT_EQ (b.stretches.front().end, 22050);

    const auto ranges = model.getProcessedRanges();
    ASSERT_EQ (ranges.size(), 2u);
    // The ranges come back in track time. One frame is about 0.000023 s, so the tolerance allows
    // for the rounding to whole frames.
    EXPECT_NEAR (ranges[0].first, 0.5, 1e-4);
    EXPECT_NEAR (ranges[0].second, 1.0, 1e-4);
    EXPECT_NEAR (ranges[1].first, 2.0, 1e-4);
    EXPECT_NEAR (ranges[1].second, 2.5, 1e-4);
    juce::StringArray expectedFolders;
    expectedFolders.add (a.stretches.front().folder);
    expectedFolders.add (b.stretches.front().folder);
    EXPECT_EQ (model.getOwnCacheFolders(), expectedFolders);

    // The selection is explicit: processed already, it is processed again.
    EXPECT_EQ (model.processAgain (0.5, 2.5), "");
    ASSERT_TRUE (Track::settle (a) && Track::settle (b));

    // Without a selection the clips are processed whole; then nothing is left.
    EXPECT_EQ (model.processAgain (0.0, 0.0), "");
    // Equal ends, 0 and 0, stand for no selection. The first such call processes what the clips
    // still lack, and once that has settled the same call finds nothing to do.
    ASSERT_TRUE (Track::settle (a) && Track::settle (b));
    EXPECT_EQ (model.processAgain (0.0, 0.0),
               "Everything on this track is processed already. Select part of the waveform to process it again.");
    model.timerCallback();
    // The new track source is built by a refresh that the tick above starts, so its processed flag
    // turns true only after its message has arrived.
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return model.getTrackSource() != nullptr && model.getTrackSource()->processed; }, 20000));
    EXPECT_EQ (model.getStatus().state, rev::ui::Model::processed);

    // Released, the sources forget their results.
    const auto folders = model.getOwnCacheFolders();
    // At least one folder for each source. The exact number is left open, as the calls above have
    // processed several stretches.
    EXPECT_GE (folders.size(), 2);
    EXPECT_EQ (model.releaseCacheFolders(), folders);
    EXPECT_TRUE (a.stretches.empty() && b.stretches.empty());
}

// Clip mode works in the time of the followed source, not of the track, so positions are passed on
// without a shift.
TEST_F (AraModelTest, InClipModeTheSelectionGoesToTheFollowedSource)
{
    Track t (environment, clipMode);
    auto& a = t.source ("A", 2.0);
    auto& region = t.clip (a, 0.5, 1.0, 3.0);
    ASSERT_TRUE (t.read (a));
    AraModel model (*t.processor);
    ASSERT_EQ (model.getFollowedRegion(), &region);
    // The region plays 0.5 to 1.5 s of its source, and that is the range offered, while the
    // duration stays that of the whole 2 s source.
    EXPECT_EQ (model.getSelectionRange(), (rev::ui::Model::Range { 0.5, 1.5 }));
    EXPECT_DOUBLE_EQ (model.getDurationSeconds(), 2.0);

    // 0.2 to 0.4 s lies outside what the region plays and is processed all the same: in this mode
    // a selection is not cut to the region.
    EXPECT_EQ (model.processAgain (0.2, 0.4), "");
    ASSERT_TRUE (Track::settle (a));
    ASSERT_EQ (a.stretches.size(), 1u);
    EXPECT_EQ (a.stretches.front().start, (std::int64_t) std::floor (0.2 * 44100.0));
    EXPECT_EQ (a.stretches.front().end, (std::int64_t) std::ceil (0.4 * 44100.0));
    const auto ranges = model.getProcessedRanges();
    ASSERT_EQ (ranges.size(), 1u);
    EXPECT_NEAR (ranges[0].first, 0.2, 1e-4);
    EXPECT_NEAR (ranges[0].second, 0.4, 1e-4);
    auto status = model.getStatus();
    EXPECT_EQ (status.state, rev::ui::Model::processed);
    EXPECT_EQ (status.sourceName, "A");
    EXPECT_FLOAT_EQ (status.progress, 1.0f);

    // A processed clip takes new options by processing its stretches again.
    model.setStrength (0);
    EXPECT_EQ (a.options.strength, 0);
    // The setter starts the work itself, with no tick or call to processAgain() in between.
    EXPECT_EQ (a.state.load(), rev::SonavelAudioSource::Processing);
    ASSERT_TRUE (Track::settle (a));
    EXPECT_EQ (model.getStrength(), 0);
}

// Access and reading are separate steps. A tick without access leaves the source idle, and the
// first tick after access is granted starts the read.
TEST_F (AraModelTest, AClipIsReadOnceTheHostSharesItsAudioWhileStopped)
{
    Track t (environment, clipMode);
    auto& a = t.source ("A", 0.5, 44100.0, false);
    t.clip (a, 0.0, 0.5, 0.0);
    AraModel model (*t.processor);
    EXPECT_EQ (model.getStatus().statusText, "Press play once so your DAW shares this clip's audio");
    model.timerCallback();
    EXPECT_EQ (a.state.load(), rev::SonavelAudioSource::Idle);

    t.host.grantAccess (a);
    // The text changes as soon as the host shares the audio, before the tick below has started the
    // read.
    EXPECT_EQ (model.getStatus().statusText, "Reading the clip's audio");
    model.timerCallback();
    EXPECT_EQ (a.state.load(), rev::SonavelAudioSource::Reading);
    EXPECT_EQ (model.getStatus().statusText, "Reading the clip's audio");
    ASSERT_TRUE (Track::settle (a));
    const auto status = model.getStatus();
    EXPECT_EQ (status.state, rev::ui::Model::readyToProcess);
    EXPECT_NE (status.source, nullptr);
}

// Edits in quick succession are gathered: the first one starts a count of four ticks and later
// ones do not restart it, so the host gets one round of notices for all three.
TEST_F (AraModelTest, EditsReachTheHostOnceFourTicksAfterTheFirst)
{
    using Edit = void (*) (AraModel&);
    struct Case { const char* name; Binding binding; Edit edit; bool notifies; };
    const Case cases[] = {
        { "track: three quick pre-delay edits", trackMode,
          [] (AraModel& m) { for (float ms : { 10.0f, 20.0f, 30.0f }) m.setPartParam (0, 5, ms); }, true },
        { "clip: three quick decay edits", clipMode,
          [] (AraModel& m) { for (float percent : { 90.0f, 80.0f, 70.0f }) m.setPartParam (1, 7, percent); }, true },
        { "clip: a room", clipMode, [] (AraModel& m) { m.setPartRoom (2, "hall"); }, true },
        { "clip: a level without a gesture", clipMode, [] (AraModel& m) { m.setPartParam (0, 0, -6.0f); }, false },
        { "clip: a preset name", clipMode, [] (AraModel& m) { m.setPartPresetName (0, "Big"); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Document document (environment, c.binding);
        AraModel model (*document.processor);
        // Lets the first tick pass before the count is taken, so a notice caused by the model's
        // start is not laid to the edit.
        model.timerCallback();
        const auto before = document.host.notifications().size();
        c.edit (model);
        std::vector<std::size_t> heard;
        for (int tick = 1; tick <= 8; ++tick)
        {
            model.timerCallback();
            // A running total and not a count for each tick, so a second round of notices would
            // show as a rise after the fourth entry.
            heard.push_back (document.host.notifications().size() - before);
        }
        // The regions of the edit: track 1's two clips, or clip A's one region.
        const std::size_t regions = c.notifies ? 2u - (c.binding.shape == std::string ("insert") ? 1u : 0u) : 0u;
        const std::vector<std::size_t> expected { 0, 0, 0, regions, regions, regions, regions, regions };
        EXPECT_EQ (heard, expected);
        // The edits change how the clips sound and nothing else, so the host must not be told that
        // other content has changed.
        for (auto i = before; i < document.host.notifications().size(); ++i)
            EXPECT_EQ (document.host.notifications()[i].scopes, rev::ara::ContentUpdateScopes::samplesOnly());
    }
}

// Changing the mode must update the live path only in renderer mode with streaming on. In the
// other two cases the call must leave both the processor and the reported mode alone.
TEST_F (AraModelTest, InRendererModeWithLiveAllowedTheModeReachesTheLiveDereverb)
{
    struct Case { const char* name; Binding binding; std::optional<std::string> streams; bool reached; };
    const Case cases[] = {
        { "renderer mode, streamed", rendererMode, "1", true },
        { "renderer mode, not streamed", rendererMode, std::nullopt, false },
        { "clip mode, streamed", clipMode, "1", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        environment.set ("SONAVEL_ARA_STREAMS", c.streams);
        Document document (environment, c.binding);
        AraModel model (*document.processor);
        // Live cannot run here (no model), so a Live request left over shows whether Live was updated.
        document.processor->liveRequested = true;
        // Where the change gets through, the request set above is withdrawn, because Live cannot
        // run without a model. A request still standing shows that nothing was updated.
        model.setMode (0);
        EXPECT_EQ (document.processor->liveRequested.load(), ! c.reached);
        EXPECT_EQ (model.getMode(), c.reached ? 0 : 1);
        EXPECT_FALSE (model.isLiveAvailable()); // no real-time model installed
    }
}

// The same two setters write to different places: to the session while the model is in Live,
// otherwise to the controller's options.
TEST_F (AraModelTest, StrengthAndPartGoToTheControllersOptionsInStudioAndToTheSessionInLive)
{
    struct Case { const char* name; Binding binding; std::optional<std::string> streams; bool live; };
    const Case cases[] = {
        { "clip mode: Studio", clipMode, "1", false },
        { "renderer mode, streamed and Live: the session", rendererMode, "1", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        environment.set ("SONAVEL_ARA_STREAMS", c.streams);
        Document document (environment, c.binding);
        // Mode 0 takes effect only in the streamed renderer case; in clip mode the model stays in
        // Studio whatever the session says.
        document.processor->session.quality = 0;
        AraModel model (*document.processor);
        auto& controller = document.controller();
        const auto counted = controller.changeCount.load();

        // Both values are out of range on purpose and must be pulled to the nearest limit, 9 to 5
        // and -2 to 0.
        model.setTrackKind (9);
        model.setStrength (-2);
        EXPECT_EQ (model.getTrackKind(), 5);
        EXPECT_EQ (model.getStrength(), 0);
        const auto options = c.live ? document.processor->session.options : controller.currentOptions();
        EXPECT_TRUE (options.single);
        EXPECT_EQ (options.stem, 5);
        EXPECT_EQ (options.strength, 0);
        // In Studio each setter raises the controller's count once, so two in all. In Live the
        // controller must not notice anything.
        EXPECT_EQ (controller.changeCount.load() - counted, c.live ? 0 : 2);
        // Processing everything still asks for parts 63, six bits set, although the options above
        // have just been narrowed to a single part.
        EXPECT_EQ (model.getProcessAllOptions().parts, 63);
    }
}

// The preview engine holds its own copy of the followed scene and shapes the rooms in the
// background. It is replaced when another clip is followed, so the engine pointer must be fetched
// again after each change.
TEST_F (AraModelTest, ThePreviewEngineShapesTheFollowedScenesRooms)
{
    testsupport::TemporaryFolder folder;
    const auto room = "file:" + juce::String (folder.path() + "/room.wav");
    std::vector<float> decay (4800);
    // An exponential decay with a scattered sign makes a short, noise-like room of 4800 frames,
    // 0.1 s at 48000 Hz, and comes out the same in each run.
    for (std::size_t i = 0; i < decay.size(); ++i)
        decay[i] = std::exp (-0.002f * (float) i) * ((i * 7919u) % 13u < 6u ? 0.5f : -0.5f);
    testsupport::writeWav (folder.path() + "/room.wav", { decay, decay }, 48000);

    Document document (environment, clipMode);
    AraModel model (*document.processor);
    ASSERT_EQ (model.getFollowedRegion(), document.aOnTrack1);
    ASSERT_NE (model.getPreviewEngine(), nullptr);
    EXPECT_DOUBLE_EQ (model.getPreviewEngine()->sampleRate(), 48000.0);
    // Parts run from 0 to 5, so both neighbours of that range must give null and not read past the
    // rooms.
    EXPECT_EQ (model.getRoomIr (-1), nullptr);
    EXPECT_EQ (model.getRoomIr (6), nullptr);
    const auto shaped = [&] (int part) {
        // A room is null until it has been shaped, so this polls for up to 2000 * 10 ms, 20 s, and
        // then gives up.
        for (int i = 0; i < 2000 && model.getRoomIr (part) == nullptr; ++i)
            juce::Thread::sleep (10);
        return model.getRoomIr (part) != nullptr;
    };

    // The engine shapes what the clip's scene holds, from the edit on.
    model.setPartRoom (0, room);
    EXPECT_TRUE (shaped (0));
    EXPECT_EQ (model.getPreviewEngine()->scene()->roomId (0), room);

    // Another clip: a new engine over its scene, whose rooms are shaped afresh.
    Document::ours (document.clipB).scene.setRoomId (3, room);
    document.showSelection ({ document.bOnTrack2 });
    ASSERT_NE (model.getPreviewEngine(), nullptr);
    // Part 0 was changed for clip A only. The new engine must show clip B's room there, not the
    // one left from the engine before.
    EXPECT_EQ (model.getPreviewEngine()->scene()->roomId (0), Document::ours (document.clipB).scene.roomId (0));
    EXPECT_TRUE (shaped (3));

    // The host removes the followed clip while its rooms are being shaped: the engine reads only its
    // own copy until the timer lets go of it and follows clip A again.
    model.setPartRoom (4, room);
    document.host.removeSource (document.clipB->getAudioSource());
    // Leaves time for shaping to go on after the clip is gone and before the tick, which is when
    // reading the clip's own scene would do harm.
    juce::Thread::sleep (20);
    model.timerCallback();
    ASSERT_EQ (model.getFollowedRegion(), document.aOnTrack1);
    ASSERT_NE (model.getPreviewEngine(), nullptr);
    // Clip A kept the room from the first edit while B was followed, and the new engine takes it
    // over from there.
    EXPECT_EQ (model.getPreviewEngine()->scene()->roomId (0), room);
    EXPECT_TRUE (shaped (0));
}

// Three sources report the transport, and the first fresh one counts, in the order processor,
// playback renderer, editor renderer. A report is fresh below 500 ms: at 499 it is used, at 500 it
// is passed over.
TEST_F (AraModelTest, ThePlayheadComesFromTheFreshestReport)
{
    TestClock clock (100000.0);
    const auto now = static_cast<std::uint32_t> (clock.now);
    struct Report { std::uint32_t ageMs; bool playing; double seconds; };
    struct Case { const char* name; Report processor, playback, editor; bool playing; double track, clip; };
    // Track 1: clip B at 1 s and clip A at 4 s (track start 1 s); clip mode follows A (4 s, from 0 s).
    const Case cases[] = {
        { "the processor's while fresh", { 100, true, 5.0 }, { 0, false, 7.0 }, { 0, false, 9.0 }, true, 4.0, 1.0 },
        { "then the playback renderer's", { 500, true, 5.0 }, { 499, false, 7.0 }, { 0, true, 9.0 }, false, 6.0, 3.0 },
        { "then the editor renderer's", { 600, true, 5.0 }, { 500, false, 7.0 }, { 10, true, 9.0 }, true, 8.0, 5.0 },
    };
    for (const auto binding : { trackMode, clipMode })
    {
        Document document (environment, binding);
        AraModel model (*document.processor);
        // The tick gathers the track's clips, and their earliest start is what track time is
        // counted from.
        model.timerCallback();
        auto& controller = document.controller();
        // Writes the reports directly where the processor and the renderers would leave them, each
        // stamped by its age, so no audio has to run.
        const auto set = [&] (const Case& c) {
            document.processor->hostReportMs = now - c.processor.ageMs;
            document.processor->isPlaying = c.processor.playing;
            document.processor->hostSeconds = c.processor.seconds;
            for (auto [report, values] : { std::pair { &controller.playbackPosition, c.playback }, std::pair { &controller.editorPosition, c.editor } })
            {
                report->stampMs = now - values.ageMs;
                report->playing = values.playing;
                report->seconds = values.seconds;
            }
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            set (c);
            EXPECT_EQ (model.isPlaying(), c.playing);
            EXPECT_DOUBLE_EQ (model.getPlayheadSeconds(), binding.shape == std::string ("renderers") ? c.track : c.clip);
        }
        // Every report stale: track mode stays where it was last seen, clip mode takes the processor's.
        set ({ "stale", { 900, true, 5.0 }, { 700, true, 7.0 }, { 600, true, 9.0 }, false, 0.0, 0.0 });
        if (binding.shape == std::string ("renderers"))
        {
            EXPECT_FALSE (model.isPlaying());
            // 8.0 is the position of the last fresh case, host second 9. None of the stale
            // positions 5, 7 and 9 is taken up, and playing reads false although all three reports
            // say true.
            EXPECT_DOUBLE_EQ (model.getPlayheadSeconds(), 8.0);
        }
        else
        {
            EXPECT_TRUE (model.isPlaying());
            // The processor's report is used even at 900 ms old: host second 5 less the clip's
            // start at 4 s.
            EXPECT_DOUBLE_EQ (model.getPlayheadSeconds(), 1.0);
        }
    }
}

// A seek is turned into host time and sent as requests to the host's transport. While playing, the
// transport is stopped first and started again after the move, and the order of the three matters.
TEST_F (AraModelTest, SeekingAsksTheHostsTransport)
{
    TestClock clock (100000.0);
    struct Case { const char* name; Binding binding; bool playing; double seconds; juce::StringArray expected; };
    // Track 1 starts at 1 s, so 2 s on the track is host position 3, and -5 would be -4 and is
    // raised to 0. Clip A starts at 4 s, so 0.05 s becomes 4.05.
    const Case cases[] = {
        { "track, playing", trackMode, true, 2.0, { "stop", "position 3", "start" } },
        { "track, stopped", trackMode, false, 2.0, { "position 3" } },
        { "track, before the timeline", trackMode, false, -5.0, { "position 0" } },
        { "clip, stopped", clipMode, false, 0.05, { "position 4.05" } },
        { "clip, playing", clipMode, true, 0.5, { "stop", "position 4.5", "start" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Document document (environment, c.binding);
        AraModel model (*document.processor);
        model.timerCallback();
        // A fresh stamp is needed for the playing flag to count, as in track mode a stale report
        // would read as stopped.
        document.processor->hostReportMs = static_cast<std::uint32_t> (clock.now);
        document.processor->isPlaying = c.playing;
        EXPECT_TRUE (model.canSeek());
        model.seek (c.seconds);
        EXPECT_EQ (document.host.transport.requests, c.expected);

        document.host.offersTransport = false;
        EXPECT_FALSE (model.canSeek());
        // Without a transport the call must add no request, so the list is still the one from the
        // first seek.
        model.seek (c.seconds);
        EXPECT_EQ (document.host.transport.requests, c.expected);
    }
}

// Each setting is checked in both places: the one in use must change and the other must keep its
// default. The model's getter has to read from the same place as its setter writes.
TEST_F (AraModelTest, OutputSettingsLandOnTheControllerOrInRendererModeOnTheProcessor)
{
    for (const auto binding : { clipMode, rendererMode })
    {
        // Of the two bindings used here, the one without a playback renderer is renderer mode.
        const bool renderer = binding.roles.playbackRenderer == false;
        SCOPED_TRACE (renderer ? "renderer mode" : "clip mode");
        Document document (environment, binding);
        AraModel model (*document.processor);
        auto& controller = document.controller();
        auto& parameters = document.processor->parameters;
        // Parameters store values from 0 to 1, so they are converted back to their own units
        // before comparing.
        const auto parameter = [&] (const char* id) { return parameters.getParameter (id)->convertFrom0to1 (parameters.getParameter (id)->getValue()); };

        auto stamp = model.getChangeStamp();
        // Tells whether the change stamp differs from the one at the previous call, and remembers
        // the new one. Each call therefore covers only the setter just before it.
        const auto moved = [&] {
            const auto now = model.getChangeStamp();
            return std::exchange (stamp, now) != now;
        };

        model.setCompare (true);
        EXPECT_TRUE (model.getCompare());
        EXPECT_EQ (controller.compare.load(), ! renderer);
        EXPECT_EQ (parameter (rev::GlobalParamId::compare) > 0.5f, renderer);
        EXPECT_TRUE (moved());

        model.setOutputGain (-6.0f);
        EXPECT_FLOAT_EQ (model.getOutputGain(), -6.0f);
        EXPECT_FLOAT_EQ (controller.outputGainDb.load(), renderer ? 0.0f : -6.0f);
        // The value has been to the 0 to 1 range and back, so it is compared with a small
        // tolerance, unlike the controller's own float.
        EXPECT_NEAR (parameter (rev::GlobalParamId::output), renderer ? -6.0f : 0.0f, 0.01f);
        EXPECT_TRUE (moved());

        model.setOriginalTrim (3.0f);
        EXPECT_FLOAT_EQ (model.getOriginalTrim(), 3.0f);
        EXPECT_FLOAT_EQ (controller.originalTrimDb.load(), renderer ? 0.0f : 3.0f);
        EXPECT_NEAR (parameter (rev::GlobalParamId::origTrim), renderer ? 3.0f : 0.0f, 0.01f);
        EXPECT_TRUE (moved());

        EXPECT_TRUE (model.getLimiterOn());
        model.setLimiterOn (false);
        EXPECT_FALSE (model.getLimiterOn());
        // The limiter is on by default, so in renderer mode the controller's flag stays true and
        // only the parameter goes off.
        EXPECT_EQ (controller.limiterOn.load(), renderer);
        EXPECT_EQ (parameter (rev::GlobalParamId::limiter) > 0.5f, ! renderer);
        EXPECT_TRUE (moved());

        (renderer ? document.processor->limiterGain : controller.limiterGain) = 0.5f;
        EXPECT_FLOAT_EQ (model.takeLimiterGain(), 0.5f);
        // Taking the gain also resets it. The second call gives 2.0 and not 0.5 again, so one
        // reading is not shown twice.
        EXPECT_FLOAT_EQ (model.takeLimiterGain(), 2.0f);
    }
}

} // namespace
