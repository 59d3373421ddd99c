/*
 * Looks up part table rows, clamping before the unsigned cast so that -1 gives row 0.
 */
#include "scene/PartParam.h"

#include <algorithm>

namespace rev
{

const PartParam& partParam (int64_t row) noexcept
{
    return kPartParams[static_cast<size_t> (std::clamp<int64_t> (row, 0, kPartParamCount - 1))];
}

} // namespace rev
