#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testsupport
{

/** Every name below `folder` (links not followed) with its type, modification time and, for a
    regular file, its bytes: two states compare equal only when nothing in the folder changed. */
std::map<std::string, std::string> folderState (const std::filesystem::path& folder);

} // namespace testsupport
