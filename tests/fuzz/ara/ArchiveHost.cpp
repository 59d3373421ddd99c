/*
 * Builds and edits a document from the host's side, owning the plug-in's controller and passing
 * itself to it as the host. Each object it creates gets the address of its own int in refs as host
 * reference. Those addresses must stay valid while the objects exist, which holds because
 * push_back on a deque does not move its elements.
 */
#include "tests/fuzz/ara/ArchiveHost.h"

#include "ara/host/AudioModification.h"
#include "ara/host/AudioSource.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/RegionSequence.h"

#include <stdexcept>

namespace arafuzz
{

ArchiveHost::ArchiveHost()
    : made (rev::SonavelDocumentController::araFactory().createDocumentController (*this, "Song"))
{
    plugIn = dynamic_cast<rev::SonavelDocumentController*> (made.get());
    if (plugIn == nullptr)
        throw std::runtime_error ("the factory made no document controller of the plug-in");
    plugIn->beginEditing();
    refs.push_back (0);
    auto& source = plugIn->createAudioSource (&refs.back(), { juce::String ("Clip"), "clip-1", 44100, 44100.0, 2 });
    for (int i = 0; i < 2; ++i)
    {
        refs.push_back (0);
        modifications[i] = &plugIn->createAudioModification (source, &refs.back(), { juce::String ("Take"), "m" + juce::String (i + 1) });
    }
    plugIn->endEditing();
}

ArchiveHost::~ArchiveHost()
{
    // Destroyed here while refs still exists: made is declared before refs, so by default it would
    // go after it.
    made.reset();
}

rev::ara::RegionSequence& ArchiveHost::addTrack (const juce::String& name, std::int32_t orderIndex,
                                                 std::initializer_list<int> regions)
{
    refs.push_back (0);
    auto& track = plugIn->createRegionSequence (&refs.back(), { name, orderIndex });
    for (const auto index : regions)
    {
        refs.push_back (0);
        plugIn->createPlaybackRegion (*modifications[index], &refs.back(), { &track, 0.0, 0.5, 0.0, 0.5 });
    }
    tracks.push_back (&track);
    return track;
}

void ArchiveHost::removeTracks()
{
    for (auto* track : tracks)
    {
        // Regions go before their track, and the loop relies on each destroy shortening the list.
        while (! track->getPlaybackRegions().empty())
            plugIn->destroyPlaybackRegion (*track->getPlaybackRegions().back());
        plugIn->destroyRegionSequence (*track);
    }
    tracks.clear();
    // Comes last, because the removed objects' host references pointed into the entries cut here.
    refs.resize (3); // the source's and the modifications'
}

} // namespace arafuzz
