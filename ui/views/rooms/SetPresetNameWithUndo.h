#pragma once

#include <juce_core/juce_core.h>

namespace rev::ui
{

class Model;

/** Names the room preset a part (0..5) uses, as one undo step when the model has a scene and a
    history (inside an open step it only adds to that step). An empty name says the part uses no
    preset. Message thread. */
void setPresetNameWithUndo (Model& model, int part, const juce::String& name);

} // namespace rev::ui
