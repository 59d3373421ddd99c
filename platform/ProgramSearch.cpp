/*
 * Splits a colon-separated folder list and tries the absolute entries of $PATH in order until one
 * holds a regular file this process may execute.
 */
#include "platform/ProgramSearch.h"

#include <cstdlib>
#include <unistd.h>

namespace rev::platform
{

std::vector<std::filesystem::path> absoluteEntries (const std::string& list)
{
    std::vector<std::filesystem::path> entries;
    std::string::size_type from = 0;
    // With "/bin:" `from` reaches 5, the size, for one last empty entry; then 6 ends the loop.
    while (from <= list.size())
    {
        auto end = list.find (':', from);
        if (end == std::string::npos)
            end = list.size();
        if (end > from && list[from] == '/')
            entries.emplace_back (list.substr (from, end - from));
        from = end + 1;
    }
    return entries;
}

std::filesystem::path findOnPath (const std::string& name)
{
    const char* path = std::getenv ("PATH");
    if (name.empty() || name.find ('/') != std::string::npos || path == nullptr)
        return {};
    for (const auto& folder : absoluteEntries (path))
    {
        const auto candidate = folder / name;
        std::error_code error;
        // A folder can pass X_OK too, hence the file check; the error code keeps a missing entry
        // from throwing.
        if (std::filesystem::is_regular_file (candidate, error) && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace rev::platform
