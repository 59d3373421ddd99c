// sonavel_roompackmaker: writes room packs of synthetic rooms for the demo install and for tests. See
// PackMakerCommandLine.cpp for the options.
#include "rooms/IrLibrary.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/PackMakerCommandLine.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Reads the whole file into memory before parsing; an empty name selects the demo rooms. A file
// that can't be opened throws, which main turns into a message and exit code 1.
std::vector<roompack::RoomRecipe> recipeFrom (const std::string& file)
{
    if (file.empty())
        return roompack::demoRecipe();
    std::ifstream in (file);
    if (! in)
        throw std::runtime_error ("can't read the recipe \"" + file + "\"");
    std::stringstream text;
    text << in.rdbuf();
    return roompack::parseRecipe (text.str());
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        // Skips the program's name. Parsing stands inside the try block so that whatever it throws
        // is reported on stderr as well.
        const auto line = roompack::parsePackMakerCommandLine (std::vector<std::string> (argv + 1, argv + argc));
        if (line.help)
        {
            std::fputs (roompack::packMakerUsage, stdout);
            return 0;
        }
        if (line.printPackPath)
        {
            std::printf ("%s\n", rev::IrLibrary::packPath().c_str());
            return 0;
        }
        // Help and the pack path are answered before this and need no recipe. Printing comes after
        // it, so it shows the rooms that a run with the same options would make.
        auto recipe = recipeFrom (line.recipeFile);
        if (line.printRecipe)
        {
            std::fputs (roompack::formatRecipe (recipe).c_str(), stdout);
            return 0;
        }
        // A steady clock does not jump when the system time is set during a long run.
        const auto start = std::chrono::steady_clock::now();
        // The recipe is moved because nothing below reads it; the figures in the message come from
        // the result.
        const auto made = roompack::makePack (std::move (recipe), line.options, line.out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf ("sonavel_roompackmaker: wrote %s: %zu rooms, %.1f s of audio at %d Hz, %.1f MiB, in %.1f s\n",
                     line.out.c_str(), made.rooms, static_cast<double> (made.frames) / line.options.sampleRate,
                     line.options.sampleRate, static_cast<double> (made.bytes) / (1024.0 * 1024.0), took.count());
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "sonavel_roompackmaker: %s\n", failure.what());
        return 1;
    }
}
