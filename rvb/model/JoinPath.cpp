/*
 * Joins by the rules of std::filesystem::path, with the empty folder handled apart.
 */
#include "rvb/model/JoinPath.h"

#include <filesystem>

namespace rvb
{

std::string joinPath (const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return (std::filesystem::path (folder) / name).string();
}

} // namespace rvb
