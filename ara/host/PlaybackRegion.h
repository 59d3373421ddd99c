#pragma once

#include "ara/host/AraTypes.h"

namespace rev::ara
{

class AudioModification;
class DocumentController;

/** One place where the host plays part of an audio modification: the modification, its track, the
    start and duration in the modification, and the start and duration on the host's timeline. Its
    modification owns it; its track lists it. Message thread, except where noted. */
class PlaybackRegion
{
public:
    PlaybackRegion (AudioModification& modification, HostRef hostRef, const PlaybackRegionProperties& properties);
    virtual ~PlaybackRegion();

    PlaybackRegion (const PlaybackRegion&) = delete;
    PlaybackRegion& operator= (const PlaybackRegion&) = delete;

    AudioModification& getAudioModification() const noexcept { return modification; }
    RegionSequence& getRegionSequence() const noexcept { return *properties.regionSequence; }
    HostRef getHostRef() const noexcept { return hostRef; }

    double getStartInModification() const noexcept { return properties.startInModification; }
    double getDurationInModification() const noexcept { return properties.durationInModification; }
    double getStartInPlayback() const noexcept { return properties.startInPlayback; }
    double getDurationInPlayback() const noexcept { return properties.durationInPlayback; }

    /** Tells the plug-in's listeners nothing; tells the host that the region's content changed when
        `notifyHost` is set. */
    void notifyContentChanged (ContentUpdateScopes scopes, bool notifyHost);

    /** How far the region sounds before and after itself, as the document controller reports it. */
    HeadAndTail getHeadAndTail() const;

private:
    friend class DocumentController;

    DocumentController& controller() const;

    AudioModification& modification;
    HostRef hostRef;
    PlaybackRegionProperties properties;
};

} // namespace rev::ara
