#pragma once

#include "processor/UndoTarget.h"

#include <memory>

namespace rev
{
class StemSource;
}

namespace rev::ui
{

/** What views read and change of the system: the only way a view reaches the processor (or, inside
    an ARA host, the document controller). Views never get callbacks from it; each polls from its own
    timer and repaints when the change stamp or the status it shows moved.

    So far the model holds the edits the undo history puts back (`rev::UndoTarget`), the change
    stamp and what the editor asks when it opens. Message thread. */
class Model : public UndoTarget
{
public:
    /** A number that changes whenever state that views show changes. */
    virtual int getChangeStamp() = 0;

    /** Whether a newly opened source waits for the user's choice of parts in the process panel
        instead of being processed at once. */
    virtual bool wantsProcessPanel() { return false; }

    static constexpr int modeLive = 0;
    static constexpr int modeStudio = 1;
    /** modeStudio or modeLive. */
    virtual int getMode() { return modeStudio; }

    /** True only for the view model over an ARA document. */
    virtual bool isAra() { return false; }

    /** The part (0..5) the source's analysis was asked for. */
    virtual int getTrackKind() { return 0; }

    /** What the views show of the source being edited; so far its published source. */
    struct Status
    {
        std::shared_ptr<const StemSource> source;   // with the processed result; may be empty
    };
    virtual Status getStatus() { return {}; }
};

} // namespace rev::ui
