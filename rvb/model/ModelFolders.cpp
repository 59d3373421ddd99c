/*
 * Builds the ordered list of model folders and returns the first match in it that is a regular
 * file, so a copy beside the program hides one in a support folder.
 */
#include "rvb/model/ModelFolders.h"

#include "platform/Folders.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace rvb
{
namespace
{
    std::string listOfPlaces (const std::vector<std::string>& folders)
    {
        std::string text;
        for (size_t i = 0; i < folders.size(); ++i)
        {
            // Two folders give "A or B", three give "A, B or C".
            if (i > 0)
                text += i + 1 == folders.size() ? " or " : ", ";
            text += folders[i];
        }
        return text;
    }
} // namespace

std::vector<std::string> modelFolders()
{
    namespace platform = rev::platform;
    std::vector<std::string> folders;
    // An empty folder is skipped, because joined to "Models" it would name a path relative to the
    // working directory.
    if (const auto beside = platform::executableFolder(); ! beside.empty())
        folders.push_back ((beside / "Models").string());
    folders.push_back ((platform::userSupportFolder() / "Models").string());
    folders.push_back ((platform::machineSupportFolder() / "Models").string());
    return folders;
}

std::string findModelFile (const std::string& fileName, const std::string& what)
{
    const auto folders = modelFolders();
    for (const auto& folder : folders)
    {
        const auto path = (std::filesystem::path (folder) / fileName).string();
        std::error_code error;
        // The error_code overload doesn't throw on a folder that can't be read, so the search
        // moves on to the next one.
        if (std::filesystem::is_regular_file (path, error))
            return path;
    }
    throw std::runtime_error ("the " + what + " model is missing: no \"" + fileName + "\" in "
                              + listOfPlaces (folders));
}

} // namespace rvb
