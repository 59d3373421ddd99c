/*
 * Turns a host's name into folder paths by testing it against the prefixes of a fixed table,
 * without checking that the folders exist.
 */
#include "telemetry/HostCrashFolders.h"

#include "platform/Folders.h"

namespace rev::telem
{
namespace
{
    struct HostCrashFolder
    {
        std::string_view hostPrefix;
        std::string_view folderInLogs;
    };

    constexpr HostCrashFolder hostTable[] = {
        { "Pro Tools", "Avid/Crashlog/ProTools" },
        { "ProTools", "Avid/Crashlog/ProTools" },
    };
} // namespace

std::vector<std::filesystem::path> hostCrashFolders (std::string_view hostName)
{
    std::vector<std::filesystem::path> folders;
    // substr stops at the name's end, so a name shorter than the prefix just compares unequal.
    for (const auto& row : hostTable)
        if (hostName.substr (0, row.hostPrefix.size()) == row.hostPrefix)
            folders.push_back (platform::logsFolder() / row.folderInLogs);
    return folders;
}

} // namespace rev::telem
