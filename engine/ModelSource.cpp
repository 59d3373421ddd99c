#include "engine/ModelSource.h"

#include "rvb/model/Model.h"
#include "rvb/model/ModelFile.h"
#include "rvb/model/ModelFolders.h"

namespace engine
{

std::unique_ptr<rvb::Model> obtainModel (ModelRole role)
{
    const bool separator = role == ModelRole::separator;
    const auto path = rvb::findModelFile (separator ? "separator.vxm" : "dereverb.vxm",
                                          separator ? "separator" : "de-reverb");
    return rvb::loadModel (path);
}

} // namespace engine
