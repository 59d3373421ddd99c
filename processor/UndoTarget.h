#pragma once

#include "scene/EqBand.h"

#include <juce_core/juce_core.h>

namespace rev
{

struct SourceScene;
class UndoHistory;

/** Which of a part's two EQs: the one on the signal feeding its new room, or the one on the part. */
enum class WhichEq { room = 0, part = 1 };

/** The edits that undo and redo put back, and the scene and history they belong to: the part of the
    view model (rev::ui::Model implements it) that the undo history needs, so that the history can
    live beside the processor. Every edit goes where a user's edit goes: part parameters through the
    host parameters, so a restored value reaches the host and the audio thread like any other.
    Message thread. */
class UndoTarget
{
public:
    virtual ~UndoTarget() = default;

    /** The scene being edited and its history; either may be missing (then nothing is recorded). */
    virtual SourceScene* getScene() = 0;
    virtual UndoHistory* getUndoHistory() = 0;

    /** One host-visible change of a part parameter (part 0..5, row 0..18, value in the row's
        units), bracketed as one gesture. */
    virtual void beginPartParamGesture (int part, int row) = 0;
    virtual void setPartParam (int part, int row, float value) = 0;
    virtual void endPartParamGesture (int part, int row) = 0;

    /** The three calls above in a row: one complete gesture. */
    void setPartParamAsGesture (int part, int row, float value)
    {
        beginPartParamGesture (part, row);
        setPartParam (part, row, value);
        endPartParamGesture (part, row);
    }

    /** Each stores only a changed value, bumping the scene's counters for it. */
    virtual void setPartRoom (int part, const juce::String& roomId) = 0;
    virtual void setPartEq (int part, const Eq& bands, WhichEq which) = 0;
    virtual void setPartPresetName (int part, const juce::String& name) = 0;
};

} // namespace rev
