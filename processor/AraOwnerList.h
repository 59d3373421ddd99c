#pragma once

#include "processor/AraOwner.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace rev
{

/** The document controller's list of the processors bound to its document, as a processor reaches it:
    the controller's library lies above the processor's, so the controller implements this and the
    processor finds it behind the layer's document controller.

    Message thread, except setHostShape and the limiter's switch and meter. */
class AraOwnerList
{
public:
    /** How the host plays the document: 1 through a playback renderer per track, 0 as an insert on
        the track. Any thread. */
    virtual void setHostShape (int shape) = 0;

    virtual bool hasOwner (const AraOwner& owner) const = 0;

    /** Appends `owner` unless it is listed; then stores the owner count, logs record 0x0303 with it,
        starts the controller's 1000 ms timer unless it runs and bumps the change counter. False (and
        nothing changes) when it was listed already. */
    virtual bool joinOwners (AraOwner& owner) = 0;

    /** Removes a listed `owner`, keeping the others' order: each of the controller's sources that it
        reports and no remaining owner does is reset when it has processed stretches or is being
        processed; then record 0x0304 (sources reset, owners left) and the change counter bumped.
        Nothing when `owner` is not listed. */
    virtual void leaveOwners (AraOwner& owner) = 0;

    /** The document's limiter switch, which the views set and a processor bound through a playback
        renderer reads in place of its "limiter" parameter. On by default. Any thread. */
    virtual std::atomic<bool>& limiterSwitch() = 0;

    /** The document's limiter meter: the lowest limiter gain since the views last took it (they put
        2.0 back); such a processor lowers it in place of its own `limiterGain`. Any thread. */
    virtual std::atomic<float>& limiterMeter() = 0;

protected:
    virtual ~AraOwnerList() = default;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AraOwnerList)
};

} // namespace rev
