#include "ui/AraModel.h"

#include "ara/SonavelAudioModification.h"
#include "ara/SonavelDocumentController.h"
#include "ara/host/AudioSource.h"
#include "ara/host/Document.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/PlaybackRenderer.h"
#include "ara/host/RegionList.h"
#include "ara/host/RegionSequence.h"
#include "processor/SonavelProcessor.h"

#include <algorithm>
#include <cstdint>

namespace rev::ui
{
namespace
{
ara::DocumentController* documentControllerOf (SonavelProcessor& processor)
{
    if (auto* view = processor.getEditorView())
        return &view->getDocumentController();
    if (auto* renderer = processor.getPlaybackRenderer())
        return &renderer->getDocumentController();
    if (auto* renderer = processor.getEditorRenderer())
        return &renderer->getDocumentController();
    return nullptr;
}

/** The region that starts first on the host's timeline; the earlier listed on equal starts. */
ara::PlaybackRegion* earliest (const std::vector<ara::PlaybackRegion*>& regions)
{
    const auto found = std::min_element (regions.begin(), regions.end(), [] (const auto* a, const auto* b)
    {
        return a->getStartInPlayback() < b->getStartInPlayback();
    });
    return found != regions.end() ? *found : nullptr;
}

/** The first region of the first track that has any. */
template <typename Tracks>
ara::PlaybackRegion* firstRegionOf (const Tracks& tracks)
{
    for (const auto& track : tracks)
        if (! track->getPlaybackRegions().empty())
            return track->getPlaybackRegions().front();
    return nullptr;
}
} // namespace

AraModel::AraModel (SonavelProcessor& p) : processor (p), processorEdits (p)
{
    view = processor.getEditorView();
    if (view != nullptr)
        view->addListener (*this);
    hostController = documentControllerOf (processor);
    controller = dynamic_cast<SonavelDocumentController*> (hostController);
    followInitialRegion();
}

AraModel::~AraModel()
{
    stopTimer();
    if (view != nullptr)
        view->removeListener (*this);
}

//==============================================================================
bool AraModel::rendererMode() const
{
    return processor.controllerRef.get() != nullptr;
}

bool AraModel::trackMode() const
{
    return ! rendererMode() && controller != nullptr && controller->hostShape.load() == SonavelProcessor::rendererShape
           && presentRegion() != nullptr;
}

bool AraModel::inDocument (const ara::PlaybackRegion* region) const
{
    if (region == nullptr || hostController == nullptr)
        return false;
    for (const auto& track : hostController->getDocument().getRegionSequences())
        if (ara::contains (track->getPlaybackRegions(), region))
            return true;
    return false;
}

ara::PlaybackRegion* AraModel::presentRegion() const
{
    // The host may have destroyed the region since it was followed: only a region still listed on a
    // track of the document may be touched.
    if (! inDocument (followedRegion))
        return nullptr;
    return &followedRegion->getAudioModification() == followedModification ? followedRegion : nullptr;
}

SonavelAudioModification* AraModel::presentModification() const
{
    if (followedModification == nullptr || hostController == nullptr)
        return nullptr;
    for (const auto& source : hostController->getDocument().getAudioSources())
        for (const auto& modification : source->getAudioModifications())
            if (modification.get() == followedModification)
                return dynamic_cast<SonavelAudioModification*> (followedModification);
    return nullptr;
}

//==============================================================================
SourceScene* AraModel::getScene()
{
    if (rendererMode())
        return processorEdits.getScene();
    if (trackMode())
        return controller->sceneFor (presentRegion()->getRegionSequence());
    auto* modification = presentModification();
    return modification != nullptr ? &modification->scene : nullptr;
}

UndoHistory* AraModel::getUndoHistory()
{
    if (rendererMode())
        return processorEdits.getUndoHistory();
    if (trackMode())
        return &controller->undoHistoryFor (presentRegion()->getRegionSequence());
    auto* modification = presentModification();
    return modification != nullptr ? &modification->undoHistory : nullptr;
}

void AraModel::beginPartParamGesture (int part, int row)
{
    if (rendererMode())
        processorEdits.beginPartParamGesture (part, row);
}

void AraModel::setPartParam (int part, int row, float value)
{
    if (rendererMode())
        processorEdits.setPartParam (part, row, value);
    else if (auto* scene = getScene())
        scene->setValue (part, juce::jlimit (0, kPartParamCount - 1, row), value);
}

void AraModel::endPartParamGesture (int part, int row)
{
    if (rendererMode())
        processorEdits.endPartParamGesture (part, row);
}

void AraModel::setPartRoom (int part, const juce::String& roomId)
{
    if (auto* scene = getScene())
        scene->setRoomId (part, roomId);
}

void AraModel::setPartEq (int part, const Eq& bands, WhichEq which)
{
    if (auto* scene = getScene())
    {
        if (which == WhichEq::room)
            scene->setRoomEq (part, bands);
        else
            scene->setPartEq (part, bands);
    }
}

void AraModel::setPartPresetName (int part, const juce::String& name)
{
    if (auto* scene = getScene())
        scene->setPresetName (part, name);
}

std::int32_t AraModel::getChangeStamp()
{
    const auto* scene = getScene();
    const auto stamp = static_cast<std::uint32_t> (controller != nullptr ? controller->changeCount.load() : 0) * 31u
                       + static_cast<std::uint32_t> (scene != nullptr ? scene->changeCount.load() : 0)
                       + static_cast<std::uint32_t> (followCount) * 7919u;
    return static_cast<int> (stamp);
}

int AraModel::getMode()
{
    if (rendererMode() && processor.hostAllowsLive())
        return static_cast<int> (processor.session.quality);
    return modeStudio;
}

//==============================================================================
ara::PlaybackRegion* AraModel::pickFromSelection (const std::vector<ara::PlaybackRegion*>& regions)
{
    const bool onlyShown = rendererMode();
    const auto shown = onlyShown ? processor.editorRendererRegions() : std::vector<ara::PlaybackRegion*> {};
    // The view keeps the last selection it was told, which may name regions removed since.
    for (auto* region : regions)
        if (inDocument (region) && (! onlyShown || ara::contains (shown, region)))
            return region;
    return nullptr;
}

void AraModel::onNewSelection (const ara::ViewSelection& selection)
{
    if (auto* region = pickFromSelection (selection.playbackRegions))
        followRegion (region);
}

void AraModel::followInitialRegion()
{
    auto* region = rendererMode() ? earliest (processor.editorRendererRegions()) : nullptr;
    if (region == nullptr)
        if (auto* playback = processor.getPlaybackRenderer(); playback != nullptr && ! playback->getPlaybackRegions().empty())
            region = playback->getPlaybackRegions().front();
    if (region == nullptr)
        if (auto* editor = processor.getEditorRenderer())
            region = ! editor->getSelectedPlaybackRegions().empty() ? editor->getSelectedPlaybackRegions().front()
                                                                    : firstRegionOf (editor->getSelectedRegionSequences());
    if (region == nullptr && hostController != nullptr)
        region = firstRegionOf (hostController->getDocument().getRegionSequences());
    if (region != nullptr)
        followRegion (region);
}

void AraModel::followRegion (ara::PlaybackRegion* region)
{
    // A region at the address of one the host destroyed is another region.
    if (region == followedRegion && (region == nullptr || presentRegion() == region))
        return;
    if (region != nullptr && ! inDocument (region))
        return;
    // A step the user left open belongs to the clip being left; once another clip is followed
    // nothing would close it.
    if (auto* previous = presentModification(); previous != nullptr && previous->undoHistory.isStepOpen())
        previous->undoHistory.closeOpenStep (previous->scene);
    followedRegion = region;
    followedModification = region != nullptr ? &region->getAudioModification() : nullptr;
    ++followCount;
}

void AraModel::timerCallback()
{
    if (followedRegion != nullptr && presentRegion() == nullptr)
        followRegion (nullptr);
    if (followedRegion == nullptr)
        followInitialRegion();
}

} // namespace rev::ui
