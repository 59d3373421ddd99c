#include "rvb/model/ModelFolders.h"

#include "rvb/model/JoinPath.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace rvb
{
namespace
{
    namespace fs = std::filesystem;

    constexpr const char* productFolder = "Quorvane Labs/Sonavel";

    std::string environment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? std::string (value) : std::string();
    }

    bool isAbsolute (const std::string& path)
    {
        return ! path.empty() && path.front() == '/';
    }

    std::string programFolder()
    {
        std::error_code error;
        const auto program = fs::read_symlink ("/proc/self/exe", error);
        return error ? std::string() : program.parent_path().string();
    }

    std::string homeFolder()
    {
        auto home = environment ("HOME");
        if (isAbsolute (home))
            return home;
        if (const auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
            return entry->pw_dir;
        return {};
    }

    std::string userDataFolder()
    {
        auto dataHome = environment ("XDG_DATA_HOME");
        if (isAbsolute (dataHome))
            return dataHome;
        const auto home = homeFolder();
        return home.empty() ? std::string() : joinPath (home, ".local/share");
    }

    std::string machineFolder()
    {
        auto dirs = environment ("XDG_DATA_DIRS");
        if (dirs.empty())
            dirs = "/usr/local/share:/usr/share";
        std::string_view rest (dirs);
        while (! rest.empty())
        {
            const auto colon = rest.find (':');
            const std::string dir (rest.substr (0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr (colon + 1);
            if (! isAbsolute (dir))
                continue;
            const auto candidate = joinPath (dir, productFolder);
            std::error_code error;
            if (fs::is_directory (candidate, error))
                return candidate;
        }
        return joinPath ("/usr/local/share", productFolder);
    }

    std::string listOfPlaces (const std::vector<std::string>& folders)
    {
        std::string text;
        for (size_t i = 0; i < folders.size(); ++i)
        {
            if (i > 0)
                text += i + 1 == folders.size() ? " or " : ", ";
            text += folders[i];
        }
        return text;
    }
} // namespace

std::vector<std::string> modelFolders()
{
    std::vector<std::string> folders;
    if (const auto beside = programFolder(); ! beside.empty())
        folders.push_back (joinPath (beside, "Models"));
    if (const auto data = userDataFolder(); ! data.empty())
        folders.push_back (joinPath (joinPath (data, productFolder), "Models"));
    folders.push_back (joinPath (machineFolder(), "Models"));
    return folders;
}

std::string findModelFile (const std::string& fileName, const std::string& what)
{
    const auto folders = modelFolders();
    for (const auto& folder : folders)
    {
        const auto path = joinPath (folder, fileName);
        std::error_code error;
        if (fs::is_regular_file (path, error))
            return path;
    }
    throw std::runtime_error ("the " + what + " model is missing: no \"" + fileName + "\" in "
                              + listOfPlaces (folders));
}

} // namespace rvb
