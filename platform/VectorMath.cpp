#include "platform/VectorMath.h"

#include <cmath>

namespace rev::platform
{

void vectorExp (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::exp (in[i]);
}

} // namespace rev::platform
