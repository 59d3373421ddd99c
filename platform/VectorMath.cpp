#include "platform/VectorMath.h"

#include <cmath>

namespace rev::platform
{

void vectorExp (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::exp (in[i]);
}

void vectorAdd (const float* add, float* inOut, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        inOut[i] += add[i];
}

void vectorClear (float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = 0.0f;
}

} // namespace rev::platform
