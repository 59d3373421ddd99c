#pragma once

namespace rev::ui
{

class Model;

/** Sets one part parameter (part 0..5, row 0..18, value in the row's units) as a whole host gesture
    with its own mergeable undo step, as the wheel on a strip or dial does: the step opens (empty
    name, mergeable, so that quick repeats on the same control fold into one step), the gesture
    begins, the value is set, the gesture ends and the step is recorded. Without a scene or history
    the value is still set and nothing is recorded. Message thread. */
void setParameter (Model& model, int part, int row, float value);

} // namespace rev::ui
