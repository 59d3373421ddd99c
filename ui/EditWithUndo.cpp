#include "ui/EditWithUndo.h"

#include "processor/UndoHistory.h"

namespace rev::ui
{
namespace
{
// Brackets `edit` in one undo step of the model's history, when the model has a scene and history.
template <typename Edit>
void asOneStep (UndoTarget& model, StepMerge merge, Edit&& edit)
{
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    if (scene != nullptr && history != nullptr)
        history->begin (*scene, {}, merge == StepMerge::yes);
    edit();
    if (scene != nullptr && history != nullptr)
        history->record (*scene);
}
} // namespace

void setPartParamWithUndo (UndoTarget& model, int part, int row, float value, StepMerge merge)
{
    asOneStep (model, merge, [&] { model.setPartParamAsGesture (part, row, value); });
}

void setPartEqWithUndo (UndoTarget& model, int part, const Eq& bands, WhichEq which)
{
    asOneStep (model, StepMerge::no, [&] { model.setPartEq (part, bands, which); });
}

} // namespace rev::ui
