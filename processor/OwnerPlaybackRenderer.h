#pragma once

namespace rev
{

/** What the plug-in's own ARA playback renderer offers the processor bound to it. The renderer's
    library lies above the processor's, so the renderer implements this and the processor finds it
    behind the layer's playback renderer. */
class OwnerPlaybackRenderer
{
public:
    /** Whether the processor runs as an AAX plug-in (the renderer renders ahead of the host). */
    virtual void setAaxPlugIn (bool aax) = 0;

    /** Switches track rendering on or off; the first time on, registers the renderer with its
        document controller on the message thread (posted when called on another thread). */
    virtual void useTrackRender (bool on) = 0;

protected:
    virtual ~OwnerPlaybackRenderer() = default;
};

} // namespace rev
