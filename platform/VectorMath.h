#pragma once

namespace rev::platform
{

/** The small vector layer that stands in for the platform's vector library: plain loops the compiler
    vectorises. Any thread; nothing allocates. */

/** out[i] = e^in[i] for i < n; `in` and `out` may be the same array. */
void vectorExp (const float* in, float* out, int n);

/** inOut[i] += add[i] for i < n. */
void vectorAdd (const float* add, float* inOut, int n) noexcept;

/** out[i] = 0 for i < n. */
void vectorClear (float* out, int n) noexcept;

} // namespace rev::platform
