// sonavel_modelmaker: writes model files with seeded weights for tests, benchmarks and the demo
// install. See MakerCommandLine.cpp for the options.
#include "tools/modelmaker/MakerCommandLine.h"
#include "tools/modelmaker/ModelMaker.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Help and success return 0. A std::exception from parsing or writing, such as a refused recipe,
// becomes one line on stderr and exit code 1.
int main (int argc, char** argv)
{
    try
    {
        const auto line = modelmaker::parseMakerCommandLine (std::vector<std::string> (argv + 1, argv + argc));
        if (line.help)
        {
            std::fputs (modelmaker::makerUsage, stdout);
            return 0;
        }
        const auto written = line.live ? modelmaker::writeLiveModel (line.liveRecipe, line.out)
                                       : modelmaker::writeModel (line.recipe, line.out);
        // The same flag chose the recipe that was written, so the name printed belongs to it.
        const auto& name = line.live ? line.liveRecipe.name : line.recipe.name;
        // The size covers the payload alone, at 4 bytes a float: 262144 floats print as 1.0 MiB,
        // without the manifest or attributes.
        std::printf ("sonavel_modelmaker: wrote %s: %s, %zu tensors, %lld floats (%.1f MiB)\n", line.out.c_str(),
                     name.c_str(), written.tensors, static_cast<long long> (written.floats),
                     static_cast<double> (written.floats) * 4.0 / (1024.0 * 1024.0));
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "sonavel_modelmaker: %s\n", failure.what());
        return 1;
    }
}
