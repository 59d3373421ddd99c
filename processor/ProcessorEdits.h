#pragma once

#include "processor/UndoTarget.h"

class SonavelProcessor;

namespace rev
{

/** The edits of the processor's own scene: part parameters through the host parameters (so that
    hosts record and automation sees them, and the scene follows through the parameter listeners);
    room ids, EQs and preset names straight into the scene under its lock, with its counters. The
    processor's view model makes its edits through this. Message thread. */
class ProcessorEdits : public UndoTarget
{
public:
    explicit ProcessorEdits (SonavelProcessor& processor) : processor (processor) {}

    SourceScene* getScene() override;
    UndoHistory* getUndoHistory() override;

    void beginPartParamGesture (int part, int row) override;
    void setPartParam (int part, int row, float value) override;
    void endPartParamGesture (int part, int row) override;

    void setPartRoom (int part, const juce::String& roomId) override;
    void setPartEq (int part, const Eq& bands, WhichEq which) override;
    void setPartPresetName (int part, const juce::String& name) override;

private:
    SonavelProcessor& processor;
};

} // namespace rev
