#pragma once

#include "tools/modelmaker/LiveRecipe.h"
#include "tools/modelmaker/Recipe.h"
#include "tools/modelmaker/TensorPlan.h"

#include <cstdint>
#include <string>

namespace modelmaker
{

/** What writeModel wrote. */
struct WrittenModel
{
    size_t tensors = 0;
    int64_t floats = 0;
};

/** Checks the recipe, then writes its model file to `path`: the name, the manifest of
    planTensors (tensors back to back in id order), attributeText and the seeded payload. The
    payload is made and written piece by piece, so a full-size model needs only a few MiB of memory.
    The file appears under `path` only when complete. Throws std::invalid_argument for a recipe the
    network would refuse and std::runtime_error when the file cannot be written. */
WrittenModel writeModel (const Recipe& recipe, const std::string& path);

/** Checks the Live recipe, then writes its model file ("rt.vxm" for the demo) to `path`, in the same
    way and with the same guarantees as writeModel. */
WrittenModel writeLiveModel (const LiveRecipe& recipe, const std::string& path);

/** Writes a model file of `plan` (tensors back to back in the plan's order) with its attributes and
    values made by `rule`, piece by piece; the file appears under `path` only when complete. */
WrittenModel writeModelFile (const std::string& path, const std::string& name, const std::vector<TensorPlan>& plan,
                             const std::string& attributes, const FillRule& rule);

} // namespace modelmaker
