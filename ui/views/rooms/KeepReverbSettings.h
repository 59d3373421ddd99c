#pragma once

namespace rev::ui
{

/** Whether a room change keeps the part's reverb settings: the settings file's "keepReverbSettings",
    false when the key is missing. Message thread. */
bool keepReverbSettings();

} // namespace rev::ui
