/*
 * Carries out the host's edits on the document tree and refuses those that break its order. The
 * editing calls check first and change the tree afterwards, so a refused call alters nothing and
 * reaches no hook. Ownership runs from the document through sources and modifications to regions,
 * while tracks and renderers hold plain pointers, which is why the destroy functions search or
 * clear those lists before deleting. New objects come from the overridable make functions; hooks
 * about destruction run before the object goes, hooks about changes after the change.
 */
#include "ara/host/DocumentController.h"

#include "ara/host/AudioModification.h"
#include "ara/host/AudioSource.h"
#include "ara/host/Document.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/EditorView.h"
#include "ara/host/HostError.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/PlaybackRenderer.h"
#include "ara/host/RegionList.h"
#include "ara/host/RegionSequence.h"
#include "ara/host/SampleAccess.h"

#include <algorithm>

namespace rev::ara
{
namespace
{
    template <typename T>
    void eraseOwned (std::vector<std::unique_ptr<T>>& list, const T& item)
    {
        // Only addresses are compared, because item may already be destroyed while remove_if is
        // still shifting the pointers behind it. The caller's reference dangles afterwards.
        list.erase (std::remove_if (list.begin(), list.end(), [&] (const auto& p) { return p.get() == &item; }), list.end());
    }

    /** Appends a newly made object to the list that owns it and returns it. */
    template <typename T>
    T& adopt (std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> item)
    {
        // Taken before the move, which leaves item null. The list holds pointers, so the returned
        // reference stays valid when the list grows. A make function must not return null, since
        // its result is dereferenced here.
        auto& made = *item;
        list.push_back (std::move (item));
        return made;
    }
} // namespace

// The derived controller is not built yet at this point, so the document may only store the
// reference, not call through it.
DocumentController::DocumentController (HostInterface& hostToUse, const juce::String& documentName)
    : host (hostToUse), document (std::make_unique<Document> (*this, documentName))
{
}

DocumentController::~DocumentController() = default;

void DocumentController::requireEditing (const char* what) const
{
    // The argument starts the message: "an audio source made" becomes "an audio source made
    // outside an edit cycle". Callers go straight on to change the document, so hostError must not
    // return.
    if (! editing)
        hostError (std::string (what) + " outside an edit cycle");
}

void DocumentController::beginEditing()
{
    if (editing)
        hostError ("edit cycles do not nest");
    // Set before the hook, so edit calls made from willBeginEditing are already accepted.
    editing = true;
    willBeginEditing();
}

void DocumentController::endEditing()
{
    if (! editing)
        hostError ("an edit cycle ended that had not begun");
    // Cleared before the hook, so didEndEditing sees a closed cycle and an edit call made from it
    // is refused.
    editing = false;
    didEndEditing();
}

AudioSource& DocumentController::createAudioSource (HostRef hostRef, const AudioSourceProperties& properties)
{
    requireEditing ("an audio source made");
    return adopt (document->audioSources, makeAudioSource (*document, hostRef, properties));
}

void DocumentController::updateAudioSourceProperties (AudioSource& source, const AudioSourceProperties& properties)
{
    requireEditing ("an audio source changed");
    // The whole record is replaced, so the host must pass unchanged values too. The hook follows,
    // and its getters return the new values.
    source.properties = properties;
    didUpdateAudioSourceProperties (source);
}

void DocumentController::enableAudioSourceSamplesAccess (AudioSource& source, bool enable)
{
    // Repeating the current state makes no new grant and calls no hook. It also ensures that the
    // withdrawing branch below finds a grant to withdraw.
    if (enable == source.isSampleAccessEnabled())
        return;
    if (enable)
        source.sampleAccess = std::make_shared<SampleAccess> (host, source.getHostRef());
    else
    {
        // Readers share this grant, so dropping the source's pointer alone would leave theirs
        // working.
        source.sampleAccess->withdraw();
        source.sampleAccess.reset();
    }
    didEnableAudioSourceSamplesAccess (source, enable);
}

void DocumentController::destroyAudioSource (AudioSource& source)
{
    requireEditing ("an audio source destroyed");
    if (! source.modifications.empty())
        hostError ("an audio source destroyed before its audio modifications");
    // During the hook the source is still listed and any sample access still stands; its
    // destructor withdraws the grant when the list lets it go.
    willDestroyAudioSource (source);
    eraseOwned (document->audioSources, source);
}

AudioModification& DocumentController::createAudioModification (AudioSource& source, HostRef hostRef,
                                                                const AudioModificationProperties& properties)
{
    requireEditing ("an audio modification made");
    return adopt (source.modifications, makeAudioModification (source, hostRef, properties));
}

void DocumentController::destroyAudioModification (AudioModification& modification)
{
    requireEditing ("an audio modification destroyed");
    if (! modification.regions.empty())
        hostError ("an audio modification destroyed before its playback regions");
    eraseOwned (modification.getAudioSource().modifications, modification);
}

RegionSequence& DocumentController::createRegionSequence (HostRef hostRef, const RegionSequenceProperties& properties)
{
    requireEditing ("a region sequence made");
    return adopt (document->regionSequences, makeRegionSequence (*document, hostRef, properties));
}

void DocumentController::updateRegionSequenceProperties (RegionSequence& sequence, const RegionSequenceProperties& properties)
{
    requireEditing ("a region sequence changed");
    sequence.properties = properties;
}

void DocumentController::destroyRegionSequence (RegionSequence& sequence)
{
    requireEditing ("a region sequence destroyed");
    if (! sequence.regions.empty())
        hostError ("a region sequence destroyed before its playback regions");
    // Editor renderers keep plain pointers to the selected tracks, which would dangle after the
    // erase.
    for (const auto* renderer : editorRenderers)
        if (contains (renderer->getSelectedRegionSequences(), &sequence))
            hostError ("a region sequence destroyed before it was deselected");
    willDestroyRegionSequence (sequence);
    eraseOwned (document->regionSequences, sequence);
}

PlaybackRegion& DocumentController::createPlaybackRegion (AudioModification& modification, HostRef hostRef,
                                                          const PlaybackRegionProperties& properties)
{
    requireEditing ("a playback region made");
    // Checked before anything is made, so that no region ends up owned by its modification but
    // listed by no track.
    if (properties.regionSequence == nullptr)
        hostError ("a playback region made without a region sequence");
    auto& made = adopt (modification.regions, makePlaybackRegion (modification, hostRef, properties));
    properties.regionSequence->regions.push_back (&made);
    return made;
}

void DocumentController::updatePlaybackRegionProperties (PlaybackRegion& region, const PlaybackRegionProperties& properties)
{
    requireEditing ("a playback region changed");
    if (properties.regionSequence == nullptr)
        hostError ("a playback region moved to no region sequence");
    auto& oldList = region.properties.regionSequence->regions;
    // A region that stays on its track keeps its place in the list; one that moves goes to the end
    // of the new list. Moving A from [A, B] to [C] gives [B] and [C, A].
    if (properties.regionSequence != region.properties.regionSequence)
    {
        oldList.erase (std::remove (oldList.begin(), oldList.end(), &region), oldList.end());
        properties.regionSequence->regions.push_back (&region);
    }
    // Comes last because the old track is found through the region's own properties.
    region.properties = properties;
}

void DocumentController::destroyPlaybackRegion (PlaybackRegion& region)
{
    requireEditing ("a playback region destroyed");
    // Both kinds of renderer are searched before the hook runs, so a refused call never tells the
    // plug-in that the region is going.
    for (const auto* renderer : playbackRenderers)
        if (contains (renderer->getPlaybackRegions(), &region))
            hostError ("a playback region destroyed before it was removed from its playback renderer");
    for (const auto* renderer : editorRenderers)
        if (contains (renderer->getSelectedPlaybackRegions(), &region))
            hostError ("a playback region destroyed before it was deselected");
    willDestroyPlaybackRegion (region);
    // The track is reached through the region, so it must drop its pointer before the
    // modification, which owns the region, deletes it.
    auto& listed = region.properties.regionSequence->regions;
    listed.erase (std::remove (listed.begin(), listed.end(), &region), listed.end());
    eraseOwned (region.getAudioModification().regions, region);
}

HeadAndTail DocumentController::getPlaybackRegionHeadAndTail (const PlaybackRegion& region) const
{
    return headAndTailOf (region);
}

bool DocumentController::storeDocumentToArchive (juce::MemoryBlock& archive)
{
    // Emptied first, so a plug-in that writes nothing leaves no earlier data behind. The stream
    // trims the block to the written length when it is destroyed on return.
    archive.reset();
    juce::MemoryOutputStream stream (archive, false);
    return writeArchive (stream);
}

bool DocumentController::restoreDocumentFromArchive (const juce::MemoryBlock& archive)
{
    requireEditing ("a document archive restored");
    // Reads the host's block in place, since false means no copy; readArchive must not keep the
    // stream beyond its own call.
    juce::MemoryInputStream stream (archive, false);
    return readArchive (stream);
}

// The caller owns the result. These fixed entry points leave the kind of object to the virtual
// make functions.
std::unique_ptr<PlaybackRenderer> DocumentController::createPlaybackRenderer() { return makePlaybackRenderer(); }
std::unique_ptr<EditorRenderer> DocumentController::createEditorRenderer() { return makeEditorRenderer(); }
std::unique_ptr<EditorView> DocumentController::createEditorView() { return makeEditorView(); }

// This default and those below serve a controller that does not override them; an override may
// return a derived type, which the lists then own through the base pointer.
std::unique_ptr<AudioSource> DocumentController::makeAudioSource (Document& owner, HostRef hostRef,
                                                                  const AudioSourceProperties& properties)
{
    return std::make_unique<AudioSource> (owner, hostRef, properties);
}

std::unique_ptr<AudioModification> DocumentController::makeAudioModification (AudioSource& source, HostRef hostRef,
                                                                              const AudioModificationProperties& properties)
{
    return std::make_unique<AudioModification> (source, hostRef, properties);
}

std::unique_ptr<RegionSequence> DocumentController::makeRegionSequence (Document& owner, HostRef hostRef,
                                                                        const RegionSequenceProperties& properties)
{
    return std::make_unique<RegionSequence> (owner, hostRef, properties);
}

std::unique_ptr<PlaybackRegion> DocumentController::makePlaybackRegion (AudioModification& modification, HostRef hostRef,
                                                                        const PlaybackRegionProperties& properties)
{
    return std::make_unique<PlaybackRegion> (modification, hostRef, properties);
}

std::unique_ptr<PlaybackRenderer> DocumentController::makePlaybackRenderer()
{
    return std::make_unique<PlaybackRenderer> (*this);
}

std::unique_ptr<EditorRenderer> DocumentController::makeEditorRenderer()
{
    return std::make_unique<EditorRenderer> (*this);
}

std::unique_ptr<EditorView> DocumentController::makeEditorView()
{
    return std::make_unique<EditorView> (*this);
}

} // namespace rev::ara
