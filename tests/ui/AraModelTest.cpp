#include "ara/SonavelAudioModification.h"
#include "ara/SonavelDocumentController.h"
#include "ara/host/AudioSource.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/EditorView.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/PlaybackRenderer.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/AraTestHost.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/AraModel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace
{
using Roles = rev::ara::ProcessorExtension::Roles;
using rev::ui::AraModel;

/** The scope a binding gives the model: "insert" with only an editor renderer is renderer mode,
    "renderers" track mode, "insert" with a playback renderer clip mode. */
struct Binding
{
    const char* shape;
    Roles roles;
};
constexpr Binding rendererMode { "insert", { false, true, true } };
constexpr Binding trackMode { "renderers", { true, false, true } };
constexpr Binding clipMode { "insert", { true, true, true } };

/** A host document of two clips on two tracks, with a plug-in processor bound to it: track 1 plays
    clip A at 4 s and clip B at 1 s, track 2 plays clip B at 0.5 s. */
struct Document
{
    Document (testsupport::ScopedEnvironment& environment, Binding binding, bool withClips = true)
    {
        if (withClips)
            addClips();
        environment.set ("SONAVEL_ARA_HOST_SHAPE", binding.shape);
        processor = processortest::makeProcessor (false);
        host.bind (*processor, binding.roles);
    }

    void addClips()
    {
        host.edit ([this]
        {
            const std::vector<std::vector<float>> silence (2, std::vector<float> (4410, 0.0f));
            sourceA = &host.addSource (silence, 44100.0, juce::String ("A"));
            auto& sourceB = host.addSource (silence, 44100.0, juce::String ("B"));
            clipA = &host.addModification (*sourceA, "clip A");
            clipB = &host.addModification (sourceB, "clip B");
            track1 = &host.addTrack ("Track 1", 0);
            track2 = &host.addTrack ("Track 2", 1);
            aOnTrack1 = &host.addRegion (*clipA, *track1, 0.0, 0.1, 4.0);
            bOnTrack1 = &host.addRegion (*clipB, *track1, 0.0, 0.1, 1.0);
            bOnTrack2 = &host.addRegion (*clipB, *track2, 0.0, 0.1, 0.5);
        });
    }

    static rev::SonavelAudioModification& ours (rev::ara::AudioModification* clip)
    {
        return dynamic_cast<rev::SonavelAudioModification&> (*clip);
    }

    rev::ara::EditorView& view() { return *processor->getEditorView(); }
    rev::ara::EditorRenderer& editorRenderer() { return *processor->getEditorRenderer(); }
    rev::SonavelDocumentController& controller() { return host.controllerAs<rev::SonavelDocumentController>(); }

    void showSelection (std::vector<rev::ara::PlaybackRegion*> regions)
    {
        host.showSelection (view(), { std::move (regions), {}, std::nullopt });
    }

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

struct AraModelTest : ::testing::Test
{
    AraModelTest()
    {
        environment.set ("SONAVEL_ARA_STREAMS", std::nullopt);
        SonavelProcessor::setHostTypeForTesting (juce::PluginHostType::UnknownHost);
    }

    ~AraModelTest() override { SonavelProcessor::setHostTypeForTesting (std::nullopt); }

    juce::ScopedJuceInitialiser_GUI gui;
    testsupport::ScopedEnvironment environment;
};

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

TEST_F (AraModelTest, FollowsFirstTheRenderersRegionsThenTheDocumentsFirstTrack)
{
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
        c.setup (document);

        AraModel model (*document.processor);
        const rev::ara::PlaybackRegion* regions[] = { nullptr, document.aOnTrack1, document.bOnTrack1, document.bOnTrack2 };
        EXPECT_EQ (model.getFollowedRegion(), regions[c.expected]);
        EXPECT_EQ (model.getScene() == nullptr, c.expected == none);
    }
}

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
        environment.set ("SONAVEL_ARA_STREAMS", c.streams);
        Document document (environment, c.binding);
        document.processor->session.quality = 0;
        AraModel model (*document.processor);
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
        EXPECT_EQ (scenes[c.scene]->roomId (2), "hall");
        EXPECT_NE (model.getChangeStamp(), stamp);
    }
}

TEST_F (AraModelTest, FollowsEachNewSelectionClosingTheStepLeftOpenOnThePreviousClip)
{
    Document document (environment, clipMode);
    AraModel model (*document.processor);
    document.showSelection ({ document.bOnTrack2 });
    ASSERT_EQ (model.getFollowedRegion(), document.bOnTrack2);

    auto& clipB = Document::ours (document.clipB);
    clipB.undoHistory.begin (clipB.scene, {}, false);
    clipB.undoHistory.begin (clipB.scene, {}, false); // nested: still closed
    model.setPartRoom (3, "plate");

    const auto stamp = model.getChangeStamp();
    document.showSelection ({ document.aOnTrack1, document.bOnTrack1 });
    EXPECT_EQ (model.getFollowedRegion(), document.aOnTrack1);
    EXPECT_NE (model.getChangeStamp(), stamp);
    EXPECT_FALSE (clipB.undoHistory.isStepOpen());
    ASSERT_EQ (clipB.undoHistory.getEntries().size(), 1u);
    EXPECT_EQ (clipB.undoHistory.getEntries().front().name, "room change");
    EXPECT_EQ (model.getScene(), &Document::ours (document.clipA).scene);

    // Another region of the clip followed before: nothing to close there any more.
    document.showSelection ({ document.bOnTrack1 });
    EXPECT_EQ (model.getFollowedRegion(), document.bOnTrack1);
    EXPECT_EQ (clipB.undoHistory.getEntries().size(), 1u);
}

TEST_F (AraModelTest, InRendererModeASelectionCountsOnlyWithRegionsTheRendererShows)
{
    Document document (environment, rendererMode);
    document.host.select (document.editorRenderer(), *document.bOnTrack2);
    AraModel model (*document.processor);
    ASSERT_EQ (model.getFollowedRegion(), document.bOnTrack2);

    document.showSelection ({ document.aOnTrack1 });
    EXPECT_EQ (model.getFollowedRegion(), document.bOnTrack2);
    document.host.select (document.editorRenderer(), *document.bOnTrack1);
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
    alignas (AraModel) std::byte storage[sizeof (AraModel)];
    auto* model = new (storage) AraModel (*document.processor);
    const auto listenerOffset = reinterpret_cast<std::byte*> (static_cast<rev::ara::EditorView::Listener*> (model)) - storage;
    model->~AraModel();

    // Were the model still registered, the view would call whatever now lives where its listener was.
    auto* spy = new (storage + listenerOffset) SelectionSpy;
    document.showSelection ({ document.bOnTrack2 });
    EXPECT_EQ (spy->calls, 0);
    spy->~SelectionSpy();
}

TEST_F (AraModelTest, TheTimerDropsARegionTheHostRemovedAndFollowsAnother)
{
    Document document (environment, clipMode, false);
    AraModel model (*document.processor);
    EXPECT_EQ (model.getFollowedRegion(), nullptr);

    document.addClips();
    model.timerCallback();
    ASSERT_EQ (model.getFollowedRegion(), document.aOnTrack1);

    document.showSelection ({ document.aOnTrack1 }); // the view keeps this selection after the removal
    document.host.removeSource (*document.sourceA);
    EXPECT_EQ (model.getScene(), nullptr); // the removed clip's scene is never handed out
    EXPECT_EQ (model.getUndoHistory(), nullptr);
    model.timerCallback();
    EXPECT_EQ (model.getFollowedRegion(), document.bOnTrack1);
    EXPECT_EQ (model.getScene(), &Document::ours (document.clipB).scene);
}

} // namespace
