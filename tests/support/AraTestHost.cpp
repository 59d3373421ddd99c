/*
 * Plays the host's side of an ARA document for tests: it builds the object graph through the
 * plug-in's document controller and serves sample reads from memory. Each source carries the
 * address of its Clip as host ref, which leads a read back to the samples, the access flag and the
 * read counter. A test can stop one chosen read halfway: holdRead arms it, waitForHeldRead
 * confirms that it has arrived, and resumeReads lets it go. The methods that add objects open no
 * edit themselves, so callers group them with edit, whereas removeSource opens its own.
 */
#include "tests/support/AraTestHost.h"

#include "ara/host/AudioModification.h"
#include "ara/host/AudioSource.h"
#include "ara/host/Document.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/EditorView.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/RegionSequence.h"
#include "ara/host/Renderer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace testsupport
{

AraTestHost::AraTestHost (const rev::ara::Factory& factory, const juce::String& documentName)
    : documentController (factory.createDocumentController (*this, documentName))
{
    // The other methods use the controller without a null check, so construction must not succeed
    // without one.
    if (documentController == nullptr)
        throw std::runtime_error ("the factory made no document controller");
}

AraTestHost::~AraTestHost()
{
    // A reader still parked in waitIfHeld would otherwise never return, and tearing down the
    // controller could wait for it. The controller is then destroyed explicitly, while the clips
    // and the mutex that its reads use still exist.
    resumeReads();
    documentController.reset();
}

// The changes must not throw, since endEditing is reached only when they return normally.
void AraTestHost::edit (const std::function<void()>& changes)
{
    documentController->beginEditing();
    changes();
    documentController->endEditing();
}

// Valid only for sources made by addSource, as the cast relies on the host ref being a Clip.
AraTestHost::Clip& AraTestHost::clipOf (const rev::ara::AudioSource& source)
{
    return *static_cast<Clip*> (const_cast<void*> (source.getHostRef()));
}

// Every channel must be at least as long as the first, which alone sets the sample count while
// reads copy from all of them. An empty persistentId is replaced by a fresh random one.
rev::ara::AudioSource& AraTestHost::addSource (std::vector<std::vector<float>> channels, double sampleRate,
                                               std::optional<juce::String> name, const juce::String& persistentId)
{
    auto clip = std::make_unique<Clip>();
    rev::ara::AudioSourceProperties properties;
    properties.name = std::move (name);
    properties.persistentId = persistentId.isNotEmpty() ? persistentId : juce::Uuid().toString();
    properties.sampleRate = sampleRate;
    properties.channelCount = (int) channels.size();
    properties.sampleCount = channels.empty() ? 0 : (std::int64_t) channels.front().size();
    // Moved only now, because the counts above are taken from channels.
    clip->channels = std::move (channels);
    // The clip is held by pointer, so its address, used as the host ref, survives growth of the
    // list.
    clips.push_back (std::move (clip));
    return documentController->createAudioSource (clips.back().get(), properties);
}

rev::ara::AudioModification& AraTestHost::addModification (rev::ara::AudioSource& source, const juce::String& persistentId)
{
    // Only the element's address matters, as a unique host ref. The container must therefore keep
    // its elements in place when more are added.
    objectRefs.push_back (0);
    return documentController->createAudioModification (source, &objectRefs.back(), { std::nullopt, persistentId });
}

rev::ara::RegionSequence& AraTestHost::addTrack (const juce::String& name, std::int32_t orderIndex)
{
    objectRefs.push_back (0);
    return documentController->createRegionSequence (&objectRefs.back(), { name, orderIndex });
}

rev::ara::PlaybackRegion& AraTestHost::addRegion (rev::ara::AudioModification& modification, rev::ara::RegionSequence& track,
                                                  double startInModification, double duration, double startInPlayback)
{
    objectRefs.push_back (0);
    // The same duration is given for the modification and for playback, so the region is never
    // stretched in time.
    return documentController->createPlaybackRegion (modification, &objectRefs.back(),
                                                     { &track, startInModification, duration, startInPlayback, duration });
}

void AraTestHost::removeSource (rev::ara::AudioSource& source)
{
    // Children go before their parents: regions, then modifications, then the source. The lists
    // are read afresh on each pass, and the loops end because each destroy call takes the last
    // entry out.
    edit ([&] {
        while (! source.getAudioModifications().empty())
        {
            auto& modification = *source.getAudioModifications().back();
            while (! modification.getPlaybackRegions().empty())
                documentController->destroyPlaybackRegion (*modification.getPlaybackRegions().back());
            documentController->destroyAudioModification (modification);
        }
        documentController->destroyAudioSource (source);
    });
}

void AraTestHost::grantAccess (rev::ara::AudioSource& source)
{
    // Set before the controller is told, as it may start reading at once and readAudioSamples
    // refuses a clip that isn't shared.
    clipOf (source).shared = true;
    documentController->enableAudioSourceSamplesAccess (source, true);
}

void AraTestHost::withdrawAccess (rev::ara::AudioSource& source)
{
    // Cleared before the held read is released, so that read wakes, sees the flag and fails. The
    // release in turn comes before the controller call, which could otherwise wait for a read that
    // is still parked.
    clipOf (source).shared = false;
    resumeReads();
    documentController->enableAudioSourceSamplesAccess (source, false);
}

void AraTestHost::holdRead (const rev::ara::AudioSource& source, int readIndex)
{
    const std::lock_guard<std::mutex> lock (holdMutex);
    auto& clip = clipOf (source);
    heldClip = &clip;
    // The index counts from the reads already begun: after 5 reads, a readIndex of 0 holds the one
    // numbered 5, the sixth. A new call replaces the previous target.
    heldIndex = clip.reads.load() + readIndex;
    holding = false;
    released = false;
}

bool AraTestHost::waitForHeldRead (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (holdMutex);
    // The predicate also covers a read that arrived before this call. False means that none
    // arrived in time.
    return holdChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return holding; });
}

void AraTestHost::resumeReads()
{
    {
        const std::lock_guard<std::mutex> lock (holdMutex);
        released = true;
        // Also disarms a hold that no read has reached yet, so later reads pass straight through.
        heldClip = nullptr;
    }
    holdChanged.notify_all();
}

void AraTestHost::waitIfHeld (const Clip& clip, int readIndex)
{
    std::unique_lock<std::mutex> lock (holdMutex);
    if (heldClip != &clip || readIndex != heldIndex)
        return;
    holding = true;
    holdChanged.notify_all();
    // Waiting gives up the mutex, which resumeReads needs to set released. Both directions share
    // one condition variable, hence the predicates and notify_all.
    holdChanged.wait (lock, [this] { return released; });
    holding = false;
}

void AraTestHost::failReads (const rev::ara::AudioSource& source)
{
    clipOf (source).failing = true;
}

int AraTestHost::readCount (const rev::ara::AudioSource& source) const
{
    return clipOf (source).reads.load();
}

bool AraTestHost::readAudioSamples (rev::ara::HostRef source, std::int64_t position, int frames,
                                    float* const* channels) noexcept
{
    auto& clip = *static_cast<Clip*> (const_cast<void*> (source));
    // Refused reads are counted too. The flags are checked after the wait, so a change made while
    // the read is held decides its result.
    waitIfHeld (clip, clip.reads.fetch_add (1));
    if (! clip.shared || clip.failing)
        return false;
    // Nothing is checked against the clip's length: the caller must stay within the sample count
    // and supply a buffer for each channel.
    for (std::size_t c = 0; c < clip.channels.size(); ++c)
        std::memcpy (channels[c], clip.channels[c].data() + position, sizeof (float) * (std::size_t) frames);
    return true;
}

// A ref that matches no region in the document records nothing. The stored pointer is good only
// while the region exists.
void AraTestHost::notifyPlaybackRegionContentChanged (rev::ara::HostRef region, rev::ara::ContentUpdateScopes scopes)
{
    // The region's host ref is one of ours; find the region it belongs to.
    for (const auto& source : documentController->getDocument().getAudioSources())
        for (const auto& modification : source->getAudioModifications())
            for (const auto& candidate : modification->getPlaybackRegions())
                if (candidate->getHostRef() == region)
                    received.push_back ({ candidate.get(), scopes });
}

void AraTestHost::bind (rev::ara::ProcessorExtension& processor, rev::ara::ProcessorExtension::Roles roles)
{
    processor.bindToDocumentController (*documentController, roles);
}

void AraTestHost::select (rev::ara::EditorRenderer& renderer, rev::ara::PlaybackRegion& region)
{
    renderer.addSelectedPlaybackRegion (region);
}

void AraTestHost::select (rev::ara::EditorRenderer& renderer, rev::ara::RegionSequence& track)
{
    renderer.addSelectedRegionSequence (track);
}

void AraTestHost::deselect (rev::ara::EditorRenderer& renderer, rev::ara::PlaybackRegion& region)
{
    renderer.removeSelectedPlaybackRegion (region);
}

void AraTestHost::showSelection (rev::ara::EditorView& view, const rev::ara::ViewSelection& selection)
{
    view.notifySelection (selection);
}

// Only the sample position and the playing flag are filled in; tempo, time in seconds and the
// other optional fields stay empty.
bool AraTestHost::render (rev::ara::Renderer& renderer, juce::AudioBuffer<float>& buffer, std::int64_t position)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setTimeInSamples (position);
    info.setIsPlaying (true);
    return renderer.processBlock (buffer, rev::ara::Realtime::yes, info);
}

// Failure throws here, while restoreArchive returns it as false for the test to check.
juce::MemoryBlock AraTestHost::storeArchive()
{
    juce::MemoryBlock archive;
    if (! documentController->storeDocumentToArchive (archive))
        throw std::runtime_error ("the plug-in failed to store its archive");
    return archive;
}

bool AraTestHost::restoreArchive (const juce::MemoryBlock& archive)
{
    return documentController->restoreDocumentFromArchive (archive);
}

} // namespace testsupport
