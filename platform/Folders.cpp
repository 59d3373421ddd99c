#include "platform/Folders.h"

#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"
#include "platform/ProgramSearch.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <pwd.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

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

    /** The folder that `line` names for `key` (a line KEY="path", the path absolute or beginning with
        "$HOME/"); nothing when the line is another key's, an empty path when it names none. */
    std::optional<std::filesystem::path> folderOnLine (const std::string& line, const std::string& key)
    {
        const auto start = key + "=\"";
        if (line.rfind (start, 0) != 0)
            return std::nullopt;
        const auto end = line.find ('"', start.size());
        if (end == std::string::npos)
            return std::filesystem::path();
        auto value = line.substr (start.size(), end - start.size());
        if (value.rfind ("$HOME", 0) == 0)
            return homeFolder().string() + value.substr (5);
        return value.empty() || value[0] != '/' ? std::filesystem::path() : std::filesystem::path (value);
    }

    /** The folder `key` (XDG_DESKTOP_DIR, XDG_MUSIC_DIR, ...) in the user's user-dirs.dirs: the one in
        the configuration folder (XDG_CONFIG_HOME's), then the one below HOME's ".config", which the
        framework would read; an empty path when neither names one. Each is read within its rule: a
        FIFO, a device or a file past the budget planted there is refused at once. */
    std::filesystem::path fromUserDirs (const std::string& key)
    {
        const auto& file = ownpaths::userDirs;
        std::vector<std::filesystem::path> paths { xdgHome ("XDG_CONFIG_HOME", ".config") / file.where };
        if (const auto belowHome = homeFolder() / ".config" / file.where; belowHome != paths.front())
            paths.push_back (belowHome);
        for (const auto& path : paths)
        {
            const auto content = OwnFile::read (path, file.rule);
            std::istringstream in (content.bytes);
            for (std::string line; std::getline (in, line);)
                if (const auto folder = folderOnLine (line, key))
                {
                    if (! folder->empty())
                        return *folder;
                    break;
                }
        }
        return {};
    }

    /** $variable when it holds an absolute path, else the user-dirs.dirs line of that name, else
        HOME's `belowHome`. */
    std::filesystem::path userFolder (const char* variable, const char* belowHome)
    {
        if (auto folder = absoluteVariable (variable); ! folder.empty())
            return folder;
        if (auto folder = fromUserDirs (variable); ! folder.empty())
            return folder;
        return homeFolder() / belowHome;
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
    return userFolder ("XDG_DESKTOP_DIR", "Desktop");
}

std::filesystem::path musicFolder()
{
    return userFolder ("XDG_MUSIC_DIR", "Music");
}

std::filesystem::path executableFolder()
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink ("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

} // namespace rev::platform
