#include "platform/ProgramSearch.h"

#include <cstdlib>
#include <unistd.h>

namespace rev::platform
{

std::filesystem::path findOnPath (const std::string& name)
{
    const char* path = std::getenv ("PATH");
    if (name.empty() || name.find ('/') != std::string::npos || path == nullptr)
        return {};
    const std::string list = path;
    std::string::size_type from = 0;
    while (from <= list.size())
    {
        auto end = list.find (':', from);
        if (end == std::string::npos)
            end = list.size();
        const auto folder = list.substr (from, end - from);
        from = end + 1;
        if (folder.empty() || folder[0] != '/')
            continue;
        const auto candidate = std::filesystem::path (folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file (candidate, error) && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace rev::platform
