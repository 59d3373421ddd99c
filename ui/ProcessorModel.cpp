#include "ui/ProcessorModel.h"

#include "processor/SonavelProcessor.h"
#include "scene/SourceScene.h"

namespace rev::ui
{

ProcessorModel::ProcessorModel (SonavelProcessor& p) : processor (p), edits (p)
{
}

SourceScene* ProcessorModel::getScene() { return edits.getScene(); }
UndoHistory* ProcessorModel::getUndoHistory() { return edits.getUndoHistory(); }

void ProcessorModel::beginPartParamGesture (int part, int row) { edits.beginPartParamGesture (part, row); }
void ProcessorModel::setPartParam (int part, int row, float value) { edits.setPartParam (part, row, value); }
void ProcessorModel::endPartParamGesture (int part, int row) { edits.endPartParamGesture (part, row); }

void ProcessorModel::setPartRoom (int part, const juce::String& roomId) { edits.setPartRoom (part, roomId); }
void ProcessorModel::setPartEq (int part, const Eq& bands, WhichEq which) { edits.setPartEq (part, bands, which); }
void ProcessorModel::setPartPresetName (int part, const juce::String& name) { edits.setPartPresetName (part, name); }

int ProcessorModel::getChangeStamp()
{
    const auto* scene = edits.getScene();
    return scene != nullptr ? scene->changeCount.load() : 0;
}

bool ProcessorModel::wantsProcessPanel()
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

int ProcessorModel::getMode()
{
    return wantsProcessPanel() ? modeStudio : static_cast<int> (processor.session.quality);
}

int ProcessorModel::getTrackKind() { return processor.session.options.stem; }

Model::Status ProcessorModel::getStatus()
{
    return { processor.session.source.current() };
}

} // namespace rev::ui
