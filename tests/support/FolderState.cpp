/*
 * Walks a folder tree and turns each entry into one string of mode, modification time and content,
 * keyed by its path.
 */
#include "tests/support/FolderState.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace testsupport
{

std::map<std::string, std::string> folderState (const std::filesystem::path& folder)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
    {
        struct stat info {};
        ::lstat (entry.path().c_str(), &info);
        std::string bytes;
        // Only regular files are opened: reading a named pipe could block, and a link would yield
        // its target's bytes.
        if (S_ISREG (info.st_mode))
        {
            std::ifstream in (entry.path(), std::ios::binary);
            bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        }
        state[entry.path().string()] = std::to_string (info.st_mode) + "|" + std::to_string (info.st_mtim.tv_sec) + "."
                                       + std::to_string (info.st_mtim.tv_nsec) + "|" + bytes;
    }
    return state;
}

} // namespace testsupport
