/*
 * Builds a ready-to-run network for one role, with either the requested overlap or the role's
 * default join.
 */
#include "engine/LoadedNetwork.h"

#include "engine/CommandLine.h"
#include "engine/WindowEstimate.h"

namespace engine
{

LoadedNetwork loadNetwork (ModelRole role, const std::string& device, int overlap)
{
    LoadedNetwork loaded;
    loaded.model = obtainModel (role);
    loaded.network = std::make_unique<rvb::Bsr> (*loaded.model, parseDeviceKind (device), 0);
    // Must follow the network's construction, which takes the model with its weights.
    loaded.model->releaseWeights();

    auto& network = *loaded.network;
    if (overlap > 0)
    {
        // Checked against the built network's own window length before it is applied.
        checkOverlapOption (role, overlap, network.chunkSize());
        network.setOverlap (overlap);
    }
    else
    {
        network.setJoin (defaultJoin (network.chunkSize(), role == ModelRole::separator ? separatorWindow : dereverbWindow));
    }
    return loaded;
}

} // namespace engine
