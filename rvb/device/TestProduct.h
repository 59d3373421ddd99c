#pragma once

#include "ggml-backend.h"

namespace rvb
{

/** Times a fixed test on `device`: the product of a 256 x 1024 and a 256 x 16384 matrix (about 4.3
    billion multiply-adds) followed by erf GELU, in 16-bit floats when `half`, else 32-bit.

    One untimed run, then at least three timed runs, and more until `budgetSeconds` have passed since
    the start (at most 63 timed runs). A CPU device uses every hardware thread.

    Returns the fastest timed run in seconds, or 1e30 when the device can't start a backend, can't
    run the product, or a run fails. Frees everything it made before returning. */
double timeTestProduct (ggml_backend_dev_t device, bool half, double budgetSeconds);

/** Multiply-adds of one test product. */
constexpr double testProductMultiplyAdds = 256.0 * 1024.0 * 16384.0;

} // namespace rvb
