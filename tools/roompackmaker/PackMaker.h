#pragma once

#include "tools/roompackmaker/RoomRecipe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace roompack
{

/** How a pack is made from a recipe. */
struct PackOptions
{
    int sampleRate = 48000;           // Hz, 8000 to 192000
    double maxLength = 0;             // seconds a room may last at most; 0 for no cap
    std::vector<std::string> only;    // identifiers of the rooms to make; empty for all
    int threads = 0;                  // rooms made at once; 0 for one per processor
};

/** What makePack wrote. */
struct MadePack
{
    size_t rooms = 0;
    uint64_t frames = 0;     // over all rooms
    uint64_t bytes = 0;      // of the file
};

/** Makes every room of `recipe` (synthesiseRoom), measures its catalogue values from the generated
    audio with rev::analyseIr ("length", "rt60", "predelayMs", "brightness", "spread", "swells", the
    64-value "envelope" and the 90 "features"), and writes the pack to `path` in recipe order. The
    same recipe and options give the same bytes, whatever the thread count.

    Throws std::invalid_argument for a recipe checkRecipe refuses, a rate outside 8000..192000 Hz, a
    negative cap or an unknown identifier in `only`; std::runtime_error for file failures (nothing is
    left under `path` then). */
MadePack makePack (std::vector<RoomRecipe> recipe, const PackOptions& options, const std::string& path);

} // namespace roompack
