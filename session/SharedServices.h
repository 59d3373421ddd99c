#pragma once

namespace rev
{

/** The background services that every processor instance of a process shares (the engine speed
    model, the decay tracker, the stem prefetcher and whatever a library above the sessions
    registered with registerServiceRelease, such as the room engine's render thread) are made
    lazily by their first user and live as long as at least one processor does.

    Each processor counts itself once in its constructor (countProcessorInstance) and calls
    releaseSharedServices once in its destructor, after it has let go of its own members; a
    constructor that fails after counting itself calls releaseSharedServices too, which leaves the
    count as it was. The count has a mutex of its own, which is let go before any service's mutex
    is taken. Any thread but the audio thread. */

/** Adds one live processor instance. */
void countProcessorInstance();

/** Takes one live processor instance away. When none is left it releases, in this order, the engine
    speed model, the decay tracker, the stem prefetcher and the registered services, each destroyed
    after the mutex that guards its pointer is let go (a render thread that still serves a room
    engine stays until a later release finds it idle). The next instance call of each service makes
    a new object. May wait for the services' threads to stop. */
void releaseSharedServices();

/** Releases every shared service now, as releaseSharedServices does for the last processor, whatever
    the count: for programs without processors (the render command) and for test processes, whose
    service threads must be stopped before main returns and the framework's statics go. */
void releaseAllSharedServices();

/** The number of live processor instances counted now. */
int processorInstanceCount();

} // namespace rev
