#pragma once

#include <string>
#include <vector>

namespace rvb
{

/** The folders that may hold model files, in the order they are searched:
    1. "Models" beside the running program;
    2. "Models" in the per-user support folder,
       ${XDG_DATA_HOME:-$HOME/.local/share}/Quorvane Labs/Sonavel/Models;
    3. "Models" in the machine-wide folder: the first D/Quorvane Labs/Sonavel that exists for D in
       $XDG_DATA_DIRS (default /usr/local/share:/usr/share), else /usr/local/share/Quorvane Labs/Sonavel.
    The folders come from rev::platform's folder functions, which follow the XDG variables. Reads
    the environment on every call; touches no file beyond checking which folders exist. Any thread. */
std::vector<std::string> modelFolders();

/** The path of `fileName` (for example "separator.vxm") in the first of modelFolders() that holds
    it as a file. When none does, throws std::runtime_error saying which model is missing and where
    it was looked for: "the separator model is missing: no \"separator.vxm\" in A, B or C", with
    `what` ("separator") naming the model. */
std::string findModelFile (const std::string& fileName, const std::string& what);

} // namespace rvb
