#pragma once

namespace rev::platform
{

/** The small vector layer that stands in for the platform's vector library: plain loops the compiler
    vectorises. Any thread; nothing allocates. */

/** out[i] = e^in[i] for i < n; `in` and `out` may be the same array. */
void vectorExp (const float* in, float* out, int n);

} // namespace rev::platform
