#include "ui/views/controls/ParamPosition.h"

#include "scene/PartParam.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
// The exponent that puts the skew centre at the middle of the travel; 1 (linear) when the centre
// is not strictly inside the range.
double skewExponent (const PartParam& p)
{
    const double lo = p.minimum, hi = p.maximum, c = p.skewCentre;
    if (lo < c && c < hi)
        return std::log (0.5) / std::log ((c - lo) / (hi - lo));
    return 1.0;
}
} // namespace

float paramPosition (int row, float value)
{
    const auto& p = partParam (row);
    const double span = (double) p.maximum - p.minimum;
    const double q = span > 0.0 ? std::clamp (((double) value - p.minimum) / span, 0.0, 1.0) : 0.0;
    const double k = skewExponent (p);
    return (float) (k == 1.0 ? q : std::pow (q, k));
}

float paramValueAt (int row, float position)
{
    const auto& p = partParam (row);
    const double q = std::clamp ((double) position, 0.0, 1.0);
    if (q <= 0.0)
        return p.minimum;
    const double k = skewExponent (p);
    const double shaped = k == 1.0 ? q : std::pow (q, 1.0 / k);
    return (float) (p.minimum + ((double) p.maximum - p.minimum) * shaped);
}

} // namespace rev::ui
