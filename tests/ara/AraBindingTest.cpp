/*
 * Binds processors to ARA documents through a test host and checks what the binding leaves behind:
 * flags on the processor, the controller's list of owners, the session mode and the numbered log
 * records. Environment variables and host type are set before the processor is made and bound, and
 * a sequence number taken beforehand limits the record checks to what follows it. Factories built
 * from a template swap the editor renderer that the controller makes, so that the handing over and
 * clearing of owners can be watched. The last test needs no document and sends a room change from
 * the host's side.
 */
#include "ara/SonavelDocumentController.h"
#include "ara/SonavelEditorRenderer.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/EditorView.h"
#include "ara/host/PlaybackRenderer.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/AraTestHost.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace
{

using processortest::nextSequence;
using processortest::recordsSince;
using Roles = rev::ara::ProcessorExtension::Roles;
using Host = juce::PluginHostType::HostType;

/** Every owner given to an editor renderer of ours, in order (it outlives the renderers). */
std::vector<rev::AraOwner*> ownersGiven;

/** The plug-in's editor renderer, noting every owner it is given. */
struct OwnEditorRenderer : rev::SonavelEditorRenderer
{
    using rev::SonavelEditorRenderer::SonavelEditorRenderer;

    void setOwner (rev::AraOwner* newOwner) override
    {
        // Null is noted like any other value, so a test can see an owner being taken away as well
        // as given. The base class still gets the call, so the renderer behaves as it does in the
        // plug-in.
        ownersGiven.push_back (newOwner);
        rev::SonavelEditorRenderer::setOwner (newOwner);
    }
};

/** Sonavel's document controller, making editor renderers of the given kind. */
template <typename EditorRendererKind>
struct ControllerMaking : rev::SonavelDocumentController
{
    using rev::SonavelDocumentController::SonavelDocumentController;

protected:
    // The kind must derive from rev::ara::EditorRenderer and be constructible from the controller,
    // or the template does not compile.
    std::unique_ptr<rev::ara::EditorRenderer> makeEditorRenderer() override
    {
        return std::make_unique<EditorRendererKind> (*this);
    }
};

// The static local exists once per renderer kind. It is built on the first call and lives until
// the program ends, so the returned reference stays valid for the hosts of several tests.
template <typename EditorRendererKind>
const rev::ara::Factory& factoryMaking()
{
    static const rev::ara::Factory factory {
        "Sonavel",
        [] (rev::ara::HostInterface& host, const juce::String& name) -> std::unique_ptr<rev::ara::DocumentController> {
            // The inherited constructor takes the host and name unchanged, so this controller
            // differs from the plug-in's in the renderer it makes and nothing else.
            return std::make_unique<ControllerMaking<EditorRendererKind>> (host, name);
        }
    };
    return factory;
}

/** Editor renderers that note their owners. */
const rev::ara::Factory& factoryWithOwnEditorRenderer() { return factoryMaking<OwnEditorRenderer>(); }
/** The layer's plain editor renderers, not the plug-in's. */
const rev::ara::Factory& factoryWithPlainEditorRenderer() { return factoryMaking<rev::ara::EditorRenderer>(); }

// JUCE's AudioProcessor constructor takes its wrapper type from the value set for the next
// plug-in, so the value must be set before the processor is made. It is put back to undefined
// afterwards, or a processor made later by other code would take the same wrapper.
std::unique_ptr<SonavelProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<SonavelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// Needs a processor already bound with an editor renderer, because the pointer is dereferenced
// without a check. If the renderer is of another kind, the cast to a reference throws
// std::bad_cast and the test fails there.
OwnEditorRenderer& ownEditorRenderer (SonavelProcessor& processor)
{
    return dynamic_cast<OwnEditorRenderer&> (*processor.getEditorRenderer());
}

// Builds the text expected of a 0x0301 record. The tests pass the three role flags in the order of
// Roles, then registered, host shape, streams and wrapper type. For example { 0, 1, 0, 1, 0, 1,
// vst3 } is an editor renderer alone, registered, in shape 0, streaming, and the text starts with
// "D 0x0301 0 1 0 1 0 1".
std::string boundRecord (std::initializer_list<int> values)
{
    std::string text = "D 0x0301";
    for (const auto value : values)
        text += " " + std::to_string (value);
    return text;
}

// The wrapper types as plain integers, ready to stand last in the values given to boundRecord.
constexpr int vst3 = juce::AudioProcessor::wrapperType_VST3;
constexpr int aax = juce::AudioProcessor::wrapperType_AAX;

class AraBinding : public ::testing::Test
{
protected:
    // Both variables start unset, so that values in the environment of whoever runs the tests
    // cannot change a result. Tests that need a value set it afterwards.
    void SetUp() override
    {
        environment.set ("SONAVEL_ARA_HOST_SHAPE", std::nullopt);
        environment.set ("SONAVEL_ARA_STREAMS", std::nullopt);
    }
    // The host type is set through a static function and so outlasts a processor. Without this
    // reset the next test would run with the host of the last one.
    void TearDown() override { SonavelProcessor::setHostTypeForTesting (std::nullopt); }

    testsupport::ScopedEnvironment environment;
};

TEST_F (AraBinding, HostShapeFromTheVariableElseTheWrapperElseTheHost)
{
    struct Case
    {
        std::optional<std::string> shapeVariable;
        Host host;
        juce::AudioProcessor::WrapperType wrapper;
        int shape;
    };
    // The rows are ordered by precedence. The exact words "renderers" and "insert" win over both
    // host and wrapper, so "insert" gives 0 even in AAX. "Renderers" with a capital is not
    // recognised and the host decides, which is why it appears with both results, 0 and 1. The
    // empty string counts as unset too. Without a recognised word the AAX wrapper gives 1 for
    // hosts that give 0 in VST3.
    const Case cases[] = {
        { "renderers", Host::AppleLogic, juce::AudioProcessor::wrapperType_VST3, 1 },
        { "insert", Host::SteinbergCubase10, juce::AudioProcessor::wrapperType_VST3, 0 },
        { "insert", Host::Reaper, juce::AudioProcessor::wrapperType_AAX, 0 },
        { "Renderers", Host::Reaper, juce::AudioProcessor::wrapperType_VST3, 0 },
        { "Renderers", Host::SteinbergCubase10_5, juce::AudioProcessor::wrapperType_VST3, 1 },
        { std::nullopt, Host::SteinbergCubase5Bridged, juce::AudioProcessor::wrapperType_VST3, 1 },
        { std::nullopt, Host::SteinbergNuendoGeneric, juce::AudioProcessor::wrapperType_VST3, 1 },
        { std::nullopt, Host::StudioOne, juce::AudioProcessor::wrapperType_VST3, 1 },
        { std::nullopt, Host::MagixSamplitude, juce::AudioProcessor::wrapperType_VST3, 1 },
        { std::nullopt, Host::MagixSequoia, juce::AudioProcessor::wrapperType_VST3, 1 },
        { std::nullopt, Host::AppleLogic, juce::AudioProcessor::wrapperType_VST3, 0 },
        { std::nullopt, Host::Reaper, juce::AudioProcessor::wrapperType_VST3, 0 },
        { std::nullopt, Host::UnknownHost, juce::AudioProcessor::wrapperType_VST3, 0 },
        { std::nullopt, Host::Reaper, juce::AudioProcessor::wrapperType_AAX, 1 },
        { "", Host::AppleLogic, juce::AudioProcessor::wrapperType_AAX, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shapeVariable.value_or ("(unset)") + " host " + std::to_string ((int) c.host)
                      + " wrapper " + std::to_string ((int) c.wrapper));
        environment.set ("SONAVEL_ARA_HOST_SHAPE", c.shapeVariable);
        SonavelProcessor::setHostTypeForTesting (c.host);
        testsupport::AraTestHost host (rev::SonavelDocumentController::araFactory());
        auto& controller = host.controllerAs<rev::SonavelDocumentController>();
        // Starts from the opposite shape, 0 where 1 is expected and 1 where 0 is, so the check
        // below passes only if the bind really wrote the value.
        controller.hostShape = 1 - c.shape;
        auto processor = makeProcessor (c.wrapper);

        const auto from = nextSequence();
        // Binding without either renderer keeps the rest of the record constant: nothing is
        // registered and nothing streams, so shape and wrapper are the only values that vary
        // between cases.
        host.bind (*processor, { false, false, true });

        EXPECT_EQ (controller.hostShape.load(), c.shape);
        EXPECT_EQ (recordsSince (from, 0x0301), std::vector { boundRecord ({ 0, 0, 1, 0, c.shape, 0, (int) c.wrapper }) });
    }
}

TEST_F (AraBinding, RolesDecideRendererModeRegistrationStreamingAndMode)
{
    struct Case
    {
        const char* name;
        const char* shapeVariable;
        Roles roles;
        Host host;
        std::optional<std::string> streamsVariable;
        juce::AudioProcessor::WrapperType wrapper;
        // A processor is registered in shape 0 when it has an editor renderer and no playback
        // renderer. Renderer mode follows registration in shape 0 and the playback renderer in
        // shape 1. Streaming needs registration first, then either the streaming host or the
        // variable set to exactly "1".
        bool registered, rendererMode, aaxRenderer, streams;
        std::int32_t modeAfter;   // the session starts in Live mode (0)
        std::string record;
    };
    // Some rows exist for a single contrast. The variable "0" does not stop streaming in the
    // streaming host, and "true" does not start it in another host, while "1" does. The first and
    // fifth rows have both the streaming host and "1" yet do not stream, because they are not
    // registered.
    const Case cases[] = {
        { "insert with both renderers", "insert", { true, true, false }, Host::Reaper, "1", juce::AudioProcessor::wrapperType_VST3,
          false, false, false, false, 1, boundRecord ({ 1, 1, 0, 0, 0, 0, vst3 }) },
        { "editor renderer only in the streaming host", "insert", { false, true, false }, Host::Reaper, "0",
          juce::AudioProcessor::wrapperType_VST3, true, true, false, true, 0, boundRecord ({ 0, 1, 0, 1, 0, 1, vst3 }) },
        { "editor renderer only, streams \"true\"", "insert", { false, true, true }, Host::AppleLogic, "true",
          juce::AudioProcessor::wrapperType_VST3, true, true, false, false, 1, boundRecord ({ 0, 1, 1, 1, 0, 0, vst3 }) },
        { "editor renderer only, streams \"1\"", "insert", { false, true, false }, Host::AppleLogic, "1",
          juce::AudioProcessor::wrapperType_VST3, true, true, false, true, 0, boundRecord ({ 0, 1, 0, 1, 0, 1, vst3 }) },
        { "insert without renderers", "insert", { false, false, true }, Host::Reaper, "1", juce::AudioProcessor::wrapperType_VST3,
          false, false, false, false, 1, boundRecord ({ 0, 0, 1, 0, 0, 0, vst3 }) },
        { "renderers shape with a playback renderer in AAX", "", { true, false, false }, Host::AppleLogic, "1",
          juce::AudioProcessor::wrapperType_AAX, false, true, true, false, 1, boundRecord ({ 1, 0, 0, 0, 1, 0, aax }) },
        { "renderers shape with a playback renderer", "renderers", { true, true, false }, Host::Reaper, "1",
          juce::AudioProcessor::wrapperType_VST3, false, true, false, false, 1, boundRecord ({ 1, 1, 0, 0, 1, 0, vst3 }) },
        { "renderers shape with an editor renderer only", "renderers", { false, true, false }, Host::Reaper, "1",
          juce::AudioProcessor::wrapperType_VST3, false, false, false, false, 1, boundRecord ({ 0, 1, 0, 0, 1, 0, vst3 }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        environment.set ("SONAVEL_ARA_HOST_SHAPE", c.shapeVariable);
        environment.set ("SONAVEL_ARA_STREAMS", c.streamsVariable);
        SonavelProcessor::setHostTypeForTesting (c.host);
        testsupport::AraTestHost host (factoryWithOwnEditorRenderer());
        auto& controller = host.controllerAs<rev::SonavelDocumentController>();
        auto processor = makeProcessor (c.wrapper);
        // Mode 0 is set before the counter is read, so the difference measured below belongs to
        // the bind alone.
        processor->session.quality = 0;
        const auto changes = processor->session.changeCounter.load();

        const auto from = nextSequence();
        host.bind (*processor, c.roles);

        EXPECT_EQ (controller.ownerCount(), c.registered ? 1 : 0);
        EXPECT_EQ (controller.hasOwner (*processor), c.registered);
        EXPECT_EQ (processor->controllerRef.get() != nullptr, c.registered);
        // Without the editor renderer role there may be no renderer to cast, so the owner is
        // checked just for the roles that include one. An unregistered processor must not appear
        // as its renderer's owner.
        if (c.roles.editorRenderer)
            EXPECT_EQ (ownEditorRenderer (*processor).currentOwner(), c.registered ? processor.get() : nullptr);
        // The number in the record is the count of owners after joining, here 1 because each case
        // has a fresh controller.
        EXPECT_EQ (recordsSince (from, 0x0303), c.registered ? std::vector<std::string> { "D 0x0303 1" } : std::vector<std::string> {});
        EXPECT_EQ (processor->rendererMode, c.rendererMode);
        EXPECT_EQ (processor->aaxRenderer, c.aaxRenderer);
        EXPECT_EQ (processor->hostStreams, c.streams);
        EXPECT_EQ (processor->session.quality, c.modeAfter);
        // A bind that does not stream moves the mode from 0 to 1 and counts as one change. A
        // streaming bind leaves the mode at 0 and must not signal a change that did not happen.
        EXPECT_EQ (processor->session.changeCounter.load() - changes, c.modeAfter == 0 ? 0 : 1);
        EXPECT_EQ (recordsSince (from, 0x0301), std::vector { c.record });
    }
}

TEST_F (AraBinding, OwnersAreListedOnceAndCountedInOrder)
{
    environment.set ("SONAVEL_ARA_HOST_SHAPE", "insert");
    testsupport::AraTestHost host (factoryWithOwnEditorRenderer());
    auto& controller = host.controllerAs<rev::SonavelDocumentController>();
    auto first = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    auto second = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    const auto changes = controller.changeCount.load();

    const auto from = nextSequence();
    host.bind (*first, { false, true, false });
    // Binding the same processor again must do nothing: no second entry, no new record and no
    // change of the count.
    host.bind (*first, { false, true, false });
    // A direct attempt to join is refused with false for a processor that is already listed.
    EXPECT_FALSE (controller.joinOwners (*first));
    host.bind (*second, { false, true, false });

    EXPECT_EQ (controller.ownerCount(), 2);
    // Four attempts give two records, with the counts 1 and 2 in the order of joining. The
    // repeated bind and the refused join add neither a record here nor a step in changeCount.
    EXPECT_EQ (recordsSince (from, 0x0303), (std::vector<std::string> { "D 0x0303 1", "D 0x0303 2" }));
    EXPECT_EQ (recordsSince (from, 0x0301).size(), 2u);
    EXPECT_EQ (controller.changeCount.load() - changes, 2);
    // The cast gives the address of the controller's AraOwnerList base, the type this comparison
    // is made in. The repeated attempts must not have cleared the reference.
    EXPECT_EQ (first->controllerRef.get(), static_cast<rev::AraOwnerList*> (&controller));
}

TEST_F (AraBinding, LeavingResetsOnlyTheSourcesNoOtherOwnerReports)
{
    environment.set ("SONAVEL_ARA_HOST_SHAPE", "insert");
    testsupport::AraTestHost host (factoryWithOwnEditorRenderer());
    auto& controller = host.controllerAs<rev::SonavelDocumentController>();
    std::vector<rev::SonavelAudioSource*> sources;
    std::vector<rev::ara::PlaybackRegion*> regions;
    // The whole model is built inside one host edit. Each clip has 4410 samples at 44100 Hz, which
    // is 0.1 s, the same as the length given for its region.
    host.edit ([&] {
        auto& track = host.addTrack ("Track", 0);
        for (int i = 0; i < 4; ++i)
        {
            auto& source = host.addSource ({ std::vector<float> (4410, 0.1f) }, 44100.0, juce::String ("Clip ") + juce::String (i));
            sources.push_back (&dynamic_cast<rev::SonavelAudioSource&> (source));
            regions.push_back (&host.addRegion (host.addModification (source, "m" + juce::String (i)), track, 0.0, 0.1, i * 0.1));
        }
    });
    using State = rev::SonavelAudioSource::State;
    // Sets the state directly and starts no job, so the states stay put until an owner leaves.
    const auto processing = [] (rev::SonavelAudioSource& source) { source.state = State::Processing; };
    processing (*sources[0]);                                // shared with the other owner
    processing (*sources[1]);                                // only the leaving owner's
    sources[2]->stretches.push_back ({});                    // processed, only the leaving owner's
    sources[2]->state = State::Ready;
    sources[3]->state = State::Ready;                        // nothing processed: left alone

    auto leaving = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    auto staying = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    host.bind (*leaving, { false, true, false });
    host.bind (*staying, { false, true, false });
    // The leaving processor shows all four regions and the staying one just the first. Source 0 is
    // therefore the one source that both report.
    for (auto* region : regions)
        host.select (ownEditorRenderer (*leaving), *region);
    host.select (ownEditorRenderer (*staying), *regions[0]);
    const auto changes = controller.changeCount.load();

    auto from = nextSequence();
    // Both binds have already noted owners, so the list is emptied to leave just what the
    // destruction adds.
    ownersGiven.clear();
    leaving.reset();

    // The record holds the sources reset and then the owners left. Sources 1 and 2 are reset,
    // source 0 is spared because the other owner still reports it, and source 3 has nothing to
    // reset and is not counted, which gives "2 1".
    EXPECT_EQ (recordsSince (from, 0x0304), std::vector<std::string> { "D 0x0304 2 1" });
    EXPECT_EQ (ownersGiven, std::vector<rev::AraOwner*> { nullptr });   // the renderer's owner cleared
    EXPECT_EQ (controller.ownerCount(), 1);
    EXPECT_EQ (sources[0]->state.load(), State::Processing);
    EXPECT_EQ (sources[1]->state.load(), State::Idle);
    EXPECT_TRUE (sources[2]->stretches.empty());
    EXPECT_EQ (sources[3]->state.load(), State::Ready);
    EXPECT_GT (controller.changeCount.load(), changes);

    from = nextSequence();
    // With the last owner gone nobody reports source 0 any more, so it is reset now. One source
    // and no owners left give "1 0".
    staying.reset();
    EXPECT_EQ (recordsSince (from, 0x0304), std::vector<std::string> { "D 0x0304 1 0" });
    EXPECT_EQ (sources[0]->state.load(), State::Idle);
    EXPECT_EQ (controller.ownerCount(), 0);
}

TEST_F (AraBinding, AProcessorNotListedLeavesNothing)
{
    environment.set ("SONAVEL_ARA_HOST_SHAPE", "insert");
    testsupport::AraTestHost host (factoryWithOwnEditorRenderer());
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    host.bind (*processor, { true, true, false });   // both renderers: not an owner

    const auto from = nextSequence();
    // Destroying a processor that never joined must not go through the leaving step, so no record
    // of an owner leaving may appear.
    processor.reset();
    EXPECT_TRUE (recordsSince (from, 0x0304).empty());
}

TEST_F (AraBinding, PostedLiveRefreshRunsOnlyWhileTheProcessorLives)
{
    // The test home has no Live model, so a refresh that runs in Live mode logs its failed load.
    environment.set ("SONAVEL_ARA_HOST_SHAPE", "insert");
    // Streaming keeps the session in mode 0 after the bind. Otherwise the bind would move it to
    // mode 1 and the refresh would not log the failed load that this test counts.
    environment.set ("SONAVEL_ARA_STREAMS", "1");
    testsupport::AraTestHost host (factoryWithOwnEditorRenderer());
    // The condition is never true, so this runs the message loop for the full 50 ms. Messages
    // queued earlier are handled before the first sequence number is taken and cannot be counted
    // below.
    testsupport::pumpMessagesUntil ([] { return false; }, 50);

    for (const bool destroyFirst : { false, true })
    {
        SCOPED_TRACE (destroyFirst ? "destroyed before the loop runs" : "alive");
        auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        processor->session.quality = 0;
        const auto from = nextSequence();
        host.bind (*processor, { false, true, false });
        ASSERT_TRUE (processor->hostStreams);
        // The processor goes after the bind has posted its refresh but before the loop has run, so
        // the message is still waiting when its target is gone.
        if (destroyFirst)
            processor.reset();
        // Waiting for something that must not happen always takes the whole time, so that case is
        // given 300 ms. The other stops at the first record and uses 5000 ms as an upper limit.
        testsupport::pumpMessagesUntil ([&] { return ! recordsSince (from, 0x0107).empty(); }, destroyFirst ? 300 : 5000);
        EXPECT_EQ (recordsSince (from, 0x0107).size(), destroyFirst ? 0u : 1u);
    }
}

TEST_F (AraBinding, WithoutAnEditorRendererOfOursTheOwnerAnswersEmpty)
{
    environment.set ("SONAVEL_ARA_HOST_SHAPE", "insert");
    testsupport::AraTestHost host (factoryWithPlainEditorRenderer());
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    rev::ara::PlaybackRegion* region = nullptr;
    host.edit ([&] {
        auto& source = host.addSource ({ std::vector<float> (4410, 0.1f) }, 44100.0, juce::String ("Clip"));
        auto& modification = host.addModification (source, "m");
        region = &host.addRegion (modification, host.addTrack ("Track", 0), 0.0, 0.1, 0.0);
    });
    // Before any bind the processor has no editor renderer from this host, and both lists must
    // already be empty.
    EXPECT_TRUE (processor->editorRendererRegions().empty());
    EXPECT_TRUE (processor->editorRendererSources().empty());

    host.bind (*processor, { false, true, false });
    // The region is selected in the renderer and still must not show up through the processor,
    // because the plain renderer is not the plug-in's kind. For the same reason the processor does
    // not become an owner, although its roles and shape would allow it.
    host.select (*processor->getEditorRenderer(), *region);
    EXPECT_TRUE (processor->editorRendererRegions().empty());
    EXPECT_TRUE (processor->editorRendererSources().empty());
    EXPECT_EQ (host.controllerAs<rev::SonavelDocumentController>().ownerCount(), 0);
}

TEST_F (AraBinding, OwnRendererAnswersAfterItsSync)
{
    environment.set ("SONAVEL_ARA_HOST_SHAPE", "insert");
    testsupport::AraTestHost host (factoryWithOwnEditorRenderer());
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    rev::ara::AudioSource* source = nullptr;
    rev::ara::PlaybackRegion* region = nullptr;
    host.edit ([&] {
        source = &host.addSource ({ std::vector<float> (4410, 0.1f) }, 44100.0, juce::String ("Clip"));
        auto& modification = host.addModification (*source, "m");
        region = &host.addRegion (modification, host.addTrack ("Track", 0), 0.0, 0.1, 0.0);
    });
    host.bind (*processor, { false, true, false });
    auto& renderer = ownEditorRenderer (*processor);
    host.select (renderer, *region);

    // The regions must be asked for before the sources. The check that follows relies on
    // editorRendererSources not having run yet.
    EXPECT_EQ (processor->editorRendererRegions(), std::vector<rev::ara::PlaybackRegion*> { region });
    EXPECT_TRUE (renderer.seenSources().empty());   // listing the regions syncs nothing
    EXPECT_EQ (processor->editorRendererSources(), std::vector<rev::ara::AudioSource*> { source });
    // Being bound as an owner does not switch the processor to another scene; it still answers
    // with its own.
    EXPECT_EQ (&processor->currentScene(), &processor->scene);
}

/** Notes what the host hears from a processor. */
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ("set " + std::to_string (index));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + std::to_string (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + std::to_string (index));
    }
    // Flags that are set are appended in a fixed order, so one call gives one comparable text:
    // state alone gives "changed state", and no flag at all gives "changed".
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        events.push_back (std::string ("changed") + (details.latencyChanged ? " latency" : "")
                          + (details.parameterInfoChanged ? " parameters" : "") + (details.programChanged ? " program" : "")
                          + (details.nonParameterStateChanged ? " state" : ""));
    }
    std::vector<std::string> events;
};

TEST_F (AraBinding, RoomFromTheHostReachesTheSceneAndTheHostInGestures)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    constexpr int part = 2;
    // The original room starts at 1, so that the 0 expected at the end shows a real change. It is
    // set before the counters are read and the listener is added, which keeps it out of both.
    processortest::setPlainValue (*processor, part, rev::PartRow::origRoom, 1.0f);
    const auto roomVersion = processor->scene.roomVersion[(std::size_t) part].load();
    const auto sceneChanges = processor->scene.changeCount.load();
    HostListener listener;
    processor->addListener (&listener);

    processor->setPartRoomFromHost (part, "hall.large", 42.0f);

    // The listener is declared after the processor and so is destroyed first. Removing it here
    // keeps the processor from holding a pointer to a dead object.
    processor->removeListener (&listener);
    const auto mix = std::to_string (processor->parameterListeners->partParam (part, rev::PartRow::mix)->getParameterIndex());
    const auto orig = std::to_string (processor->parameterListeners->partParam (part, rev::PartRow::origRoom)->getParameterIndex());
    // Each parameter gets a complete gesture of its own, the mix before the original room. The
    // state change is reported once, after both gestures have closed.
    EXPECT_EQ (listener.events, (std::vector<std::string> { "begin " + mix, "set " + mix, "end " + mix, "begin " + orig,
                                                            "set " + orig, "end " + orig, "changed state" }));
    EXPECT_EQ (processor->scene.roomId (part), "hall.large");
    // The room version must rise by exactly one for a single call, while the scene's general
    // change count may rise by more.
    EXPECT_EQ (processor->scene.roomVersion[(std::size_t) part].load(), roomVersion + 1);
    EXPECT_GT (processor->scene.changeCount.load(), sceneChanges);
    EXPECT_FLOAT_EQ (processortest::partValue (*processor, part, rev::PartRow::mix), 42.0f);
    EXPECT_EQ (processortest::partValue (*processor, part, rev::PartRow::origRoom), 0.0f);
}

} // namespace
