#pragma once

#include "processor/UndoTarget.h"

namespace rev::ui
{

/** A view's single edit of a part parameter as one undo step: the step opens, the value is set as
    one host gesture, the step closes and is recorded (named from its change, never merged). Without
    a scene or history the value is still set, only nothing is recorded. Message thread. */
void setPartParamWithUndo (UndoTarget& model, int part, int row, float value);

/** The same for one of a part's EQs. */
void setPartEqWithUndo (UndoTarget& model, int part, const Eq& bands, WhichEq which);

} // namespace rev::ui
