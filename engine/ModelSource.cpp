/*
 * Finds the model file for a role and loads it, in full or as its description only, and checks an
 * overlap option in that role's words.
 */
#include "engine/ModelSource.h"

#include "rvb/Overlap.h"
#include "rvb/model/Model.h"
#include "rvb/model/ModelFile.h"
#include "rvb/model/ModelFolders.h"

namespace engine
{
namespace
{
    // Anything but the separator role selects the de-reverb file.
    std::string modelPath (ModelRole role)
    {
        const bool separator = role == ModelRole::separator;
        return rvb::findModelFile (separator ? "separator.vxm" : "dereverb.vxm", separator ? "separator" : "de-reverb");
    }
} // namespace

std::unique_ptr<rvb::Model> obtainModel (ModelRole role)
{
    return rvb::loadModel (modelPath (role));
}

int modelWindow (ModelRole role)
{
    // The description is a temporary that is gone after this statement; only the number is kept.
    return rvb::loadModelDescription (modelPath (role))->attributeInt (9, 0);
}

void checkOverlapOption (ModelRole role, int overlap, int64_t windowFrames)
{
    if (overlap > 0)
        rvb::checkOverlap (overlap, windowFrames, role == ModelRole::separator ? "the separator overlap" : "the de-reverb overlap");
}

} // namespace engine
