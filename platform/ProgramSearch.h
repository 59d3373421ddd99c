#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rev::platform
{

/** The absolute path of the executable file `name` in the first folder of $PATH that holds one
    (empty folders and relative entries are skipped), or an empty path when none does. A name that
    contains "/" is not searched for. Any thread. */
std::filesystem::path findOnPath (const std::string& name);

/** The absolute entries of a colon-separated folder list ($PATH, $XDG_DATA_DIRS), in order; empty and
    relative entries are left out. */
std::vector<std::filesystem::path> absoluteEntries (const std::string& list);

} // namespace rev::platform
