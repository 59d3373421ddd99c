#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace rev
{

namespace ara
{
class AudioSource;
class PlaybackRegion;
} // namespace ara

struct SourceScene;

/** How the document controller reaches a processor bound to its document: the processor's scene, what
    its editor renderer shows, and the room the controller chose for a part. The processor registers
    itself with the controller (addOwner) when it binds and leaves (removeOwner) before it goes.

    Message thread. Owners are never destroyed through this interface. */
class AraOwner
{
public:
    /** The owner's scene. */
    virtual SourceScene& currentScene() = 0;

    /** The playback regions the owner's editor renderer shows; empty without one. */
    virtual std::vector<ara::PlaybackRegion*> editorRendererRegions() = 0;

    /** The audio sources the owner's editor renderer has seen, in document order; empty without one. */
    virtual std::vector<ara::AudioSource*> editorRendererSources() = 0;

    /** Gives a part (0..5) the room `roomId` at `mix` (0..100) and turns its original room off. */
    virtual void setPartRoomFromHost (int part, const juce::String& roomId, float mix) = 0;

protected:
    virtual ~AraOwner() = default;
};

} // namespace rev
