#pragma once

#include <cstdint>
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

/** The window length, in frames, that the installed model of `role` names (its attribute 9), read
    from the model file's description without its weights; 0 when the model names none (the network
    refuses such a model when it is built). Throws as obtainModel does for a missing or damaged file. */
int modelWindow (ModelRole role);

/** Refuses an overlap option of `role` (set when above 0) that doesn't fit windows of `windowFrames`
    frames, naming it "the separator overlap" or "the de-reverb overlap" in the message of
    rvb::checkOverlap. An unset option passes. */
void checkOverlapOption (ModelRole role, int overlap, int64_t windowFrames);

} // namespace engine
