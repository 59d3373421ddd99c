/*
 * Drives a document controller through a simulated host and checks the object graph, the
 * controller's event list and the plug-in roles that result. Objects are built inside host.edit,
 * which opens and closes an edit cycle, and in a fixed order: a source, then a modification of it,
 * then a track, then a region that needs both. The lambdas pass addresses out so that the test can
 * go on using the objects after the cycle has closed. The last tests bind a processor to the
 * controller and follow its renderers and its editor view.
 */
#include "tests/ara/host/RecordingController.h"
#include "tests/support/AraTestHost.h"

#include "ara/host/AudioModification.h"
#include "ara/host/AudioSource.h"
#include "ara/host/Document.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/EditorView.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/PlaybackRenderer.h"
#include "ara/host/RegionSequence.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

using testsupport::AraTestHost;
using testsupport::RecordingController;

// The outer vector holds channels and the inner ones frames, so silence (2, 480) makes a source
// that reports 2 channels and 480 samples.
std::vector<std::vector<float>> silence (int channels, int frames)
{
    return std::vector<std::vector<float>> ((std::size_t) channels, std::vector<float> ((std::size_t) frames, 0.0f));
}

// GoogleTest builds a new fixture for each test, so no event or object carries over from one to
// the next.
struct Document : ::testing::Test
{
    // The host has to stand before the controller reference, because members are initialised in
    // the order of declaration and the reference is taken from the host.
    AraTestHost host { RecordingController::factory() };
    RecordingController& controller = host.controllerAs<RecordingController>();
};

TEST_F (Document, EditCyclesFrameEveryChangeAndRefuseMisuse)
{
    rev::ara::AudioSource* source = nullptr;
    host.edit ([&] { source = &host.addSource (silence (1, 10), 48000.0, juce::String ("Kick")); });
    // Making a source records nothing between the two entries, so the list shows just the frame of
    // the cycle.
    EXPECT_EQ (controller.events, (std::vector<std::string> { "begin", "end" }));
    EXPECT_FALSE (controller.isEditing());

    struct Misuse { const char* name; std::function<void()> call; };
    const Misuse misuses[] = {
        { "a source made outside", [&] { host.addSource (silence (1, 4), 44100.0, std::nullopt); } },
        { "a source changed outside", [&] { controller.updateAudioSourceProperties (*source, source->getProperties()); } },
        { "a track made outside", [&] { host.addTrack ("Drums", 0); } },
        { "an archive restored outside", [&] { host.restoreArchive ({}); } },
        { "an edit cycle ended twice", [&] { controller.endEditing(); } },
        { "nested edit cycles", [&] { host.edit ([&] { controller.beginEditing(); }); } },
    };
    // The calls run one after another on the same document, so a refused call must also leave no
    // cycle open for the next one. The counts after the loop check that nothing was half made.
    for (const auto& misuse : misuses)
    {
        SCOPED_TRACE (misuse.name);
        EXPECT_THROW (misuse.call(), std::logic_error);
    }
    // The last case throws from inside host.edit, when the outer cycle is already open. Close it
    // here if the exception left it open, so that the document is not torn down in the middle of
    // an edit.
    if (controller.isEditing())
        controller.endEditing();
    // This is the source made at the top; the refused calls added neither a second one nor a
    // track.
    EXPECT_EQ (controller.getDocument().getAudioSources().size(), 1u);
    EXPECT_TRUE (controller.getDocument().getRegionSequences().empty());
}

TEST_F (Document, ObjectsHangTogetherAsTheHostBuiltThem)
{
    rev::ara::AudioSource* source = nullptr;
    rev::ara::AudioModification* modification = nullptr;
    rev::ara::RegionSequence* drums = nullptr;
    rev::ara::RegionSequence* bass = nullptr;
    rev::ara::PlaybackRegion* region = nullptr;
    host.edit ([&] {
        source = &host.addSource (silence (2, 480), 48000.0, std::nullopt, "source-1");
        modification = &host.addModification (*source, "mod-1");
        drums = &host.addTrack ("Drums", 3);
        bass = &host.addTrack ("Bass", 4);
        // The source lasts 480 / 48000 = 0.01 s, so a region from 0.001 s with a length of 0.005 s
        // ends at 0.006 s, inside it. The last number is the start in playback time.
        region = &host.addRegion (*modification, *drums, 0.001, 0.005, 2.0);
    });
    EXPECT_FALSE (source->getName().has_value());
    EXPECT_EQ (source->getPersistentId(), "source-1");
    EXPECT_EQ (source->getSampleCount(), 480);
    EXPECT_EQ (source->getChannelCount(), 2);
    EXPECT_EQ (modification->getPersistentId(), "mod-1");
    // Addresses are compared, not contents: the region has to lead back to the very objects the
    // host was given.
    EXPECT_EQ (&region->getAudioModification().getAudioSource(), source);
    EXPECT_EQ (&region->getRegionSequence(), drums);
    EXPECT_DOUBLE_EQ (region->getStartInModification(), 0.001);
    EXPECT_DOUBLE_EQ (region->getDurationInModification(), 0.005);
    EXPECT_DOUBLE_EQ (region->getStartInPlayback(), 2.0);
    EXPECT_EQ (drums->getOrderIndex(), 3);
    ASSERT_EQ (drums->getPlaybackRegions().size(), 1u);

    // Moving the region to another track moves it between the tracks' lists.
    host.edit ([&] { controller.updatePlaybackRegionProperties (*region, { bass, 0.0, 0.005, 1.0, 0.005 }); });
    // The track listed this region before the update, so an empty list proves that the old entry
    // was taken out and not just a new one added to the other track.
    EXPECT_TRUE (drums->getPlaybackRegions().empty());
    EXPECT_EQ (bass->getPlaybackRegions(), std::vector<rev::ara::PlaybackRegion*> { region });
}

TEST_F (Document, ObjectsGoOnlyAfterWhatHangsOnThem)
{
    rev::ara::AudioSource* source = nullptr;
    rev::ara::AudioModification* modification = nullptr;
    rev::ara::RegionSequence* track = nullptr;
    host.edit ([&] {
        source = &host.addSource (silence (1, 100), 44100.0, juce::String ("Clip"));
        modification = &host.addModification (*source, "m");
        track = &host.addTrack ("Track", 0);
        host.addRegion (*modification, *track, 0.0, 0.001, 0.0);
    });
    // The cycle is opened by hand so that the throws below come from the objects that still depend
    // on each one, and not from the rule against changes outside a cycle.
    controller.beginEditing();
    // The source still has a modification, the modification a region, and the track that same
    // region, so none of the three may go yet.
    EXPECT_THROW (controller.destroyAudioSource (*source), std::logic_error);
    EXPECT_THROW (controller.destroyAudioModification (*modification), std::logic_error);
    EXPECT_THROW (controller.destroyRegionSequence (*track), std::logic_error);
    controller.endEditing();
    EXPECT_EQ (controller.getDocument().getAudioSources().size(), 1u);

    // Destroyed in order, the plug-in hears of the source while it is still in the document.
    controller.events.clear();
    // This opens a cycle of its own and clears away what hangs on the source first. The track
    // survives it, with an empty region list.
    host.removeSource (*source);
    EXPECT_EQ (controller.events, (std::vector<std::string> { "begin", "destroy source", "end" }));
    // The count is taken inside the hook: 1 means the source was still listed then, 0 would mean
    // it had gone already, and the initial -1 that the hook never ran.
    EXPECT_EQ (controller.sourceCountAtDestroy, 1);
    EXPECT_TRUE (controller.getDocument().getAudioSources().empty());
    EXPECT_TRUE (track->getPlaybackRegions().empty());
}

TEST_F (Document, ArchiveRoundTripReachesANewController)
{
    controller.archiveText = "tracks: 2";
    const auto archive = host.storeArchive();

    // The second host has its own controller and document, so the text can reach it through the
    // archive alone.
    AraTestHost later { RecordingController::factory() };
    auto& restored = later.controllerAs<RecordingController>();
    bool read = false;
    later.edit ([&] { read = later.restoreArchive (archive); });
    EXPECT_TRUE (read);
    EXPECT_EQ (restored.restoredText, "tracks: 2");
    EXPECT_EQ (restored.events, (std::vector<std::string> { "begin", "restore", "end" }));

    // An archive the plug-in cannot read is reported, not taken.
    bool readEmpty = true;
    // The flag starts at true, as the one above starts at false, so that a restore that never ran
    // would fail the check.
    later.edit ([&] { readEmpty = later.restoreArchive ({}); });
    EXPECT_FALSE (readEmpty);
}

TEST_F (Document, RegionsNotifyTheHostOnlyWhenAsked)
{
    rev::ara::PlaybackRegion* region = nullptr;
    host.edit ([&] {
        auto& modification = host.addModification (host.addSource (silence (1, 100), 44100.0, std::nullopt), "m");
        region = &host.addRegion (modification, host.addTrack ("T", 0), 0.0, 0.001, 0.0);
    });
    // The last argument decides whether the host is told: with false the change leaves its list
    // empty, with true it adds one entry.
    region->notifyContentChanged (rev::ara::ContentUpdateScopes::samplesOnly(), false);
    EXPECT_TRUE (host.notifications().empty());
    region->notifyContentChanged (rev::ara::ContentUpdateScopes::samplesOnly(), true);
    ASSERT_EQ (host.notifications().size(), 1u);
    EXPECT_EQ (host.notifications()[0].region, region);
    EXPECT_EQ (host.notifications()[0].scopes, rev::ara::ContentUpdateScopes::samplesOnly());

    // The region asks its controller for head and tail, so a value set after the region was made
    // still shows.
    controller.tailSeconds = 2.5;
    EXPECT_DOUBLE_EQ (region->getHeadAndTail().tailSeconds, 2.5);
}

struct BoundProcessor : rev::ara::ProcessorExtension
{
    int bindings = 0;
    bool hadRenderersAtBinding = false;

protected:
    void didBindToARA() noexcept override
    {
        ++bindings;
        // Looking from inside the callback proves that the renderers exist before the processor
        // hears of the binding. Either one is enough, since each case below asks for at least one.
        hadRenderersAtBinding = getPlaybackRenderer() != nullptr || getEditorRenderer() != nullptr;
    }
};

TEST_F (Document, BindingMakesTheRolesAskedForOnce)
{
    struct Case { const char* name; rev::ara::ProcessorExtension::Roles roles; };
    const Case cases[] = {
        { "playback only", { true, false, false } },
        { "editor renderer and view", { false, true, true } },
        { "all", { true, true, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case needs a new processor, because one that is already bound refuses to be bound
        // again.
        BoundProcessor processor;
        EXPECT_FALSE (processor.isBoundToARA());
        host.bind (processor, c.roles);
        EXPECT_TRUE (processor.isBoundToARA());
        EXPECT_EQ (processor.getDocumentController(), &controller);
        EXPECT_EQ (processor.getPlaybackRenderer() != nullptr, c.roles.playbackRenderer);
        EXPECT_EQ (processor.getEditorRenderer() != nullptr, c.roles.editorRenderer);
        EXPECT_EQ (processor.getEditorView() != nullptr, c.roles.editorView);
        EXPECT_EQ (processor.bindings, 1);
        EXPECT_TRUE (processor.hadRenderersAtBinding);

        auto* renderer = processor.getPlaybackRenderer();
        // The second call asks for all three roles but must change nothing. In the case without a
        // playback renderer the pointer is null before and has to stay null.
        EXPECT_FALSE (processor.bindToDocumentController (controller, { true, true, true }));
        EXPECT_EQ (processor.bindings, 1);
        EXPECT_EQ (processor.getPlaybackRenderer(), renderer);
    }
}

struct SelectionRecorder : rev::ara::EditorView::Listener
{
    std::vector<std::size_t> regionCounts;
    rev::ara::EditorView* removeSelfFrom = nullptr;

    void onNewSelection (const rev::ara::ViewSelection& selection) override
    {
        regionCounts.push_back (selection.playbackRegions.size());
        // Leaving from within the callback changes the listener list while the view is going
        // through it, which the view has to cope with.
        if (removeSelfFrom != nullptr)
            removeSelfFrom->removeListener (*this);
    }
};

TEST_F (Document, EditorViewTellsItsListenersEachSelection)
{
    rev::ara::PlaybackRegion* region = nullptr;
    host.edit ([&] {
        auto& modification = host.addModification (host.addSource (silence (1, 100), 44100.0, std::nullopt), "m");
        region = &host.addRegion (modification, host.addTrack ("T", 0), 0.0, 0.001, 0.0);
    });
    BoundProcessor processor;
    host.bind (processor, { false, true, true });
    auto& view = *processor.getEditorView();

    SelectionRecorder first, once, removed;
    view.addListener (first);
    // Adding a listener twice must not make it hear twice: the expected counts are 1 and 0, not 1,
    // 1, 0 and 0.
    view.addListener (first);
    view.addListener (once);
    view.addListener (removed);
    view.removeListener (removed);
    once.removeSelfFrom = &view;

    host.showSelection (view, { { region }, {}, juce::Range<double> (0.0, 1.0) });
    // An empty selection is passed on too. It gives the first listener its 0, while the one that
    // removed itself after the first selection stays at a single entry.
    host.showSelection (view, {});
    EXPECT_EQ (first.regionCounts, (std::vector<std::size_t> { 1, 0 }));
    EXPECT_EQ (once.regionCounts, (std::vector<std::size_t> { 1 }));
    EXPECT_TRUE (removed.regionCounts.empty());
    EXPECT_TRUE (view.getSelection().playbackRegions.empty());
}

} // namespace
