#pragma once

#include "ara/RegionPlayback.h"
#include "ara/host/PlaybackRenderer.h"
#include "processor/OwnerPlaybackRenderer.h"

#include <atomic>
#include <memory>
#include <vector>

namespace rev
{

class SonavelDocumentController;

/** The plug-in's ARA playback renderer: it plays the regions the host assigns to it, each through a
    room engine of its own on the region's scene (the scene of the region's track when the host
    renders each track through playback renderers, host shape 1; otherwise the scene of the
    region's audio modification), and publishes how long its rooms ring for the host's
    head-and-tail query.

    The host changes the region list only while the renderer is not prepared, so the engines are
    built when it is prepared and destroyed when it is released, both on the message thread. Rendering
    (the audio thread) replaces the buffer with the regions' sound and never allocates, waits, logs or
    throws. useTrackRender and setAaxPlugIn may be called on any thread (binding runs on the host's
    thread); the rest on the message thread. */
class SonavelPlaybackRenderer : public ara::PlaybackRenderer, public OwnerPlaybackRenderer
{
public:
    explicit SonavelPlaybackRenderer (SonavelDocumentController& controller);
    ~SonavelPlaybackRenderer() override;

    void setAaxPlugIn (bool aax) override { aaxPlugIn.store (aax); }
    bool isAaxPlugIn() const noexcept { return aaxPlugIn.load(); }

    /** On: the renderer renders tracks. The first time it is switched on it is marked registered and
        registered with the controller for track rendering: at once on the message thread, otherwise
        through a posted message that does it only while the renderer still exists (dropped when the
        message loop does not run). Off only clears the flag: the registration stays until the
        renderer goes, and a later on does not register again. */
    void useTrackRender (bool on) override;
    bool usesTrackRender() const noexcept { return trackRender.load(); }
    bool isRegistered() const noexcept { return registered.load(); }

    /** min(30, the engines' longest room tail + 0.5) in seconds (0 without a room) as the last
        rendered piece found it; 0 before. Any thread. */
    double tailSeconds() const noexcept { return playback.tailSeconds(); }

    /** The engine that plays a region while prepared (null when none). */
    RoomEngine* engineFor (const ara::PlaybackRegion& region) const;

    /** True while the renderer exists; posted registrations hold a copy. */
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

protected:
    /** Builds an engine for every region. */
    void didPrepareToPlay() override;
    /** Destroys the engines. */
    void willReleaseResources() override;
    bool renderBlock (juce::AudioBuffer<float>& buffer, ara::Realtime realtime,
                      const juce::AudioPlayHead::PositionInfo& position) noexcept override;

private:
    /** The scene that plays the region; a track's scene is added to `holds`. */
    const SourceScene& sceneOf (const ara::PlaybackRegion& region, std::vector<std::shared_ptr<const SourceScene>>& holds) const;

    SonavelDocumentController& controller;
    std::atomic<bool> registered { false };
    std::atomic<bool> trackRender { false };
    std::atomic<bool> aaxPlugIn { false };
    // The track scenes the engines play: a track the host destroys while its regions' engines play
    // (a region moved to another track meanwhile) leaves its scene here until the engines go.
    std::vector<std::shared_ptr<const SourceScene>> scenesInUse;
    RegionEngines engines;
    std::vector<RegionPlayback::Entry> entries;   // the engines' regions, in the map's order
    RegionPlayback playback;
};

} // namespace rev
