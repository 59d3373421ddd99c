/*
 * Measures an impulse response and writes the results into one fixed-layout vector of floats.
 * irFeatures finds the onset, mixes the channels to mono from there and transforms the mix once;
 * the write functions then each fill their own range of the vector, from the mix, its spectrum or
 * the two channels. The band filters work by weighting a spectrum and transforming it back, and
 * share one TransformWork, so a band signal must be used up before the next transform overwrites
 * it. Input too short or empty to measure keeps the default values.
 */
#include "rooms/IrFeatures.h"

#include "rvb/signal/DecayCrossings.h"
#include "rvb/signal/RealFft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rev
{

namespace
{
// Start positions of consecutive blocks: seven decay times fill 1 to 7, each spectrum has 25
// places (12 to 36, 37 to 61), echo density has 64 to 67 and the profile 69 to 88. Resizing a
// block means moving the ones after it.
constexpr int decayPosition = 1;     // seven octave-band decay times follow
constexpr int earlyDecayPosition = 8;
constexpr int clarity50Position = 9;
constexpr int clarity80Position = 10;
constexpr int centreTimePosition = 11;
constexpr int earlySpectrumPosition = 12;
constexpr int lateSpectrumPosition = 37;
constexpr int earlyCorrelationPosition = 62;
constexpr int lateCorrelationPosition = 63;
constexpr int echoDensityPosition = 64;
constexpr int mixingTimePosition = 68;
constexpr int profilePosition = 69;
constexpr int profileSize = 20;

constexpr double octaveCentresHz[] = { 125, 250, 500, 1000, 2000, 4000, 8000 };
constexpr double correlationCentresHz[] = { 500, 1000, 2000 };
constexpr double echoDensityTimes[] = { 0.01, 0.02, 0.04, 0.08 };

/** trunc(seconds x rate) as a sample count. */
int64_t samplesIn (double seconds, double rate)
{
    return static_cast<int64_t> (seconds * rate);
}

// The values for input that can't be measured. The correlations default to 1, which is also what
// windowCorrelation gives for a silent window.
std::vector<float> defaultFeatures()
{
    std::vector<float> v (irfeatures::size, 0.0f);
    v[0] = 1.0f;
    v[earlyCorrelationPosition] = 1.0f;
    v[lateCorrelationPosition] = 1.0f;
    return v;
}

// The smallest power of two not below `atLeast`, and 1 for anything up to 1. For example 962,400
// gives 1,048,576. The result must fit 32 bits, so `atLeast` may not exceed 2^30.
int32_t nextPowerOfTwo (int64_t atLeast)
{
    int64_t size = 1;
    while (size < atLeast)
        size *= 2;
    return static_cast<int32_t> (size);
}

double sumOfSquares (std::span<const double> x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return sum;
}

/** A plan and buffers for transforms of one size, kept between the transforms of one analysis, so
    that it plans once and touches little fresh memory: fresh pages cost more than the copies. */
struct TransformWork
{
    rvb::RealFftDouble fft;
    std::vector<double> samples;
    std::vector<std::complex<double>> bins;

    /** Plans and sizes the buffers for `size` points unless they already are. */
    void prepare (int32_t size)
    {
        if (fft.n == size)
            return;
        fft.reset (size);
        samples.assign (static_cast<size_t> (size), 0.0);
        bins.assign (static_cast<size_t> (fft.bins), {});
    }
};

/** The forward transform of `work.samples`. */
std::vector<std::complex<double>> forwardOfSamples (TransformWork& work)
{
    // A separate vector, because callers go on to use `work` for band signals, which overwrites
    // both of its buffers while the spectrum is still being read.
    std::vector<std::complex<double>> spectrum (work.bins.size());
    work.fft.forward (work.samples.data(), spectrum.data());
    return spectrum;
}

/** realSpectrum with `work`. */
std::vector<std::complex<double>> spectrumOf (std::span<const double> signal, int32_t size, TransformWork& work)
{
    work.prepare (size);
    // The signal must not be longer than `size`. Zeroing the tail removes what the previous
    // transform left there.
    std::fill (std::copy (signal.begin(), signal.end(), work.samples.begin()), work.samples.end(), 0.0);
    return forwardOfSamples (work);
}

/** The band signal left in `work.samples`, valid until the next use of `work`. */
std::span<const double> bandSignalInto (TransformWork& work, std::span<const std::complex<double>> spectrum, int32_t size,
                                        int64_t length, double rate, double centreHz)
{
    work.prepare (size);
    std::fill (work.bins.begin(), work.bins.end(), std::complex<double> {});
    // Only the bins within an octave of the centre have weight; the rest stay 0.
    const double centreOctave = std::log2 (centreHz);
    const auto last = static_cast<int64_t> (work.bins.size()) - 1;
    // Starting at bin 1 leaves out 0 Hz, which has no logarithm. For 1000 Hz with 65,536 points at
    // 48 kHz the range is bins 682 to 2731; rounding outwards may take in a bin beyond the octave,
    // which the distance test below drops.
    const auto from = std::clamp<int64_t> (static_cast<int64_t> (centreHz / 2 * size / rate), 1, last + 1);
    const auto to = std::clamp<int64_t> (static_cast<int64_t> (std::ceil (centreHz * 2 * size / rate)), 0, last);
    for (int64_t k = from; k <= to; ++k)
    {
        const double distance = std::log2 (static_cast<double> (k) * rate / size) - centreOctave;
        if (std::abs (distance) < 1)
        {
            // The squared cosine is 1 at the centre, 0.5 half an octave away and 0 a full octave
            // away, so the weights of two neighbouring octave bands add up to 1 between their
            // centres.
            const double w = std::cos (distance * std::numbers::pi / 2);
            work.bins[static_cast<size_t> (k)] = spectrum[static_cast<size_t> (k)] * (w * w);
        }
    }
    work.fft.inverse (work.bins.data(), work.samples.data(), 1.0 / size);
    return std::span<const double> (work.samples).first (static_cast<size_t> (length));
}

/** The least-squares slope (dB/s) of the points of a decay curve within a level range. */
struct DecayFit
{
    double top;     // points above it are skipped
    double bottom;  // the first point below it ends the fit

    /** The decay time of the slope, or `fallback` when fewer than 3 points fit, the fit is degenerate
        or the curve does not fall. */
    double decayTime (std::span<const double> levels, double pointSeconds, double fallback) const
    {
        // Running sums for the line fit: the number of points, then the sums of t, v, t x t and t
        // x v.
        double p = 0, st = 0, sv = 0, stt = 0, stv = 0;
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const double v = levels[i];
            // Points above the range are skipped rather than ending the loop, because the curve
            // starts at 0 dB and has yet to fall into it.
            if (v > top)
                continue;
            if (v < bottom)
                break;
            const double t = static_cast<double> (i) * pointSeconds;
            p += 1;
            st += t;
            sv += v;
            stt += t * t;
            stv += t * v;
        }
        const double denominator = p * stt - st * st;
        if (p < 3 || denominator <= 0)
            return fallback;
        const double slope = (p * stv - st * sv) / denominator;
        // Rejects flat and rising curves, which also keeps the division below away from zero. A
        // slope of -30 dB/s gives 2 s; one of -0.5 dB/s would give 120 s and is held at 60.
        if (slope >= -0.001)
            return fallback;
        return std::min (-60.0 / slope, 60.0);
    }
};

/** One band's decay times from its band signal: the slope fit and, when asked, the early decay fit. */
struct BandDecay
{
    double time = 0;
    double earlyTime = 0;
};

// Cuts the band where it sinks into its noise floor, integrates its energy backwards from there
// and fits lines to the resulting curve in dB. The fallback for both times is the length of the
// part used, in seconds.
BandDecay bandDecay (std::span<const double> y, double rate)
{
    const int64_t end = decayEndSample (y, rate);
    const double fallback = static_cast<double> (end) / rate;
    const auto k = static_cast<size_t> (std::min<int64_t> (static_cast<int64_t> (y.size()), end));
    // One curve point per millisecond, 48 samples at 48 kHz. The point count is rounded up: 100
    // samples give three points, at 0, 48 and 96.
    const auto h = static_cast<size_t> (std::max<int64_t> (1, samplesIn (0.001, rate)));

    // The backward-integrated energy, kept only at the curve's points.
    std::vector<double> levels ((k + h - 1) / h);
    double sum = 0;
    // Running from the end to the start, `sum` holds the energy from sample i to the end whenever
    // a point is stored.
    for (size_t i = k; i-- > 0;)
    {
        sum += y[i] * y[i];
        if (i % h == 0)
            levels[i / h] = sum;
    }
    // The curve is relative to its first point, the whole energy. The lower limits keep the
    // division and the logarithm finite: a silent band comes out at -150 dB throughout, below the
    // fit's range, and so gets the fallback.
    const double e0 = std::max (1e-30, k > 0 ? levels[0] : 0.0);
    for (auto& level : levels)
        level = 10 * std::log10 (std::max (1e-15, level / e0));
    if (levels.empty())
        return { fallback, fallback };

    const double lowest = *std::min_element (levels.begin(), levels.end());
    // The fit reaches as low as the curve allows with 2 dB to spare: a curve ending at -30 dB is
    // fitted from -5 to -25, one ending at -20 from -5 to -15, and a shallower one down to -10.
    const double bottom = lowest < -27 ? -25 : lowest < -17 ? -15 : -10;
    const double pointSeconds = static_cast<double> (h) / rate;
    return { DecayFit { -5, bottom }.decayTime (levels, pointSeconds, fallback),
             DecayFit { 0, -10 }.decayTime (levels, pointSeconds, fallback) };
}

/** The largest normalised correlation of two signals over [from, to) within +-maxLag samples. */
double windowCorrelation (std::span<const double> a, std::span<const double> b, int64_t from, int64_t to, int64_t maxLag)
{
    const auto wa = a.subspan (static_cast<size_t> (from), static_cast<size_t> (to - from));
    const auto wb = b.subspan (static_cast<size_t> (from), static_cast<size_t> (to - from));
    const double ea = sumOfSquares (wa), eb = sumOfSquares (wb);
    // A silent window has nothing to normalise by and counts as fully correlated.
    if (ea <= 0 || eb <= 0)
        return 1;
    const auto length = static_cast<int64_t> (wa.size());
    double best = 0;
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0;
        // The bounds keep both i and i + lag inside the window. With a lag of -3, i starts at 3
        // and the other index at 0.
        for (int64_t i = std::max<int64_t> (0, -lag); i < std::min (length, length - lag); ++i)
            sum += wa[static_cast<size_t> (i)] * wb[static_cast<size_t> (i + lag)];
        // The absolute value makes a channel and its inverted copy count as correlated.
        best = std::max (best, std::abs (sum));
    }
    return std::min (1.0, best / std::sqrt (ea * eb));
}

/** Echo density: the share of a Hann-weighted window's samples that stand above its weighted RMS,
    relative to the share a Gaussian noise would have there. */
class EchoDensity
{
public:
    EchoDensity (std::span<const double> x, double rate) : x (x), rate (rate)
    {
        // The window is 20 ms long, 960 samples at 48 kHz, and at least 8 samples at very low
        // rates.
        const auto size = std::max<int64_t> (8, std::lround (0.02 * rate));
        weights.resize (static_cast<size_t> (size));
        double sum = 0;
        for (int64_t k = 0; k < size; ++k)
        {
            // The half-sample offset makes the window symmetric and keeps its end weights above 0.
            const double w = 0.5 - 0.5 * std::cos (2 * std::numbers::pi * (static_cast<double> (k) + 0.5) / static_cast<double> (size));
            weights[static_cast<size_t> (k)] = w;
            sum += w;
        }
        // With weights that add up to 1, the weighted sum of squares in at() is directly a mean
        // power.
        for (auto& w : weights)
            w /= sum;
    }

    double at (double seconds) const
    {
        const auto size = static_cast<int64_t> (weights.size());
        const int64_t start = std::lround (seconds * rate) - size / 2;
        // The window is centred on the requested time, so it can reach past either end of the
        // signal; samples out there count as silence.
        const auto sample = [&] (int64_t k) {
            const int64_t i = start + k;
            return i >= 0 && i < static_cast<int64_t> (x.size()) ? x[static_cast<size_t> (i)] : 0.0;
        };
        double power = 0;
        for (int64_t k = 0; k < size; ++k)
            power += weights[static_cast<size_t> (k)] * sample (k) * sample (k);
        const double sigma = std::sqrt (power);
        if (sigma <= 0)
            return 0;
        double above = 0;
        for (int64_t k = 0; k < size; ++k)
            if (std::abs (sample (k)) > sigma)
                above += weights[static_cast<size_t> (k)];
        // The divisor, about 0.317, is the share of Gaussian noise beyond one standard deviation,
        // so dense noise gives about 1. A lone pulse in the middle of a 960-sample window gives
        // about 0.002 / 0.317, or 0.007.
        return above / std::erfc (1 / std::numbers::sqrt2);
    }

private:
    // A view only: the signal must outlive this object.
    std::span<const double> x;
    double rate;
    std::vector<double> weights;
};

/** The working signals of one analysis: the mix from its onset, n samples, and the two channels
    from the same sample on. */
struct Analysed
{
    int64_t onset = 0;
    std::vector<double> mix;
    // Both pointers lead into the caller's buffer and are valid only as long as it is. They stay
    // null when the mix is empty.
    const float* left = nullptr;
    const float* right = nullptr;
};

Analysed analysedSignals (const juce::AudioBuffer<float>& samples, double rate)
{
    const int64_t total = samples.getNumSamples();
    const float* c0 = samples.getReadPointer (0);
    // A mono buffer uses its one channel twice, so the mix equals that channel.
    const float* c1 = samples.getReadPointer (samples.getNumChannels() > 1 ? 1 : 0);
    const auto mixAt = [c0, c1] (int64_t i) { return (static_cast<double> (c0[i]) + static_cast<double> (c1[i])) * 0.5; };
    Analysed a;
    a.onset = rvb::onsetOf ([&mixAt] (int64_t i) { return std::abs (mixAt (i)); }, total);
    // Where no onset is found the whole signal is analysed from its first sample, with a pre-delay
    // of 0.
    if (a.onset == total)
        a.onset = 0;
    // At most 20 s from the onset are analysed, which bounds the transform size and the work.
    const int64_t n = std::min (total - a.onset, samplesIn (20, rate));
    if (n <= 0)
        return a;
    a.mix.resize (static_cast<size_t> (n));
    for (int64_t i = 0; i < n; ++i)
        a.mix[static_cast<size_t> (i)] = mixAt (a.onset + i);
    a.left = c0 + a.onset;
    a.right = c1 + a.onset;
    return a;
}

/** The sum of one channel's band signals around the correlation centres: n samples long, of which
    the first `keep` are returned. */
std::vector<double> summedBands (const float* channel, int64_t n, int64_t keep, int32_t size, double rate, TransformWork& work)
{
    work.prepare (size);
    std::fill (std::copy (channel, channel + n, work.samples.begin()), work.samples.end(), 0.0);
    const auto spectrum = forwardOfSamples (work);
    std::vector<double> sum (static_cast<size_t> (keep));
    for (const double centre : correlationCentresHz)
    {
        // Skips centres above 90 % of half the sample rate. At 4 kHz the limit is 1800 Hz, so only
        // the 500 and 1000 Hz bands are summed.
        if (centre > 0.9 * rate / 2)
            continue;
        const auto band = bandSignalInto (work, spectrum, size, n, rate, centre);
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += band[i];
    }
    return sum;
}

// Fills the seven decay times and the early decay time. `spectrum` must not be a view of
// work.bins, which each band overwrites.
void writeBandDecays (std::vector<float>& v, std::span<const std::complex<double>> spectrum, int32_t size, const Analysed& a,
                      double rate, TransformWork& work)
{
    const auto n = static_cast<int64_t> (a.mix.size());
    double earlySum = 0;
    int earlyCount = 0;
    for (int b = 0; b < 7; ++b)
    {
        const double centre = octaveCentresHz[b];
        if (centre > 0.9 * rate / 2)
        {
            // A band too high for the sample rate repeats the one below, so the bands must be
            // written in ascending order. At 16 kHz the limit is 7200 Hz, and the 8 kHz place
            // takes the 4 kHz time.
            v[static_cast<size_t> (decayPosition + b)] = b == 0 ? 0.0f : v[static_cast<size_t> (decayPosition + b - 1)];
            continue;
        }
        const auto decay = bandDecay (bandSignalInto (work, spectrum, size, n, rate, centre), rate);
        if (centre == 500 || centre == 1000)
        {
            earlySum += decay.earlyTime;
            ++earlyCount;
        }
        v[static_cast<size_t> (decayPosition + b)] = static_cast<float> (decay.time);
    }
    // The mean over the 500 and 1000 Hz bands, or the 1000 Hz place's decay time when the rate is
    // too low to measure either.
    v[earlyDecayPosition] = earlyCount > 0 ? static_cast<float> (earlySum / earlyCount) : v[decayPosition + 3];
}

void writeEnergyRatios (std::vector<float>& v, std::span<const double> x, double rate)
{
    const auto n = static_cast<int64_t> (x.size());
    const double total = sumOfSquares (x);
    const auto head = [&] (double seconds) {
        // The clamp lets a signal shorter than the requested time count as early in full.
        return sumOfSquares (x.first (static_cast<size_t> (std::clamp<int64_t> (samplesIn (seconds, rate), 0, n))));
    };
    const auto clarity = [total] (double early) {
        // The ratio of early to remaining energy in dB. Three quarters of the energy early gives
        // 10 log10 (3), about 4.8 dB. The tiny terms keep the ratio finite: silence gives 0 dB,
        // and a signal with nothing left after the early part runs into the limit of 40.
        return std::clamp (static_cast<float> (10 * std::log10 ((early + 1e-30) / (total - early + 1e-30))), -30.0f, 40.0f);
    };
    v[clarity50Position] = clarity (head (0.05));
    v[clarity80Position] = clarity (head (0.08));
    // The mean time weighted by energy, in seconds: two equal pulses at 0 and 100 ms give 0.05.
    double moment = 0;
    for (int64_t i = 0; i < n; ++i)
        moment += static_cast<double> (i) / rate * x[static_cast<size_t> (i)] * x[static_cast<size_t> (i)];
    v[centreTimePosition] = static_cast<float> (moment / std::max (1e-30, total));
}

void writeSpectra (std::vector<float>& v, std::span<const double> x, double rate)
{
    const auto n = static_cast<int64_t> (x.size());
    const int64_t e80 = std::min (n, samplesIn (0.08, rate));
    // Never before e80, so the late stretch can't have a negative length.
    const int64_t end = std::max (decayEndSample (x, rate), e80);
    const auto early = thirdOctaveLevels (x, 0, e80, rate);
    // A late part of 20 ms or less is too short to describe and repeats the early spectrum. At 48
    // kHz the decay must last beyond sample 4800 for a spectrum of its own.
    const auto late = end > e80 + samplesIn (0.02, rate) ? thirdOctaveLevels (x, e80, end, rate) : early;
    for (int j = 0; j < irfeatures::bandCount; ++j)
    {
        v[static_cast<size_t> (earlySpectrumPosition + j)] = static_cast<float> (early[static_cast<size_t> (j)]);
        v[static_cast<size_t> (lateSpectrumPosition + j)] = static_cast<float> (late[static_cast<size_t> (j)]);
    }
}

void writeCorrelations (std::vector<float>& v, const Analysed& a, int32_t size, double rate, TransformWork& work)
{
    const auto n = static_cast<int64_t> (a.mix.size());
    // Both windows lie within the first second.
    const int64_t w1 = std::min (n, samplesIn (1, rate));
    const auto lb = summedBands (a.left, n, w1, size, rate, work);
    const auto rb = summedBands (a.right, n, w1, size, rate, work);
    // Shifts of up to 1 ms either way, 48 samples at 48 kHz. The search takes 2 x maxLag + 1
    // passes over the window, so its cost grows with the square of the sample rate.
    const int64_t maxLag = std::lround (0.001 * rate);
    const int64_t e80 = std::min (n, samplesIn (0.08, rate));
    v[earlyCorrelationPosition] = e80 < 9 ? 1.0f : static_cast<float> (windowCorrelation (lb, rb, 0, e80, maxLag));

    // As with the spectra, the late window needs more than 20 ms after the early one; otherwise
    // the early value is repeated.
    if (w1 > e80 + samplesIn (0.02, rate))
        v[lateCorrelationPosition] = w1 <= e80 + 8 || w1 <= samplesIn (0.08, rate)
                                         ? 1.0f
                                         : static_cast<float> (windowCorrelation (lb, rb, e80, w1, maxLag));
    else
        v[lateCorrelationPosition] = v[earlyCorrelationPosition];
}

void writeEchoDensity (std::vector<float>& v, std::span<const double> x, double rate)
{
    const EchoDensity density (x, rate);
    for (int j = 0; j < 4; ++j)
        v[static_cast<size_t> (echoDensityPosition + j)] = static_cast<float> (std::min (density.at (echoDensityTimes[j]), 1.5));
    // Kept when no time tried reaches a density of 0.9; otherwise the first one that does is
    // taken.
    double mixing = 0.3;
    // The step accumulates in double, so the last time tried is 0.295.
    for (double t = 0.01; t <= 0.3; t += 0.005)
        if (density.at (t) >= 0.9)
        {
            mixing = t;
            break;
        }
    v[mixingTimePosition] = static_cast<float> (mixing);
}

void writeEnergyProfile (std::vector<float>& v, std::span<const double> x, double rate)
{
    const auto n = static_cast<int64_t> (x.size());
    std::array<double, profileSize> levels;
    double loudest = -300;
    for (int j = 0; j < profileSize; ++j)
    {
        // Twenty times spaced evenly on a logarithmic scale, from 5 ms (j = 0) to 5 s (j = 19).
        // Each window runs from t / 1.2 to t x 1.2, so the first covers about 4.2 to 6 ms.
        const double t = 0.005 * std::pow (1000.0, j / 19.0);
        const int64_t a = samplesIn (t / 1.2, rate);
        const int64_t b = std::max (a + 1, samplesIn (t * 1.2, rate));
        const int64_t end = std::min (b, n);
        // Samples past the end count as silence: the sum is divided by the whole window.
        auto& level = levels[static_cast<size_t> (j)];
        // Stays for a window that starts past the end of the signal, and matches what the 1e-30
        // below gives for silence.
        level = -300;
        if (end > a)
        {
            const double energy = sumOfSquares (x.subspan (static_cast<size_t> (a), static_cast<size_t> (end - a)));
            level = 10 * std::log10 (energy / static_cast<double> (b - a) + 1e-30);
        }
        loudest = std::max (loudest, levels[static_cast<size_t> (j)]);
    }
    // Relative to the loudest window, so overall gain drops out, and never below -80 dB. A silent
    // signal gives 0 throughout, since each window then equals the loudest.
    for (int j = 0; j < profileSize; ++j)
        v[static_cast<size_t> (profilePosition + j)] = static_cast<float> (std::max (levels[static_cast<size_t> (j)] - loudest, -80.0));
}
} // namespace

std::vector<std::complex<double>> realSpectrum (std::span<const double> signal, int32_t size)
{
    TransformWork work;
    return spectrumOf (signal, size, work);
}

std::vector<double> octaveBandSignal (std::span<const std::complex<double>> spectrum, int32_t size, int64_t length,
                                      double rate, double centreHz)
{
    TransformWork work;
    const auto band = bandSignalInto (work, spectrum, size, length, rate, centreHz);
    // Copied out, because the view points into the local `work`.
    return { band.begin(), band.end() };
}

// Finds where a decay sinks into its noise floor, as a sample count. It compares 5 ms block levels
// with the mean power of the last tenth of the blocks. The full length comes back when there are
// fewer than 20 blocks, when the peak is less than 20 dB above the floor, or when the level never
// comes near the floor.
int64_t decayEndSample (std::span<const double> signal, double rate)
{
    const auto length = static_cast<int64_t> (signal.size());
    const int64_t h = std::max<int64_t> (1, samplesIn (0.005, rate));
    const int64_t blocks = length / h;
    if (blocks < 20)
        return length;

    std::vector<double> level (static_cast<size_t> (blocks));
    for (int64_t b = 0; b < blocks; ++b)
    {
        const double energy = sumOfSquares (signal.subspan (static_cast<size_t> (b * h), static_cast<size_t> (h)));
        level[static_cast<size_t> (b)] = 10 * std::log10 (energy / static_cast<double> (h) + 1e-30);
    }

    const int64_t floorBlocks = std::max<int64_t> (2, blocks / 10);
    double floorPower = 0;
    for (int64_t b = blocks - floorBlocks; b < blocks; ++b)
        floorPower += std::pow (10.0, level[static_cast<size_t> (b)] / 10);
    const double floorDb = 10 * std::log10 (floorPower / static_cast<double> (floorBlocks) + 1e-30);

    const auto peak = std::max_element (level.begin(), level.end()) - level.begin();
    if (level[static_cast<size_t> (peak)] - floorDb < 20)
        return length;
    // Searching from the peak on keeps a quiet lead-in from being taken for the end. Averaging
    // three blocks keeps a single dip from ending the decay early. At 48 kHz a hit at block 100
    // returns 101 x 240 = 24,240.
    for (int64_t b = peak; b + 2 < blocks; ++b)
    {
        const auto at = static_cast<size_t> (b);
        if ((level[at] + level[at + 1] + level[at + 2]) / 3 < floorDb + 5)
            return (b + 1) * h;
    }
    return length;
}

// The mean power per bin in dB of each third-octave band of [from, to), less the mean over the
// measured bands, so that the spectrum's shape remains and its overall level drops out.
std::array<double, irfeatures::bandCount> thirdOctaveLevels (std::span<const double> x, int64_t from, int64_t to, double rate)
{
    const int64_t stretch = std::max (from, to) - from;
    const int32_t size = nextPowerOfTwo (std::max<int64_t> (stretch, 64));
    const auto spectrum = realSpectrum (x.subspan (static_cast<size_t> (from), static_cast<size_t> (stretch)), size);
    const int64_t half = size / 2;

    std::array<double, irfeatures::bandCount> levels {};
    double sum = 0;
    int measured = 0;
    for (int j = 0; j < irfeatures::bandCount; ++j)
    {
        const double centre = 63 * std::pow (2.0, j / 3.0);
        // The band edges lie a sixth of an octave either side of the centre: the factors are
        // 2^(1/6) and 2^(-1/6).
        const double upper = centre * 1.122462048309373;
        const double lower = centre * 0.8908987181403393;
        if (upper > rate / 2)
        {
            // A band reaching past half the sample rate repeats the one below and is left out of
            // the mean.
            levels[static_cast<size_t> (j)] = j > 0 ? levels[static_cast<size_t> (j - 1)] : 0.0;
            continue;
        }
        const int64_t k1 = std::max<int64_t> (1, static_cast<int64_t> (std::ceil (lower * size / rate)));
        const int64_t k2 = std::min (static_cast<int64_t> (std::floor (upper * size / rate)), half);
        double power = 0;
        int64_t count = 1;
        // A band so narrow that no bin falls inside it takes the bin nearest its centre. With 4096
        // points at 48 kHz the 63 Hz band holds bins 5 and 6; with 64 points it holds none and
        // takes bin 0.
        if (k1 > k2 || k1 > half)
            power = std::norm (spectrum[static_cast<size_t> (std::min<int64_t> (std::lround (centre * size / rate), half))]);
        else
        {
            for (int64_t k = k1; k <= k2; ++k)
                power += std::norm (spectrum[static_cast<size_t> (k)]);
            count = k2 - k1 + 1;
        }
        levels[static_cast<size_t> (j)] = 10 * std::log10 (power / static_cast<double> (count) + 1e-30);
        sum += levels[static_cast<size_t> (j)];
        ++measured;
    }
    const double mean = measured > 0 ? sum / measured : 0.0;
    for (auto& level : levels)
        level -= mean;
    return levels;
}

std::vector<float> irFeatures (const juce::AudioBuffer<float>& samples, double rate)
{
    auto v = defaultFeatures();
    // Written as a negation so that a rate that is not a number is turned away too.
    if (samples.getNumSamples() == 0 || samples.getNumChannels() == 0 || ! (rate > 0))
        return v;
    const auto a = analysedSignals (samples, rate);
    v[irfeatures::predelayPosition] = static_cast<float> (static_cast<double> (a.onset) * 1000 / rate);
    const auto n = static_cast<int64_t> (a.mix.size());
    // Too short for the measurements below, but the pre-delay just written is kept.
    if (n < 16)
        return v;

    // At least 50 ms of zeros follow the signal. Filtering through a spectrum is circular, so
    // ringing that spreads ahead of the onset wraps round into this padding instead of the decay's
    // tail.
    const int32_t size = nextPowerOfTwo (n + samplesIn (0.05, rate));
    TransformWork work;
    writeBandDecays (v, spectrumOf (a.mix, size, work), size, a, rate, work);
    writeEnergyRatios (v, a.mix, rate);
    writeSpectra (v, a.mix, rate);
    writeCorrelations (v, a, size, rate, work);
    writeEchoDensity (v, a.mix, rate);
    writeEnergyProfile (v, a.mix, rate);
    v[0] = 1.0f;
    return v;
}

} // namespace rev
