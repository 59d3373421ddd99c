#include "rvb/signal/RealFft.h"

#include "platform/ModulePin.h"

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
    Several analyses plan at the same time, so every planner call goes through this lock; one lock
    serves both precisions, as planning takes microseconds. */
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

/** FFTW's calls for one precision. */
template <typename Sample>
struct Fftw;

template <>
struct Fftw<float>
{
    using Complex = fftwf_complex;
    using PlanHandle = fftwf_plan;
    static Complex* allocComplex (size_t count) { return fftwf_alloc_complex (count); }
    static void free (void* p) { fftwf_free (p); }
    static PlanHandle planForward (int n, float* in, Complex* out) { return fftwf_plan_dft_r2c_1d (n, in, out, FFTW_ESTIMATE); }
    static PlanHandle planInverse (int n, Complex* in, float* out) { return fftwf_plan_dft_c2r_1d (n, in, out, FFTW_ESTIMATE); }
    static void execute (PlanHandle p) { fftwf_execute (p); }
    static void destroy (PlanHandle p) { fftwf_destroy_plan (p); }
};

template <>
struct Fftw<double>
{
    using Complex = fftw_complex;
    using PlanHandle = fftw_plan;
    static Complex* allocComplex (size_t count) { return fftw_alloc_complex (count); }
    static void free (void* p) { fftw_free (p); }
    static PlanHandle planForward (int n, double* in, Complex* out) { return fftw_plan_dft_r2c_1d (n, in, out, FFTW_ESTIMATE); }
    static PlanHandle planInverse (int n, Complex* in, double* out) { return fftw_plan_dft_c2r_1d (n, in, out, FFTW_ESTIMATE); }
    static void execute (PlanHandle p) { fftw_execute (p); }
    static void destroy (PlanHandle p) { fftw_destroy_plan (p); }
};

/** The application's juce::dsp::FFT plans on single-precision FFTW as well, under a lock of JUCE's
    own that this file cannot share. Making FFTW's planner thread-safe once, as the program or module
    loads, lets the two plan at the same time; everything that plans here links this file. The hooks
    this sets live in the FFTW that the code links: a program's shared one, or the private copy inside
    a plug-in module, which never touches its host's FFTW (cmake/SonavelDependencies.cmake). */
const bool plannerMadeThreadSafe = [] {
    fftwf_make_planner_thread_safe();
    // A module's private FFTW goes with it: its planners and what they learned are given back then.
    rev::platform::releaseAtUnload ([] {
        fftwf_cleanup();
        fftw_cleanup();
    });
    return true;
}();
} // namespace

/** Both directions run between `work` and a spectrum buffer of `bins` bins. FFTW's own in-place
    real transforms would need `work` padded to 2 x bins values; keeping `work` at n samples and the
    spectrum apart costs one extra copy of the bins per transform, small beside the transform. */
template <typename Sample>
struct RealFftOf<Sample>::Plan
{
    typename Fftw<Sample>::Complex* spectrum = nullptr;
    typename Fftw<Sample>::PlanHandle forward = nullptr;
    typename Fftw<Sample>::PlanHandle inverse = nullptr;
};

template <typename Sample>
void RealFftOf<Sample>::PlanDeleter::operator() (Plan* p) const noexcept
{
    {
        std::lock_guard<std::mutex> hold (plannerLock());
        if (p->forward)
            Fftw<Sample>::destroy (p->forward);
        if (p->inverse)
            Fftw<Sample>::destroy (p->inverse);
    }
    Fftw<Sample>::free (p->spectrum);
    delete p;
}

template <typename Sample>
void RealFftOf<Sample>::reset (int32_t length)
{
    if (length < 1)
        throw std::invalid_argument ("an FFT needs at least 1 sample, not " + std::to_string (length));

    const int32_t newBins = length / 2 + 1;
    std::vector<Sample> newWork (static_cast<size_t> (length));
    std::unique_ptr<Plan, PlanDeleter> newPlan (new Plan);
    newPlan->spectrum = Fftw<Sample>::allocComplex (static_cast<size_t> (newBins));
    if (! newPlan->spectrum)
        throw std::bad_alloc();
    {
        // FFTW_ESTIMATE plans without touching the buffers and in microseconds; a measured plan would
        // cost seconds at the room measurement's lengths, once per call.
        std::lock_guard<std::mutex> hold (plannerLock());
        newPlan->forward = Fftw<Sample>::planForward (length, newWork.data(), newPlan->spectrum);
        newPlan->inverse = Fftw<Sample>::planInverse (length, newPlan->spectrum, newWork.data());
    }
    if (! newPlan->forward || ! newPlan->inverse)
        throw std::runtime_error ("can't plan an FFT of " + std::to_string (length) + " samples");

    n = length;
    bins = newBins;
    plan = std::move (newPlan);
    work = std::move (newWork);  // moving keeps the buffer the plans were made for
}

template <typename Sample>
void RealFftOf<Sample>::forward (const Sample* in, std::complex<Sample>* out)
{
    std::copy (in, in + n, work.begin());
    Fftw<Sample>::execute (plan->forward);
    const auto* spectrum = reinterpret_cast<const std::complex<Sample>*> (plan->spectrum);
    std::copy (spectrum, spectrum + bins, out);
    // FFTW leaves exact zeros there already; set them so that no caller depends on that.
    out[0].imag (0);
    if (n % 2 == 0)
        out[bins - 1].imag (0);
}

template <typename Sample>
void RealFftOf<Sample>::inverse (const std::complex<Sample>* in, Sample* out, Sample factor)
{
    auto* spectrum = reinterpret_cast<std::complex<Sample>*> (plan->spectrum);
    std::copy (in, in + bins, spectrum);
    spectrum[0].imag (0);
    if (n % 2 == 0)
        spectrum[bins - 1].imag (0);
    Fftw<Sample>::execute (plan->inverse);
    for (int32_t i = 0; i < n; ++i)
        out[i] = work[static_cast<size_t> (i)] * factor;
}

template struct RealFftOf<float>;
template struct RealFftOf<double>;

} // namespace rvb
