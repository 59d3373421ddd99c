#pragma once

// A host document for the archive target and its seeds: the plug-in's document controller with one
// audio source (no sample access granted) and its modifications "m1" and "m2", and tracks made and
// removed in the host's edit cycles.
#include "ara/SonavelDocumentController.h"
#include "ara/host/HostInterface.h"

#include <deque>
#include <memory>

namespace arafuzz
{

class ArchiveHost : public rev::ara::HostInterface
{
public:
    ArchiveHost();
    ~ArchiveHost() override;

    rev::SonavelDocumentController& controller() const { return *plugIn; }

    /** A track named `name` at `orderIndex`, with a region of each modification in
        `modifications` (0 for "m1", 1 for "m2"); inside an edit cycle. */
    rev::ara::RegionSequence& addTrack (const juce::String& name, std::int32_t orderIndex, std::initializer_list<int> modifications);

    /** Removes every track addTrack made, with its regions; inside an edit cycle. */
    void removeTracks();

    bool readAudioSamples (rev::ara::HostRef, std::int64_t, int, float* const*) noexcept override { return false; }
    void notifyPlaybackRegionContentChanged (rev::ara::HostRef, rev::ara::ContentUpdateScopes) override {}

private:
    std::unique_ptr<rev::ara::DocumentController> made;
    rev::SonavelDocumentController* plugIn = nullptr;
    std::deque<int> refs;
    rev::ara::AudioModification* modifications[2] {};
    std::vector<rev::ara::RegionSequence*> tracks;
};

} // namespace arafuzz
