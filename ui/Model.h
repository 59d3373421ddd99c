#pragma once

#include "processor/UndoTarget.h"

namespace rev::ui
{

/** What views read and change of the system: the only way a view reaches the processor (or, inside
    an ARA host, the document controller). Views never get callbacks from it; each polls from its own
    timer and repaints when the change stamp or the status it shows moved.

    So far the model holds the edits the undo history puts back (`rev::UndoTarget`) and the change
    stamp; the editor adds the rest of its operations. Message thread. */
class Model : public UndoTarget
{
public:
    /** A number that changes whenever state that views show changes. */
    virtual int getChangeStamp() = 0;
};

} // namespace rev::ui
