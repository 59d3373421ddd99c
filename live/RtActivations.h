#pragma once

namespace rev
{

/** Row softmax and GELU of the Live network, in place, float32.

    Threading: no state; the AVX2 and AVX-512 forms and `rtGelu` without scratch use only stack
    scratch, so concurrent calls never share a buffer. Nothing allocates. */

/** Each of `rows` rows (`cols` values, row stride `stride`) becomes its softmax, on the back end
    of `rtIsa()`. */
void rtSoftmaxRows (float* S, int rows, int cols, int stride);

/** The softmax with the 8-lane polynomial exponential. */
void rtSoftmaxRowsAvx2 (float* S, int rows, int cols, int stride);

/** The softmax with the 16-lane polynomial exponential. */
void rtSoftmaxRowsAvx512 (float* S, int rows, int cols, int stride);

/** GELU, 0.5·x·(1 + erf(x/√2)), erf by Abramowitz and Stegun 7.1.26, on n values through the vector
    layer's exponential. `scratch` holds 2n values, or is null (then 256 values at a time on the
    stack). */
void rtGelu (float* x, int n, float* scratch);

/** GELU on n values on the back end of `rtIsa()`: `rtGelu` (with `scratch`, which may be null) for
    the platform back ends, else the 16- or 8-lane form. */
void rtGeluOnBackEnd (float* x, int n, float* scratch);

/** The GELU with the 8-lane polynomial exponential. */
void rtGeluAvx2 (float* x, int n);

/** The GELU with the 16-lane polynomial exponential. */
void rtGeluAvx512 (float* x, int n);

/** The polynomial exponential of the vector kernels (single-precision Cephes form, argument
    clamped to −87.33655..88), over n values, for tests and benchmarks. */
void rtExpAvx2 (const float* in, float* out, int n);

} // namespace rev
