#pragma once

#include "engine/Args.h"

#include <string>
#include <vector>

namespace engine
{

/** The parts an analysis produces, in the order they are de-reverbed, written and listed. */
struct PartList
{
    std::vector<std::string> names;
    bool mix = false;   // the run separates a mix
    bool rest = false;  // a mix run that keeps fewer than six parts also writes "rest.wav"

    size_t size() const noexcept { return names.size(); }
};

/** Mix: the six part names in their fixed order, kept when `stems` is empty or names them.
    Single: the one part `stem`. */
PartList choosePartList (const Args& args);

} // namespace engine
