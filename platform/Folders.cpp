#include "platform/Folders.h"

#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"
#include "platform/ProgramSearch.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <pwd.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace rev::platform
{
namespace
{
    const char* const makerAndProduct[] = { "Quorvane Labs", "Sonavel" };

    std::filesystem::path withProduct (std::filesystem::path base)
    {
        for (const auto* name : makerAndProduct)
            base /= name;
        return base;
    }

    /** The variable's value when it is an absolute path, else an empty path. */
    std::filesystem::path absoluteVariable (const char* name)
    {
        const char* value = std::getenv (name);
        if (value == nullptr || value[0] != '/')
            return {};
        return value;
    }

    std::filesystem::path xdgHome (const char* variable, const char* defaultBelowHome)
    {
        auto folder = absoluteVariable (variable);
        return folder.empty() ? homeFolder() / defaultBelowHome : folder;
    }

    /** The value of XDG_DESKTOP_DIR in user-dirs.dirs: a quoted path that may begin with "$HOME/". */
    std::filesystem::path desktopFromUserDirs()
    {
        // A FIFO or a device planted there would stop every log line that looks for the desktop.
        const auto& file = ownpaths::userDirs;
        const auto content = OwnFile::read (xdgHome ("XDG_CONFIG_HOME", ".config") / file.where, file.rule);
        std::istringstream in (content.bytes);
        const std::string key = "XDG_DESKTOP_DIR=\"";
        for (std::string line; std::getline (in, line);)
        {
            if (line.rfind (key, 0) != 0)
                continue;
            const auto end = line.find ('"', key.size());
            if (end == std::string::npos)
                return {};
            auto value = line.substr (key.size(), end - key.size());
            if (value.rfind ("$HOME", 0) == 0)
                return homeFolder().string() + value.substr (5);
            return value.empty() || value[0] != '/' ? std::filesystem::path() : std::filesystem::path (value);
        }
        return {};
    }
} // namespace

std::filesystem::path homeFolder()
{
    if (auto home = absoluteVariable ("HOME"); ! home.empty())
        return home;
    if (const auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

std::filesystem::path userSupportFolder()
{
    return withProduct (xdgHome ("XDG_DATA_HOME", ".local/share"));
}

std::filesystem::path trashFolder()
{
    return xdgHome ("XDG_DATA_HOME", ".local/share") / "Trash";
}

std::filesystem::path settingsFolder()
{
    return withProduct (xdgHome ("XDG_CONFIG_HOME", ".config"));
}

std::filesystem::path defaultCacheFolder()
{
    return withProduct (xdgHome ("XDG_CACHE_HOME", ".cache")) / "Cache";
}

std::filesystem::path logsFolder()
{
    return xdgHome ("XDG_STATE_HOME", ".local/state");
}

std::filesystem::path machineSupportFolder()
{
    const char* dirs = std::getenv ("XDG_DATA_DIRS");
    for (const auto& entry : absoluteEntries (dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share"))
    {
        const auto candidate = withProduct (entry);
        std::error_code error;
        if (std::filesystem::is_directory (candidate, error))
            return candidate;
    }
    return withProduct ("/usr/local/share");
}

std::filesystem::path desktopFolder()
{
    if (auto folder = absoluteVariable ("XDG_DESKTOP_DIR"); ! folder.empty())
        return folder;
    if (auto folder = desktopFromUserDirs(); ! folder.empty())
        return folder;
    return homeFolder() / "Desktop";
}

std::filesystem::path executableFolder()
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink ("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

} // namespace rev::platform
