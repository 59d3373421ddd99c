#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace rev::telem
{

/** The crash folders of hosts that keep their own: for every row of the host table whose prefix
    `hostName` begins with (case-sensitive), its folder inside the user's logs folder. Empty for
    every other host. Any thread. */
std::vector<std::filesystem::path> hostCrashFolders (std::string_view hostName);

} // namespace rev::telem
