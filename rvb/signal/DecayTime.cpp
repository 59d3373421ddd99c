#include "rvb/signal/DecayTime.h"

#include "rvb/signal/DecayContext.h"
#include "rvb/signal/DecayCrossings.h"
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

/** A response cut into 10 ms blocks: the mean energy of each, the same smoothed over five blocks,
    and the noise floor (the mean energy of the last fifth). */
struct BlockEnergies
{
    int64_t block = 0;  // samples per block
    std::vector<double> mean, smoothed;
    double noise = 0;
};

BlockEnergies blockEnergies (const float* ir, int64_t blockCount, int64_t block)
{
    BlockEnergies b;
    b.block = block;
    b.mean.resize (static_cast<size_t> (blockCount));
    for (int64_t i = 0; i < blockCount; ++i)
    {
        double sum = 0;
        for (int64_t j = i * block; j < (i + 1) * block; ++j)
            sum += static_cast<double> (ir[j]) * ir[j];
        b.mean[static_cast<size_t> (i)] = sum / static_cast<double> (block);
    }

    const auto tailStart = static_cast<int64_t> (0.8 * static_cast<double> (blockCount));
    for (int64_t i = tailStart; i < blockCount; ++i)
        b.noise += b.mean[static_cast<size_t> (i)];
    b.noise /= static_cast<double> (std::max<int64_t> (1, blockCount - tailStart));

    b.smoothed.resize (static_cast<size_t> (blockCount));
    for (int64_t i = 0; i < blockCount; ++i)
    {
        double sum = 0;
        for (int64_t k = i - 2; k <= i + 2; ++k)
            if (k >= 0 && k < blockCount)
                sum += b.mean[static_cast<size_t> (k)];
        b.smoothed[static_cast<size_t> (i)] = sum / 5;
    }
    return b;
}

/** The blocks the curve is read over: from the onset's block to the first block after the loudest
    of the 50 from the onset whose smoothed energy falls under twice the floor (the end, excluded). */
struct DecaySpan
{
    int64_t onset = 0, peak = 0, end = 0;
};

DecaySpan decaySpan (const BlockEnergies& b, int64_t onsetBlock)
{
    const auto& s = b.smoothed;
    const auto count = static_cast<int64_t> (s.size());
    DecaySpan span { onsetBlock, onsetBlock, count };
    if (onsetBlock < count)
        for (int64_t i = onsetBlock + 1; i < std::min (onsetBlock + 50, count); ++i)
            if (s[static_cast<size_t> (i)] > s[static_cast<size_t> (span.peak)])
                span.peak = i;
    for (int64_t i = span.peak; i < count; ++i)
        if (s[static_cast<size_t> (i)] < 2 * b.noise)
        {
            span.end = i;
            break;
        }
    return span;
}

/** The energy the floor hides past the span's end, extrapolated from the decay's own slope (a
    straight line through the smoothed levels above the floor, from 5 dB under the peak on); 0
    when the span reaches the end or the levels do not fall. */
double hiddenTail (const BlockEnergies& b, const DecaySpan& span)
{
    const auto& s = b.smoothed;
    if (span.end >= static_cast<int64_t> (s.size()))
        return 0;
    auto levelAbove = [&] (int64_t i) { return 10 * std::log10 (std::max (1e-30, s[static_cast<size_t> (i)] - b.noise)); };
    const double ref = levelAbove (span.peak) - 5;
    LineFit fit;
    for (int64_t i = span.peak; i < span.end; ++i)
        if (const double y = levelAbove (i); y <= ref)
            fit.add (static_cast<double> (i), y);
    const double d = fit.count * fit.sxx - fit.sx * fit.sx;
    if (fit.count < 4 || d == 0)
        return 0;
    const double slope = (fit.count * fit.sxy - fit.sx * fit.sy) / d;  // dB per block
    if (! (slope < -0.02))
        return 0;
    const double q = std::pow (10.0, slope / 10);
    return std::max (0.0, s[static_cast<size_t> (span.end - 1)] - b.noise) * q / (1 - q);
}

/** Backward (Schroeder) integration of the energy above the floor over the span, plus `tail`: the
    level of each block in dB under the span's start. */
std::vector<double> integratedLevels (const BlockEnergies& b, const DecaySpan& span, double tail)
{
    const int64_t length = span.end - span.onset;
    std::vector<double> energy (static_cast<size_t> (length));
    double acc = tail;
    for (int64_t i = span.end - 1; i >= span.onset; --i)
    {
        acc += std::max (1e-30, b.mean[static_cast<size_t> (i)] - b.noise);
        energy[static_cast<size_t> (i - span.onset)] = acc;
    }
    const double e0 = std::max (1e-30, energy[0]);
    std::vector<double> level (static_cast<size_t> (length));
    for (int64_t k = 0; k < length; ++k)
        level[static_cast<size_t> (k)] = 10 * std::log10 (std::max (1e-12, energy[static_cast<size_t> (k)] / e0));
    return level;
}

/** T20 when it lies under 1.5 s, otherwise T10 when there is one, otherwise T20 (0 for none); `limit`
    becomes the lowest level (dB) the chosen estimate reads. */
double chosenEstimate (const DecayCrossings& crossings, double& limit)
{
    const double t20 = crossings.t20(), t10 = crossings.t10();
    limit = -25;
    if (t20 > 0 && t20 < 1.5)
        return t20;
    if (t10 > 0)
    {
        limit = -15;
        return t10;
    }
    return t20;
}

/** r^2 of the straight line through the levels from -5 dB down to `limit`; 0 for fewer than four. */
double linearity (const std::vector<double>& level, double limit)
{
    LineFit fit;
    for (size_t k = 0; k < level.size(); ++k)
    {
        const double l = level[k];
        if (l > -5)
            continue;
        if (l < limit)
            break;
        fit.add (static_cast<double> (k), l);
    }
    const double dx = fit.count * fit.sxx - fit.sx * fit.sx;
    const double dy = fit.count * fit.syy - fit.sy * fit.sy;
    if (fit.count < 4 || ! (dx > 0) || ! (dy > 0))
        return 0;
    const double cross = fit.count * fit.sxy - fit.sx * fit.sy;
    return cross * cross / (dx * dy);
}

/** The decay time read off `ir`'s backward-integrated energy curve (see the header). */
double decayTimeOfResponse (const float* ir, int64_t size, bool compensateTail, double sampleRateHz, double minFit)
{
    if (! (sampleRateHz > 0) || ! std::isfinite (sampleRateHz))
        return 0;
    const int64_t block = std::lround (0.01 * sampleRateHz);
    if (block < 1)
        return 0;
    const int64_t blockCount = size / block;
    if (blockCount < 20)
        return 0;

    const auto onset = onsetOf ([ir] (int64_t j) { return std::abs (ir[j]); }, size);
    if (onset == size)
        return 0; // silence
    const auto energies = blockEnergies (ir, blockCount, block);
    const auto span = decaySpan (energies, onset / block);
    if (span.end - span.onset < 3)
        return 0;

    const auto level = integratedLevels (energies, span, compensateTail ? hiddenTail (energies, span) : 0.0);
    DecayCrossings crossings;
    for (size_t k = 0; k < level.size(); ++k)
        if (crossings.note (level[k], static_cast<double> (static_cast<int64_t> (k) * block) / sampleRateHz))
            break;
    double limit = -25;
    const double estimate = chosenEstimate (crossings, limit);
    if (minFit > 0 && estimate > 0 && linearity (level, limit) < minFit)
        return 0;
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
