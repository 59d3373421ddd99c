#pragma once

#include "processor/ProcessorEdits.h"
#include "ui/Model.h"

class SonavelProcessor;

namespace rev::ui
{

/** The view model over the processor alone (the standalone application and plug-ins without ARA):
    part parameters go through the host parameters as one gesture, room ids, EQs and preset names into
    the processor's scene under its lock, with its counters. Message thread. */
class ProcessorModel : public Model
{
public:
    explicit ProcessorModel (SonavelProcessor& processor);

    SourceScene* getScene() override;
    UndoHistory* getUndoHistory() override;

    void beginPartParamGesture (int part, int row) override;
    void setPartParam (int part, int row, float value) override;
    void endPartParamGesture (int part, int row) override;

    void setPartRoom (int part, const juce::String& roomId) override;
    void setPartEq (int part, const Eq& bands, WhichEq which) override;
    void setPartPresetName (int part, const juce::String& name) override;

    /** The scene's change counter (the session's joins it once the processor has one). */
    int getChangeStamp() override;

    /** True in the standalone application, where the user chooses the parts of a new source. */
    bool wantsProcessPanel() override;
    /** Studio in the standalone application, else the session's mode. */
    int getMode() override;
    int getTrackKind() override;
    /** The session's published source. */
    Status getStatus() override;

private:
    SonavelProcessor& processor;
    ProcessorEdits edits;
};

} // namespace rev::ui
