#include "ui/views/rooms/KeepReverbSettings.h"

#include "app/SettingsFile.h"

namespace rev::ui
{

bool keepReverbSettings()
{
    return SettingsFile::instance().getBoolValue ("keepReverbSettings", false);
}

} // namespace rev::ui
