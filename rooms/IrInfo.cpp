/*
 * Hands out the stored features only after the length check passes, which runs first so `front()`
 * is not called on an empty vector.
 */
#include "rooms/IrInfo.h"

#include <algorithm>
#include <cmath>

namespace rev
{

bool IrInfo::hasFeatures() const
{
    return features.size() == static_cast<size_t> (featureCount + 1) && std::round (features.front()) == 1.0f;
}

bool IrInfo::readFeatures (FeatureRecord& record) const
{
    if (! hasFeatures())
        return false;
    std::copy (features.begin() + 1, features.end(), record.begin());
    return true;
}

} // namespace rev
