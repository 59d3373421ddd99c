/*
 * Sets the name between the history's begin and record, with an empty step name; without a scene
 * or history the name still reaches the model.
 */
#include "ui/views/rooms/SetPresetNameWithUndo.h"

#include "processor/UndoHistory.h"
#include "ui/Model.h"

namespace rev::ui
{

void setPresetNameWithUndo (Model& model, int part, const juce::String& name)
{
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    const bool undoable = scene != nullptr && history != nullptr;
    if (undoable)
        history->begin (*scene, {}, false);
    model.setPartPresetName (part, name);
    if (undoable)
        history->record (*scene);
}

} // namespace rev::ui
