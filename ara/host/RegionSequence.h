#pragma once

#include "ara/host/AraTypes.h"

#include <vector>

namespace rev::ara
{

class Document;

/** A host track: its name, its order among the tracks and the playback regions on it, in the order
    they were placed. The document owns it. Message thread. */
class RegionSequence
{
public:
    RegionSequence (Document& document, HostRef hostRef, const RegionSequenceProperties& properties);
    virtual ~RegionSequence();

    RegionSequence (const RegionSequence&) = delete;
    RegionSequence& operator= (const RegionSequence&) = delete;

    Document& getDocument() const noexcept { return document; }
    HostRef getHostRef() const noexcept { return hostRef; }
    const juce::String& getName() const noexcept { return properties.name; }
    std::int32_t getOrderIndex() const noexcept { return properties.orderIndex; }

    const std::vector<PlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }

private:
    friend class DocumentController;

    Document& document;
    HostRef hostRef;
    RegionSequenceProperties properties;
    std::vector<PlaybackRegion*> regions;
};

} // namespace rev::ara
