#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace rvb
{

/** Real-signal FFTs of one length: the length, its bin count, a plan and the work buffer.

    Spectra are `bins` = n/2 + 1 complex floats, bin k standing for k x fs / n. forward() is
    unnormalised (X[k] = sum x[j] e^(-2 pi i jk/n)); inverse() with the factor 1/n undoes it. The
    imaginary parts of bin 0 and, for even n, of bin n/2 are ignored by inverse().

    Planning happens in reset() only, under one process-wide lock, so any number of objects may be
    reset on different threads at once. One object serves one thread at a time: the transforms run
    through `work`. reset() allocates; forward() and inverse() do not. */
struct RealFft
{
    struct Plan;
    struct PlanDeleter
    {
        void operator() (Plan* plan) const noexcept;
    };

    /** Prepares the object for transforms of `length` samples (at least 1; otherwise throws
        std::invalid_argument). Builds the new plan before releasing the old one; `work` becomes
        `length` zeros. */
    void reset (int32_t length);

    /** Reads n samples from `in` and writes `bins` bins to `out`. */
    void forward (const float* in, std::complex<float>* out);

    /** Reads `bins` bins from `in` and writes n samples, scaled by `factor`, to `out`. */
    void inverse (const std::complex<float>* in, float* out, float factor);

    int32_t n = 0;
    int32_t bins = 0;
    std::unique_ptr<Plan, PlanDeleter> plan;
    std::vector<float> work;
};

} // namespace rvb
