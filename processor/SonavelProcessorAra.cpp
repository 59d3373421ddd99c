/*
 * Settles how the processor works inside the ARA host it is bound to. On binding, didBindToARA
 * takes a shape from chooseHostShape, has bindRenderers apply it to the renderers and their
 * document controller, then derives streaming and session quality from the same facts. Under
 * rendererShape the processor relies on a playback renderer; under insertShape it joins the
 * controller's owners only when it has an editor renderer and no playback renderer, and
 * leaveDocumentController undoes that. The other methods read the editor renderer's regions and
 * sources, or set a part's room.
 */
#include "processor/SonavelProcessor.h"

#include "app/DiagnosticLog.h"
#include "ara/host/DocumentController.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/EditorView.h"
#include "ara/host/PlaybackRenderer.h"
#include "processor/OwnerEditorRenderer.h"
#include "processor/OwnerPlaybackRenderer.h"
#include "processor/ProcessorEdits.h"
#include "scene/RoomChoice.h"

#include <mutex>

namespace
{

constexpr std::uint16_t boundRecord = 0x0301;
constexpr std::int32_t sessionModeLive = 0;
constexpr std::int32_t sessionModeStudio = 1;

// Taken for both the write in setHostTypeForTesting and the read in detectedHost, as the
// optional's flag and value cannot be read in one atomic step.
std::mutex hostTypeMutex;
std::optional<juce::PluginHostType::HostType> hostTypeForTesting;   // guarded by hostTypeMutex

/** The plug-in's own list of owners behind a layer document controller; null for another one. */
rev::AraOwnerList* ownerListOf (rev::ara::DocumentController* controller)
{
    return dynamic_cast<rev::AraOwnerList*> (controller);
}

rev::OwnerEditorRenderer* ownEditorRenderer (rev::ara::EditorRenderer* renderer)
{
    // The cast gives null both for a null renderer and for one of another class, so callers need
    // just one check.
    return dynamic_cast<rev::OwnerEditorRenderer*> (renderer);
}

} // namespace

std::vector<rev::ara::PlaybackRegion*> SonavelProcessor::editorRendererRegions()
{
    if (auto* renderer = ownEditorRenderer (getEditorRenderer()))
        return renderer->shownRegions();
    return {};
}

std::vector<rev::ara::AudioSource*> SonavelProcessor::editorRendererSources()
{
    auto* renderer = ownEditorRenderer (getEditorRenderer());
    if (renderer == nullptr)
        return {};
    // The sync comes before the read, so the returned list reflects the renderer's state after it.
    renderer->syncRegionEngines();
    return renderer->seenSources();
}

void SonavelProcessor::setPartRoomFromHost (int part, const juce::String& roomId, float mix)
{
    scene.setRoomId (part, roomId);

    rev::ProcessorEdits edits (*this);
    for (const auto& [row, value] : rev::RoomChoice { roomId, mix }.rowValues())
    {
        // Each row gets a complete begin, set and end of its own, so no gesture stays open while
        // the next row is written.
        edits.beginPartParamGesture (part, row);
        edits.setPartParam (part, row, value);
        edits.endPartParamGesture (part, row);
    }
    // The room id went straight into the scene and not through a parameter edit, so the host is
    // told separately that non-parameter state changed.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
int SonavelProcessor::hostShapeOf (juce::PluginHostType::HostType host)
{
    const juce::PluginHostType::HostType renderingHosts[] = {
        juce::PluginHostType::SteinbergCubase4,   juce::PluginHostType::SteinbergCubase5,
        juce::PluginHostType::SteinbergCubase5Bridged, juce::PluginHostType::SteinbergCubase6,
        juce::PluginHostType::SteinbergCubase7,   juce::PluginHostType::SteinbergCubase8,
        juce::PluginHostType::SteinbergCubase8_5, juce::PluginHostType::SteinbergCubase9,
        juce::PluginHostType::SteinbergCubase9_5, juce::PluginHostType::SteinbergCubase10,
        juce::PluginHostType::SteinbergCubase10_5, juce::PluginHostType::SteinbergCubaseGeneric,
        juce::PluginHostType::SteinbergNuendo3,   juce::PluginHostType::SteinbergNuendo4,
        juce::PluginHostType::SteinbergNuendo5,   juce::PluginHostType::SteinbergNuendoGeneric,
        juce::PluginHostType::StudioOne,          juce::PluginHostType::MagixSamplitude,
        juce::PluginHostType::MagixSequoia,
    };
    for (const auto rendering : renderingHosts)
        if (host == rendering)
            return rendererShape;
    // A host that is not listed, an unrecognised one included, ends here: SteinbergCubase10 gives
    // rendererShape, Reaper gives insertShape.
    return insertShape;
}

// The override is shared by all processors in the process and lasts until it is replaced; an empty
// optional brings back JUCE's own detection.
void SonavelProcessor::setHostTypeForTesting (std::optional<juce::PluginHostType::HostType> host)
{
    const std::lock_guard<std::mutex> guard (hostTypeMutex);
    hostTypeForTesting = host;
}

juce::PluginHostType::HostType SonavelProcessor::detectedHost()
{
    {
        const std::lock_guard<std::mutex> guard (hostTypeMutex);
        if (hostTypeForTesting.has_value())
            return *hostTypeForTesting;
    }
    return juce::PluginHostType().type;
}

// The first match wins: environment variable, then AAX wrapper, then host type. With the variable
// set to "insert", even an AAX instance gets insertShape; an unset or different value falls
// through to the next test.
int SonavelProcessor::chooseHostShape() const
{
    const auto variable = juce::SystemStats::getEnvironmentVariable ("SONAVEL_ARA_HOST_SHAPE", {});
    if (variable == "renderers")
        return rendererShape;
    if (variable == "insert")
        return insertShape;
    if (wrapperType == wrapperType_AAX)
        return rendererShape;
    return hostShapeOf (detectedHost());
}

void SonavelProcessor::bindRenderers (int shape)
{
    const bool aax = wrapperType == wrapperType_AAX;
    auto* playback = getPlaybackRenderer();
    auto* editor = getEditorRenderer();

    // An instance may hold only some of the three ARA roles, so the shape is passed to the
    // controller through each role that is present.
    if (playback != nullptr)
        if (auto* ours = dynamic_cast<rev::OwnerPlaybackRenderer*> (playback))
        {
            if (auto* list = ownerListOf (&playback->getDocumentController()))
                list->setHostShape (shape);
            if (shape == rendererShape)
            {
                ours->setAaxPlugIn (aax);
                ours->useTrackRender (true);
            }
        }
    if (editor != nullptr && ownEditorRenderer (editor) != nullptr)
        if (auto* list = ownerListOf (&editor->getDocumentController()))
            list->setHostShape (shape);
    if (auto* view = getEditorView())
        if (auto* list = ownerListOf (&view->getDocumentController()))
            list->setHostShape (shape);

    if (shape == rendererShape)
    {
        // Without a playback renderer this shape leaves rendererMode off, even if an editor
        // renderer is bound.
        rendererMode = playback != nullptr;
        aaxRenderer = playback != nullptr && aax;
        if (playback != nullptr)
            if (auto* list = ownerListOf (&playback->getDocumentController()))
            {
                // These point at objects reached through the controller's list, which the
                // processor does not own.
                limiterSwitchSource = &list->limiterSwitch();
                limiterGainTarget = &list->limiterMeter();
            }
        return;
    }
    // With a playback renderer present, or no editor renderer, an insertShape instance returns
    // below without joining the owners.
    const bool editorOnly = editor != nullptr && playback == nullptr;
    rendererMode = editorOnly;
    aaxRenderer = false;
    if (! editorOnly)
        return;
    if (auto* ours = ownEditorRenderer (editor))
        if (auto* list = ownerListOf (&editor->getDocumentController()))
        {
            ours->setOwner (this);
            // Kept so that leaveDocumentController can reach the same list later.
            controllerRef = list;
            list->joinOwners (*this);
        }
}

void SonavelProcessor::didBindToARA() noexcept
{
    const int shape = chooseHostShape();
    bindRenderers (shape);

    // Matches the editorOnly case in bindRenderers, so streaming is considered just for instances
    // that can join the owners.
    const bool streamingConsidered = shape == insertShape && getEditorRenderer() != nullptr
                                     && getPlaybackRenderer() == nullptr;
    // The variable can add streaming for a host other than Reaper, but it cannot turn it on where
    // streamingConsidered is false.
    hostStreams = streamingConsidered
                  && (detectedHost() == juce::PluginHostType::Reaper
                      || juce::SystemStats::getEnvironmentVariable ("SONAVEL_ARA_STREAMS", {}) == "1");

    // Live quality is kept only when the host streams. The counter moves only if the quality
    // really changes here.
    if (! hostStreams && session.quality == sessionModeLive)
    {
        session.quality = sessionModeStudio;
        session.changeCounter.fetch_add (1);
    }

    // The call runs later on the message thread, when the processor may be gone; the weak
    // reference is then null and nothing happens.
    juce::WeakReference<SonavelProcessor> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* processor = weak.get())
            processor->updateLiveDereverb();
    });

    // This method is noexcept, so an exception escaping from the logging would end the process; a
    // failed record is dropped instead.
    try
    {
        rev::diag::logIntegers (boundRecord, { getPlaybackRenderer() != nullptr ? 1 : 0,
                                               getEditorRenderer() != nullptr ? 1 : 0,
                                               getEditorView() != nullptr ? 1 : 0,
                                               streamingConsidered ? 1 : 0,
                                               shape,
                                               hostStreams ? 1 : 0,
                                               (std::int64_t) wrapperType });
    }
    catch (...)
    {
    }
}

void SonavelProcessor::leaveDocumentController()
{
    // The hasOwner test makes this a no-op for an instance that never joined or has already left.
    if (auto* list = controllerRef.get(); list != nullptr && list->hasOwner (*this))
        list->leaveOwners (*this);
    // Clears the pointer set in bindRenderers, whether or not the list above was still there.
    if (auto* ours = ownEditorRenderer (getEditorRenderer()))
        ours->setOwner (nullptr);
}
