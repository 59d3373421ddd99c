#include "processor/ProcessorEdits.h"

#include "processor/SonavelProcessor.h"

namespace rev
{

SourceScene* ProcessorEdits::getScene()
{
    return &processor.scene;
}

UndoHistory* ProcessorEdits::getUndoHistory()
{
    return &processor.undoHistory;
}

void ProcessorEdits::beginPartParamGesture (int part, int row)
{
    if (auto* parameter = processor.parameterListeners->partParam (part, row))
        parameter->beginChangeGesture();
}

void ProcessorEdits::setPartParam (int part, int row, float value)
{
    if (auto* parameter = processor.parameterListeners->partParam (part, row))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void ProcessorEdits::endPartParamGesture (int part, int row)
{
    if (auto* parameter = processor.parameterListeners->partParam (part, row))
        parameter->endChangeGesture();
}

void ProcessorEdits::setPartRoom (int part, const juce::String& roomId)
{
    processor.scene.setRoomId (part, roomId);
}

void ProcessorEdits::setPartEq (int part, const Eq& bands, WhichEq which)
{
    if (which == WhichEq::room)
        processor.scene.setRoomEq (part, bands);
    else
        processor.scene.setPartEq (part, bands);
}

void ProcessorEdits::setPartPresetName (int part, const juce::String& name)
{
    processor.scene.setPresetName (part, name);
}

} // namespace rev
