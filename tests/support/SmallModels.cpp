/*
 * Runs the model maker once for each of two kinds and stops at the first failure.
 */
#include "tests/support/SmallModels.h"

#include "platform/Folders.h"
#include "tests/support/ProgramRun.h"

#include <filesystem>

namespace testsupport
{

std::string writeSmallModels (const std::string& modelmaker)
{
    const auto models = rev::platform::userSupportFolder() / "Models";
    std::filesystem::create_directories (models);
    for (const std::string kind : { "separator", "dereverb" })
    {
        const auto run = runProgram (modelmaker, { "--kind", kind, "--depth", "1", "--chunk", "44032", "--bands", "1x1025",
                                                   "--out", (models / (kind + ".vxm")).string() });
        // The kind in front keeps the result from being empty, which would mean success, when a
        // failed run printed nothing.
        if (run.status != 0)
            return kind + ": " + run.err;
    }
    return {};
}

} // namespace testsupport
