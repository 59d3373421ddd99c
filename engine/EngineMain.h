#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine
{

/** The whole program after its start time was taken: parses the arguments, runs one mode and turns
    any failure into one standard-error line, one "error" event and status 1. Returns the exit
    status. */
int runEngine (const std::vector<std::string>& arguments, int64_t startNanoseconds);

} // namespace engine
