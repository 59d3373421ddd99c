#pragma once

#include "tools/modelmaker/LiveRecipe.h"
#include "tools/modelmaker/Recipe.h"

#include <string>
#include <vector>

namespace modelmaker
{

/** The model maker's parsed command line. */
struct MakerCommandLine
{
    bool help = false;
    std::string out;
    bool live = false;       // --kind live: liveRecipe, else recipe
    Recipe recipe;
    LiveRecipe liveRecipe;
};

/** The usage text that --help prints. */
extern const char* const makerUsage;

/** Parses the arguments (without the program name). --kind chooses the starting recipe wherever it
    stands; every other option then changes it. Throws std::invalid_argument with a plain message
    for an unknown option, a missing or bad value, or a missing --out. The recipe is not checked
    here (writeModel does). */
MakerCommandLine parseMakerCommandLine (const std::vector<std::string>& arguments);

} // namespace modelmaker
