#pragma once

#include "ui/look/LookAndFeel.h"

#include <memory>

namespace rev::ui
{

/** The look and feel the editors of this process share. The first holder makes it and installs it
    as the framework's default look (framework components ask only the default for their typefaces
    and the standalone frame's dialogs for their colours); the look stays while any editor holds it,
    and the last one to let go uninstalls it (when it is still the default) and deletes it. The next
    holder makes a new one. Message thread only. */
std::shared_ptr<LookAndFeel> holdDefaultLook();

} // namespace rev::ui
