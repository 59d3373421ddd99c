/*
 * Maps a drag to a level: from 0 dB, offset (30, -20) gives 5 dB, or 1 dB when fine.
 */
#include "ui/views/track/LevelDrag.h"

namespace rev::ui
{

float levelAfterDrag (float startDb, juce::Point<int> offset, bool fine)
{
    const float dbPerPixel = fine ? 0.02f : 0.1f;
    return juce::jlimit (dragLevelMinDb, dragLevelMaxDb, startDb + (float) (offset.x - offset.y) * dbPerPixel);
}

} // namespace rev::ui
