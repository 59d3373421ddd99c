#pragma once

#include "tools/roompackmaker/PackMaker.h"

#include <string>
#include <vector>

namespace roompack
{

/** The room-pack maker's parsed command line. */
struct PackMakerCommandLine
{
    bool help = false;
    bool printRecipe = false;     // print the recipe as text instead of making a pack
    bool printPackPath = false;   // print where the application looks for the pack
    std::string out;
    std::string recipeFile;       // empty: the built-in demo recipe
    PackOptions options;
};

/** The usage text that --help prints. */
extern const char* const packMakerUsage;

/** Parses the arguments (without the program name). Throws std::invalid_argument with a plain
    message for an unknown option, a missing or bad value, or a missing --out when a pack is to be
    made. */
PackMakerCommandLine parsePackMakerCommandLine (const std::vector<std::string>& arguments);

} // namespace roompack
