#pragma once

namespace rev::ui
{

class Model;

/** Puts a part's reverb settings (pre-delay, size, decay, length, attack, early/late, damping, low
    decay, reverse, width and ducking) back to their defaults as one undo step. Only rows that are
    off their default by more than a ten-thousandth of their range are set; level, mute, solo, the
    recorded room, mix, the new room's switch and the transients stay. Nothing happens without a
    scene. Message thread. */
void resetReverbSettings (Model& model, int part);

/** Whether any of those rows is off its default by more than that tolerance. */
bool reverbSettingsDiffer (Model& model, int part);

} // namespace rev::ui
