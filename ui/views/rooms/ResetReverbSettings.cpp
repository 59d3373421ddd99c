#include "ui/views/rooms/ResetReverbSettings.h"

#include "processor/UndoHistory.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "ui/EditWithUndo.h"
#include "ui/Model.h"

#include <cmath>

namespace rev::ui
{
namespace
{
// The reverb rows in the order they are reset.
constexpr int reverbRows[] { PartRow::preDelay, PartRow::size, PartRow::decay, PartRow::length, PartRow::attack,
                             PartRow::earlyLate, PartRow::damping, PartRow::lowDecay, PartRow::reverse,
                             PartRow::width, PartRow::duck };

bool isOffDefault (const SourceScene& scene, int part, int row)
{
    const auto& param = kPartParams[(size_t) row];
    const float value = scene.values[(size_t) part][(size_t) row].load();
    return std::abs (value - param.defaultValue) > (param.maximum - param.minimum) / 10000.0f;
}
} // namespace

bool reverbSettingsDiffer (Model& model, int part)
{
    const auto* scene = model.getScene();
    if (scene == nullptr || part < 0 || part >= kStemCount)
        return false;
    for (int row : reverbRows)
        if (isOffDefault (*scene, part, row))
            return true;
    return false;
}

void resetReverbSettings (Model& model, int part)
{
    auto* scene = model.getScene();
    if (scene == nullptr || part < 0 || part >= kStemCount)
        return;
    auto* history = model.getUndoHistory();
    if (history != nullptr)
        history->begin (*scene, {}, false);
    for (int row : reverbRows)
        if (isOffDefault (*scene, part, row))
            setPartParamWithUndo (model, part, row, kPartParams[(size_t) row].defaultValue);
    if (history != nullptr)
        history->record (*scene);
}

} // namespace rev::ui
