#pragma once

// A fuzz target's scratch file or folder in the temporary folder, gone again when the run ends.
#include <string>

namespace fuzzsupport
{

/** "sonavel-fuzz-<name>-<pid><extension>" in the temporary folder ($TMPDIR, else /tmp), the same path
    for every call with the same name; the process removes it, with all it holds, when it ends
    through exit (a libFuzzer run that finishes, a replay program). Nothing is made here. */
const std::string& scratchPath (const std::string& name, const std::string& extension = "");

} // namespace fuzzsupport
