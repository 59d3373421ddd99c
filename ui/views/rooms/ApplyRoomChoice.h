#pragma once

#include <juce_core/juce_core.h>

namespace rev::ui
{

class Model;

/** Gives a part (0..5) a room, as one undo step when the model has a scene and a history.

    `id` is a room's IR identifier (a factory room, a "file:" identifier, or empty for no room) or
    "preset:" followed by the name of a user room preset.
    - A room: the part takes it; a part whose mix is 0 or below gets its part's default mix (a room
      must be heard once chosen). A room other than the part's current one also clears the preset
      name and, unless keepReverbSettings() says otherwise, puts the reverb settings back to their
      defaults. An identifier the library does not know is stored all the same.
    - A preset: the part takes the preset's room, its reverb rows (a row the preset does not hold
      takes its default), its transient settings, both EQs and its name, as one step named
      "preset"; the mix as for a room. A preset that does not exist changes nothing.
    Without a scene only the room is stored. Message thread; may read the room preset folder. */
void applyRoomChoice (Model& model, int part, const juce::String& id);

/** The mix a part gets when a room is applied while its mix is 0 or below: 11 for vocals, 3 for
    drums, 6 for bass, 7 for guitar and piano, 11 for other, 10 for any other number. */
float defaultRoomMix (int part);

} // namespace rev::ui
