#pragma once

#include <filesystem>
#include <string>

namespace rev::platform
{

/** The absolute path of the executable file `name` in the first folder of $PATH that holds one
    (empty folders and relative entries are skipped), or an empty path when none does. A name that
    contains "/" is not searched for. Any thread. */
std::filesystem::path findOnPath (const std::string& name);

} // namespace rev::platform
