#pragma once

#include "processor/UndoTarget.h"

namespace rev::ui
{

/** Whether the undo step of an edit may fold into the previous step of the same control (quick
    repeats, as from a mouse wheel). */
enum class StepMerge { no, yes };

/** A view's single edit of a part parameter as one undo step: the step opens, the value is set as
    one host gesture, the step closes and is recorded (named from its change; merged into the last
    step only when `merge` says so). Without a scene or history the value is still set, only nothing
    is recorded. Nested inside an open step it only adds and removes a nesting level. Message
    thread. */
void setPartParamWithUndo (UndoTarget& model, int part, int row, float value, StepMerge merge = StepMerge::no);

/** The same for one of a part's EQs (never merged). */
void setPartEqWithUndo (UndoTarget& model, int part, const Eq& bands, WhichEq which);

} // namespace rev::ui
