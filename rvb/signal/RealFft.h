#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace rvb
{

/** Real-signal FFTs of one length: the length, its bin count, a plan and the work buffer, in single
    (RealFft) or double precision (RealFftDouble).

    Spectra are `bins` = n/2 + 1 complex values, bin k standing for k x fs / n. forward() is
    unnormalised (X[k] = sum x[j] e^(-2 pi i jk/n)); inverse() with the factor 1/n undoes it. The
    imaginary parts of bin 0 and, for even n, of bin n/2 are ignored by inverse(). Any length works;
    lengths with small prime factors are fastest.

    Planning happens in reset() only, under one process-wide lock shared by both precisions, so any
    number of objects may be reset on different threads at once. One object serves one thread at a
    time: the transforms run through `work`. reset() allocates; forward() and inverse() do not. */
template <typename Sample>
struct RealFftOf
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
    void forward (const Sample* in, std::complex<Sample>* out);

    /** Reads `bins` bins from `in` and writes n samples, scaled by `factor`, to `out`. */
    void inverse (const std::complex<Sample>* in, Sample* out, Sample factor);

    int32_t n = 0;
    int32_t bins = 0;
    std::unique_ptr<Plan, PlanDeleter> plan;
    std::vector<Sample> work;
};

extern template struct RealFftOf<float>;
extern template struct RealFftOf<double>;

using RealFft = RealFftOf<float>;
using RealFftDouble = RealFftOf<double>;

} // namespace rvb
