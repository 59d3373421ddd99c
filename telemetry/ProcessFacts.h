#pragma once

#include <cstdint>
#include <string>

namespace rev::telem
{

/** "Linux " and the kernel release, the operating system as telemetry names it. */
std::string osDescription();

/** When this process started, in ms since 1970 (from the process's own status and the boot time);
    0 when the system does not tell. */
std::int64_t processLaunchMs();

} // namespace rev::telem
