#include "ui/views/rooms/ApplyRoomChoice.h"

#include "processor/UndoHistory.h"
#include "rooms/RoomPreset.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "ui/EditWithUndo.h"
#include "ui/Model.h"
#include "ui/views/rooms/KeepReverbSettings.h"
#include "ui/views/rooms/ResetReverbSettings.h"

namespace rev::ui
{
namespace
{
const juce::String presetPrefix { "preset:" };

/** Opens and closes one undo step around an edit when the model has a scene and a history. */
class StepScope
{
public:
    StepScope (Model& model, const juce::String& name) : scene (model.getScene()), history (model.getUndoHistory())
    {
        if (scene != nullptr && history != nullptr)
            history->begin (*scene, name, false);
    }

    ~StepScope()
    {
        if (scene != nullptr && history != nullptr)
            history->record (*scene);
    }

    StepScope (const StepScope&) = delete;
    StepScope& operator= (const StepScope&) = delete;

private:
    SourceScene* scene;
    UndoHistory* history;
};

/** A part with its mix at 0 or below would not be heard in the room it was just given. */
void makeRoomAudible (Model& model, const SourceScene& scene, int part)
{
    if (scene.values[(size_t) part][PartRow::mix].load() <= 0.0f)
        setPartParamWithUndo (model, part, PartRow::mix, defaultRoomMix (part));
}

void applyRoom (Model& model, int part, const juce::String& id)
{
    const StepScope step (model, {});
    auto* scene = model.getScene();
    if (scene == nullptr)
    {
        model.setPartRoom (part, id);
        return;
    }
    const bool changed = id.isNotEmpty() && id != scene->roomId (part);
    model.setPartRoom (part, id);
    if (id.isNotEmpty())
        makeRoomAudible (model, *scene, part);
    if (changed)
    {
        if (! keepReverbSettings())
            resetReverbSettings (model, part);
        model.setPartPresetName (part, {});
    }
}

/** The preset's value of `row`: its last entry for the row, else the row's default. */
float presetValue (const RoomPreset& preset, int row)
{
    float value = kPartParams[(size_t) row].defaultValue;
    for (const auto& [heldRow, heldValue] : preset.params)
        if (heldRow == row)
            value = heldValue;
    return value;
}

void applyPreset (Model& model, int part, const juce::String& name)
{
    const auto preset = findRoomPreset (name);
    if (! preset.has_value())
        return;
    const StepScope step (model, "preset");
    model.setPartRoom (part, preset->room);
    if (const auto* scene = model.getScene())
        makeRoomAudible (model, *scene, part);
    for (const auto row : RoomPreset::heldRows())
        setPartParamWithUndo (model, part, row, presetValue (*preset, row));
    setPartParamWithUndo (model, part, PartRow::tAttack, preset->tattack);
    setPartParamWithUndo (model, part, PartRow::tSustain, preset->tsustain);
    model.setPartEq (part, preset->roomEq, WhichEq::room);
    model.setPartEq (part, preset->partEq, WhichEq::part);
    model.setPartPresetName (part, preset->name);
}
} // namespace

float defaultRoomMix (int part)
{
    if (part < 0 || part >= kStemCount)
        return 10.0f;
    return kPartMixDefaults[(size_t) part];
}

void applyRoomChoice (Model& model, int part, const juce::String& id)
{
    if (part < 0 || part >= kStemCount)
        return;
    if (id.startsWith (presetPrefix))
        applyPreset (model, part, id.substring (presetPrefix.length()));
    else
        applyRoom (model, part, id);
}

} // namespace rev::ui
