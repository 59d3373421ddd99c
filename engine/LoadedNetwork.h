#pragma once

#include "engine/ModelSource.h"
#include "rvb/model/Model.h"
#include "rvb/net/Bsr.h"

#include <memory>
#include <string>

namespace engine
{

/** A model and the network built from it, with its windows set. The network is declared last, so it
    goes before the model it was built from. */
struct LoadedNetwork
{
    std::unique_ptr<rvb::Model> model;  // weights released; name and attributes stay readable
    std::unique_ptr<rvb::Bsr> network;
};

/** Obtains the model of `role`, builds its network on the device that `device` (the command line's
    word) names, releases the model's weights and sets the windows: `overlap` windows per window
    length when it is above 0, else the role's default join. Throws the failures of the model, the
    network and checkOverlapOption. */
LoadedNetwork loadNetwork (ModelRole role, const std::string& device, int overlap);

} // namespace engine
