#pragma once

#include <memory>

namespace rvb { class Model; }

namespace engine
{

enum class ModelRole : int
{
    separator = 0,
    dereverb = 1
};

/** Loads the model of `role` from the installed model folders; throws a plain message naming the
    missing model and where it was looked for. */
std::unique_ptr<rvb::Model> obtainModel (ModelRole role);

} // namespace engine
