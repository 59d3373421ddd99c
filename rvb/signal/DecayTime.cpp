#include "rvb/signal/DecayTime.h"

#include "rvb/signal/DecayContext.h"
#include "rvb/signal/SpectrumSums.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace rvb
{

namespace
{
/** A least-squares line through points added one by one. */
struct LineFit
{
    double count = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;

    void add (double x, double y)
    {
        count += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
    }
};

/** The first time (seconds) at which `level` reaches `threshold` dB, or -1. */
double crossing (const std::vector<double>& level, double threshold, int64_t block, double rate)
{
    for (size_t k = 0; k < level.size(); ++k)
        if (level[k] <= threshold)
            return static_cast<double> (static_cast<int64_t> (k) * block) / rate;
    return -1;
}

/** The decay time read off `ir`'s backward-integrated energy curve (see the header). */
double decayTimeOfResponse (const float* ir, int64_t size, bool compensateTail, double sampleRateHz, double minFit)
{
    if (! (sampleRateHz > 0) || ! std::isfinite (sampleRateHz))
        return 0;
    const int64_t block = std::lround (0.01 * sampleRateHz);
    if (block < 1)
        return 0;
    const int64_t nb = size / block;
    if (nb < 20)
        return 0;

    std::vector<double> e (static_cast<size_t> (nb));
    for (int64_t i = 0; i < nb; ++i)
    {
        double sum = 0;
        for (int64_t j = i * block; j < (i + 1) * block; ++j)
            sum += static_cast<double> (ir[j]) * ir[j];
        e[static_cast<size_t> (i)] = sum / static_cast<double> (block);
    }

    const auto tailStart = static_cast<int64_t> (0.8 * static_cast<double> (nb));
    double noise = 0;
    for (int64_t i = tailStart; i < nb; ++i)
        noise += e[static_cast<size_t> (i)];
    noise /= static_cast<double> (std::max<int64_t> (1, nb - tailStart));

    float peak = 0;
    for (int64_t j = 0; j < size; ++j)
        peak = std::max (peak, std::abs (ir[j]));
    if (! (peak > 0))
        return 0;

    const float onsetLevel = 0.05f * peak;
    int64_t onset = size;
    for (int64_t j = 0; j < size; ++j)
        if (std::abs (ir[j]) > onsetLevel)
        {
            onset = j;
            break;
        }
    const int64_t onsetBlock = onset / block;

    std::vector<double> s (static_cast<size_t> (nb));
    for (int64_t i = 0; i < nb; ++i)
    {
        double sum = 0;
        for (int64_t k = i - 2; k <= i + 2; ++k)
            if (k >= 0 && k < nb)
                sum += e[static_cast<size_t> (k)];
        s[static_cast<size_t> (i)] = sum / 5;
    }

    int64_t peakBlock = onsetBlock;
    if (onsetBlock < nb)
        for (int64_t i = onsetBlock + 1; i < std::min (onsetBlock + 50, nb); ++i)
            if (s[static_cast<size_t> (i)] > s[static_cast<size_t> (peakBlock)])
                peakBlock = i;

    int64_t endBlock = nb;
    for (int64_t i = peakBlock; i < nb; ++i)
        if (s[static_cast<size_t> (i)] < 2 * noise)
        {
            endBlock = i;
            break;
        }

    const int64_t span = endBlock - onsetBlock;
    if (span < 3)
        return 0;

    double tail = 0;
    if (compensateTail && endBlock < nb)
    {
        auto levelAbove = [&] (int64_t i) { return 10 * std::log10 (std::max (1e-30, s[static_cast<size_t> (i)] - noise)); };
        const double ref = levelAbove (peakBlock) - 5;
        LineFit fit;
        for (int64_t i = peakBlock; i < endBlock; ++i)
            if (const double y = levelAbove (i); y <= ref)
                fit.add (static_cast<double> (i), y);
        const double d = fit.count * fit.sxx - fit.sx * fit.sx;
        if (fit.count >= 4 && d != 0)
        {
            const double slope = (fit.count * fit.sxy - fit.sx * fit.sy) / d;  // dB per block
            if (slope < -0.02)
            {
                const double q = std::pow (10.0, slope / 10);
                tail = std::max (0.0, s[static_cast<size_t> (endBlock - 1)] - noise) * q / (1 - q);
            }
        }
    }

    // Backward (Schroeder) integration of the energy above the floor.
    std::vector<double> energy (static_cast<size_t> (span));
    double acc = tail;
    for (int64_t i = endBlock - 1; i >= onsetBlock; --i)
    {
        acc += std::max (1e-30, e[static_cast<size_t> (i)] - noise);
        energy[static_cast<size_t> (i - onsetBlock)] = acc;
    }
    const double e0 = std::max (1e-30, energy[0]);
    std::vector<double> level (static_cast<size_t> (span));
    for (int64_t k = 0; k < span; ++k)
        level[static_cast<size_t> (k)] = 10 * std::log10 (std::max (1e-12, energy[static_cast<size_t> (k)] / e0));

    const double t5 = crossing (level, -5, block, sampleRateHz);
    const double t15 = crossing (level, -15, block, sampleRateHz);
    const double t25 = crossing (level, -25, block, sampleRateHz);
    const double t10Estimate = t5 >= 0 && t5 < t15 ? 6 * (t15 - t5) : 0;
    const double t20Estimate = t5 >= 0 && t5 < t25 ? 3 * (t25 - t5) : 0;

    double estimate = t20Estimate;
    double limit = -25;
    if (t20Estimate > 0 && t20Estimate < 1.5)
        estimate = t20Estimate;
    else if (t10Estimate > 0)
    {
        estimate = t10Estimate;
        limit = -15;
    }

    if (minFit > 0 && estimate > 0)
    {
        LineFit fit;
        for (int64_t k = 0; k < span; ++k)
        {
            const double l = level[static_cast<size_t> (k)];
            if (l > -5)
                continue;
            if (l < limit)
                break;
            fit.add (static_cast<double> (k), l);
        }
        const double dx = fit.count * fit.sxx - fit.sx * fit.sx;
        const double dy = fit.count * fit.syy - fit.sy * fit.sy;
        double r2 = 0;
        if (fit.count >= 4 && dx > 0 && dy > 0)
        {
            const double cross = fit.count * fit.sxy - fit.sx * fit.sy;
            r2 = cross * cross / (dx * dy);
        }
        if (r2 < minFit)
            return 0;
    }
    return estimate;
}


/** Where a short track's response is cut: the end of the quietest of the whole 100 ms blocks that
    start at or after the middle of the window, so that what the few frames leave at the end of the
    response does not count as the noise floor. The whole window when there is no such block. */
int64_t shortModeCut (const std::vector<float>& response, int64_t window, double sampleRateHz)
{
    const int64_t block = std::max<int64_t> (1, std::lround (0.1 * sampleRateHz));
    int64_t cut = window;
    double quietest = HUGE_VAL;
    for (int64_t start = block * ((window / 2) / block); start + block <= window; start += block)
    {
        double energy = 0;
        for (int64_t i = start; i < start + block; ++i)
            energy += static_cast<double> (response[static_cast<size_t> (i)]) * response[static_cast<size_t> (i)];
        if (energy < quietest)
        {
            quietest = energy;
            cut = start + block;
        }
    }
    return cut;
}

/** Fills `context.transfer` with the regularised cross / auto ratio from 80 Hz to 10 kHz. */
void transferEstimate (const SpectrumSums& sums, DecayContext& context, double meanAuto)
{
    const auto& s = context.settings;
    const size_t bins = sums.autoPower.size();
    const double lambda = 0.001 * meanAuto;
    if (s.shortMode)
    {
        context.autoRunning[0] = 0;
        for (size_t k = 0; k < bins; ++k)
            context.autoRunning[k + 1] = context.autoRunning[k] + std::max (0.0, sums.autoPower[k]);
    }
    for (size_t k = 0; k < bins; ++k)
    {
        const double f = static_cast<double> (k) * s.sampleRate / static_cast<double> (s.fftSize);
        if (f < 80 || f > 10000)
        {
            context.transfer[k] = {};
            continue;
        }
        double regulariser = lambda;
        if (s.shortMode)
        {
            const auto kd = static_cast<double> (k);
            const auto from = static_cast<size_t> (std::floor (kd / 1.06));
            const auto to = std::min (static_cast<size_t> (std::floor (kd * 1.06)) + 1, bins - 1);
            const double local = (context.autoRunning[to + 1] - context.autoRunning[from]) / static_cast<double> (to - from + 1);
            regulariser = std::max (regulariser, 0.3 * local);
        }
        context.transfer[k] = std::complex<float> (sums.cross[k] / (regulariser + std::max (0.0, sums.autoPower[k])));
    }
}
} // namespace

double estimateDecayTime (const std::vector<float>& ir, bool compensateTail, double sampleRateHz, double minFit)
{
    return decayTimeOfResponse (ir.data(), static_cast<int64_t> (ir.size()), compensateTail, sampleRateHz, minFit);
}

double estimateDecayTime (const SpectrumSums& sums, DecayContext& context, double linearityThreshold)
{
    if (sums.autoPower.size() != static_cast<size_t> (context.fft.bins) || sums.cross.size() != sums.autoPower.size())
        throw std::invalid_argument ("decay sums of " + std::to_string (sums.autoPower.size()) + " bins for a plan of "
                                     + std::to_string (context.fft.bins));
    const double meanAuto = sums.meanAutoPower();
    if (! (meanAuto > 0))
        return 0;
    const auto& s = context.settings;
    transferEstimate (sums, context, meanAuto);
    context.fft.inverse (context.transfer.data(), context.response.data(), 1.0f / static_cast<float> (s.fftSize));
    const int64_t length = s.shortMode ? shortModeCut (context.response, s.windowLength, s.sampleRate) : s.windowLength;
    return decayTimeOfResponse (context.response.data(), length, s.extrapolateTail, s.sampleRate, linearityThreshold);
}

} // namespace rvb
