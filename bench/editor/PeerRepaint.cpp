// The framework's X window system is reached here, in a file of its own: its declarations come
// with Xlib's headers and their macros.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "bench/editor/PeerRepaint.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace editorbench
{
namespace
{
::Window windowOf (juce::ComponentPeer& peer)
{
    return static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle()));
}

void roundTrip()
{
    auto* system = juce::XWindowSystem::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (system->getDisplay(), False);
}
} // namespace

void repaintNow (juce::ComponentPeer& peer)
{
    peer.performAnyPendingRepaintsNow();
    // The server sends its report of a finished shared-memory paint before it answers the round
    // trip, so the report is queued once the round trip returns.
    roundTrip();
    juce::XWindowSystem::getInstance()->processPendingPaintsForWindow (windowOf (peer));
}

bool settlePaints (juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstance();
    const auto window = windowOf (peer);
    if (system->getNumPaintsPendingForWindow (window) == 0)
        return true;
    roundTrip();
    system->processPendingPaintsForWindow (window);
    return system->getNumPaintsPendingForWindow (window) == 0;
}

} // namespace editorbench
