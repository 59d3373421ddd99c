#include "rvb/signal/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

namespace rvb
{

namespace
{
/** FFTW's planner (creating and destroying plans) is not thread-safe, while executing a plan is.
    Several analyses plan at the same time, so every planner call goes through this lock. */
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

/** Both directions run between `work` and a spectrum buffer of `bins` bins. FFTW's own in-place
    real transforms would need `work` padded to 2 x bins floats; keeping `work` at n samples and the
    spectrum apart costs one extra copy of the bins per transform, small beside the transform. */
struct RealFft::Plan
{
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

void RealFft::PlanDeleter::operator() (Plan* p) const noexcept
{
    {
        std::lock_guard<std::mutex> hold (plannerLock());
        if (p->forward)
            fftwf_destroy_plan (p->forward);
        if (p->inverse)
            fftwf_destroy_plan (p->inverse);
    }
    fftwf_free (p->spectrum);
    delete p;
}

void RealFft::reset (int32_t length)
{
    if (length < 1)
        throw std::invalid_argument ("an FFT needs at least 1 sample, not " + std::to_string (length));

    const int32_t newBins = length / 2 + 1;
    std::vector<float> newWork (static_cast<size_t> (length));
    std::unique_ptr<Plan, PlanDeleter> newPlan (new Plan);
    newPlan->spectrum = fftwf_alloc_complex (static_cast<size_t> (newBins));
    if (! newPlan->spectrum)
        throw std::bad_alloc();
    {
        // FFTW_ESTIMATE plans without touching the buffers and in microseconds; a measured plan would
        // cost seconds at the room measurement's lengths, once per call.
        std::lock_guard<std::mutex> hold (plannerLock());
        newPlan->forward = fftwf_plan_dft_r2c_1d (length, newWork.data(), newPlan->spectrum, FFTW_ESTIMATE);
        newPlan->inverse = fftwf_plan_dft_c2r_1d (length, newPlan->spectrum, newWork.data(), FFTW_ESTIMATE);
    }
    if (! newPlan->forward || ! newPlan->inverse)
        throw std::runtime_error ("can't plan an FFT of " + std::to_string (length) + " samples");

    n = length;
    bins = newBins;
    plan = std::move (newPlan);
    work = std::move (newWork);  // moving keeps the buffer the plans were made for
}

void RealFft::forward (const float* in, std::complex<float>* out)
{
    std::copy (in, in + n, work.begin());
    fftwf_execute (plan->forward);
    const auto* spectrum = reinterpret_cast<const std::complex<float>*> (plan->spectrum);
    std::copy (spectrum, spectrum + bins, out);
    // FFTW leaves exact zeros there already; set them so that no caller depends on that.
    out[0].imag (0.0f);
    if (n % 2 == 0)
        out[bins - 1].imag (0.0f);
}

void RealFft::inverse (const std::complex<float>* in, float* out, float factor)
{
    auto* spectrum = reinterpret_cast<std::complex<float>*> (plan->spectrum);
    std::copy (in, in + bins, spectrum);
    spectrum[0].imag (0.0f);
    if (n % 2 == 0)
        spectrum[bins - 1].imag (0.0f);
    fftwf_execute (plan->inverse);
    for (int32_t i = 0; i < n; ++i)
        out[i] = work[static_cast<size_t> (i)] * factor;
}

} // namespace rvb
