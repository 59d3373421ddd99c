/*
 * Locates the Live model file in the machine-wide folder and checks for it once, a filesystem
 * error counting as not installed.
 */
#include "live/RtModelFiles.h"

#include "platform/Folders.h"

#include <filesystem>

namespace rev
{

std::string modelsFolder()
{
    return (platform::machineSupportFolder() / "Models").string();
}

bool isRtModelInstalled()
{
    static const bool installed = [] {
        std::error_code error;
        return std::filesystem::is_regular_file (std::filesystem::path (modelsFolder()) / "rt.vxm", error);
    }();
    return installed;
}

} // namespace rev
