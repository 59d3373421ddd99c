#pragma once

namespace juce
{
class ComponentPeer;
}

namespace editorbench
{

/** Paints now what the components of `peer`'s window asked to repaint, as the framework's own repaint
    would at the next frame: the peer paints the invalid region into its image and puts that image
    into the window (through shared memory when the X server offers it). Returns once the X server has
    carried the image out (a round trip), with its report of the finished paint taken in, so that the
    time spent here is the whole repaint. Nothing is painted while a report of an earlier paint is
    outstanding: call settlePaints first. Message thread. */
void repaintNow (juce::ComponentPeer& peer);

/** Takes in the X server's reports of finished paints of `peer`'s window, which the framework's
    message loop would otherwise take; true when none is outstanding. Message thread. */
bool settlePaints (juce::ComponentPeer& peer);

} // namespace editorbench
