#pragma once

#include "ara/SonavelAudioModification.h"
#include "ara/SonavelAudioSource.h"
#include "ara/SonavelDocumentController.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/PlaybackRegion.h"
#include "tests/ara/ReadFixture.h"
#include "tests/ara/StretchFixture.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/AraTestHost.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/ViewClock.h"

#include <cmath>
#include <cstdint>
#include <memory>

/** What the tests of the view model and of the editor in a host share: the bindings that give each
    scope, the views' test clock, and a host track of clips with real audio. */
namespace aratest
{

using Roles = rev::ara::ProcessorExtension::Roles;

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

/** Holds the views' clock at `now` (milliseconds) while it lives. */
struct TestClock
{
    explicit TestClock (double startMs) : now (startMs) { rev::ui::ViewClock::setForTesting ([this] { return now; }); }
    ~TestClock() { rev::ui::ViewClock::setForTesting ({}); }
    double now;
};

/** A host track "Track 1" of clips cut from sources of seeded noise, with a processor bound to it and
    the fake engine as the analysis engine. In renderer mode every clip added is shown by the
    processor's editor renderer. */
struct Track
{
    Track (testsupport::ScopedEnvironment& environment, Binding binding)
        : engine (juce::File (engineFolder.path()), testsupport::FakeEngine::identity()), renderer (binding.roles.editorRenderer
                                                                                                             && ! binding.roles.playbackRenderer)
    {
        environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
        environment.set ("SONAVEL_ARA_HOST_SHAPE", binding.shape);
        host.edit ([this] { track = &host.addTrack ("Track 1", 0); });
        processor = processortest::makeProcessor (false);
        host.bind (*processor, binding.roles);
    }

    rev::SonavelAudioSource& source (const juce::String& name, double seconds, double rate = 44100.0, bool shared = true)
    {
        rev::ara::AudioSource* made = nullptr;
        host.edit ([&] {
            made = &host.addSource (testsupport::noise (2, (std::int64_t) std::llround (seconds * rate), ++seed), rate, name,
                                    "source-" + name);
            host.addModification (*made, "mod-" + name);
        });
        if (shared)
            host.grantAccess (*made);
        return dynamic_cast<rev::SonavelAudioSource&> (*made);
    }

    rev::ara::PlaybackRegion& clip (rev::ara::AudioSource& of, double offset, double duration, double start)
    {
        rev::ara::PlaybackRegion* made = nullptr;
        host.edit ([&] { made = &host.addRegion (*of.getAudioModifications().front(), *track, offset, duration, start); });
        if (renderer)
            host.select (*processor->getEditorRenderer(), *made);
        return *made;
    }

    void move (rev::ara::PlaybackRegion& region, double start)
    {
        host.edit ([&] {
            host.controller().updatePlaybackRegionProperties (region, { track, region.getStartInModification(),
                                                                        region.getDurationInModification(), start,
                                                                        region.getDurationInPlayback() });
        });
    }

    bool read (rev::SonavelAudioSource& source)
    {
        controller().readHostAudio (source);
        return settle (source) && source.state.load() == rev::SonavelAudioSource::Ready;
    }

    static bool settle (const rev::SonavelAudioSource& source)
    {
        return testsupport::pumpMessagesUntil ([&] {
            const int state = source.state.load();
            return state != rev::SonavelAudioSource::Reading && state != rev::SonavelAudioSource::Processing
                   && source.job == nullptr && ! source.busy.load();
        }, 30000);
    }

    rev::SonavelDocumentController& controller() { return host.controllerAs<rev::SonavelDocumentController>(); }
    static rev::SonavelAudioModification& modificationOf (rev::ara::AudioSource& source)
    {
        return dynamic_cast<rev::SonavelAudioModification&> (*source.getAudioModifications().front());
    }

    testsupport::TemporaryFolder engineFolder;
    testsupport::FakeEngine engine;
    testsupport::AraTestHost host { rev::SonavelDocumentController::araFactory() };
    std::unique_ptr<SonavelProcessor> processor;   // goes before the host, as hosts do
    rev::ara::RegionSequence* track = nullptr;
    const bool renderer;
    std::uint32_t seed = 0;
};

} // namespace aratest
