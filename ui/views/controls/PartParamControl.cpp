/*
 * Caches one parameter's scene value for the subclass to draw and carries its edits to the model.
 * After an edit the value is read back, so the control shows what the scene holds and not what was
 * asked for. beginGesture, setDuringGesture and endGesture belong together in that order and use
 * the model without a null check, so canEdit has to be tested before a gesture begins.
 */
#include "ui/views/controls/PartParamControl.h"

#include "processor/UndoHistory.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "ui/Model.h"
#include "ui/views/controls/ParamPosition.h"
#include "ui/views/controls/SetParameter.h"

#include <algorithm>

namespace rev::ui
{

PartParamControl::PartParamControl (Model* m, int r, juce::Colour c) : model (m), row (r), colour (c)
{
    value = readValue();
}

void PartParamControl::setPart (int newPart)
{
    part = newPart;
    refresh();
}

void PartParamControl::refresh()
{
    const float fresh = readValue();
    if (fresh != value)
    {
        value = fresh;
        repaint();
    }
}

const PartParam& PartParamControl::param() const
{
    return partParam (row);
}

float PartParamControl::readValue() const
{
    auto* scene = model != nullptr ? model->getScene() : nullptr;
    if (scene == nullptr || part < 0 || part >= kStemCount)
        return param().defaultValue;
    // Indexed through the table entry, which is looked up with the row clamped, and not with the
    // raw row.
    return scene->values[(size_t) part][(size_t) param().index].load();
}

bool PartParamControl::canEdit() const
{
    return model != nullptr && model->getScene() != nullptr;
}

void PartParamControl::beginGesture()
{
    auto* scene = model->getScene();
    auto* history = model->getUndoHistory();
    if (scene != nullptr && history != nullptr)
        history->begin (*scene, {}, false);
    model->beginPartParamGesture (part, (int) param().index);
}

void PartParamControl::setDuringGesture (float newValue)
{
    model->setPartParam (part, (int) param().index, newValue);
    refresh();
}

void PartParamControl::endGesture()
{
    // Closes in the reverse order of beginGesture: the host gesture first, then the undo step
    // around it.
    model->endPartParamGesture (part, (int) param().index);
    auto* scene = model->getScene();
    auto* history = model->getUndoHistory();
    if (scene != nullptr && history != nullptr)
        history->record (*scene);
    refresh();
}

void PartParamControl::setAsGesture (float newValue)
{
    beginGesture();
    setDuringGesture (newValue);
    endGesture();
}

void PartParamControl::turnWheel (const juce::MouseWheelDetails& wheel, float step)
{
    const int r = (int) param().index;
    // From position 0.5, deltas summing to 0.5 at a step of 0.07 give 0.535.
    const float position = paramPosition (r, value) + (wheel.deltaX + wheel.deltaY) * step;
    setParameter (*model, part, r, paramValueAt (r, position));
    refresh();
}

} // namespace rev::ui
