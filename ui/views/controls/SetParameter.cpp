/*
 * Forwards one parameter edit to the undo helper, asking for a mergeable step.
 */
#include "ui/views/controls/SetParameter.h"

#include "ui/EditWithUndo.h"
#include "ui/Model.h"

namespace rev::ui
{

void setParameter (Model& model, int part, int row, float value)
{
    setPartParamWithUndo (model, part, row, value, StepMerge::yes);
}

} // namespace rev::ui
