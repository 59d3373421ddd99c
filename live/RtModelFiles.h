#pragma once

#include <string>

namespace rev
{

/** The folder of the Live model "rt.vxm": "Models" in the machine-wide support folder. */
std::string modelsFolder();

/** Whether the Models folder holds "rt.vxm" as a file (a folder of that name does not count).
    Decided on the first call and kept for the life of the process. Any thread. */
bool isRtModelInstalled();

} // namespace rev
