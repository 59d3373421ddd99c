/*
 * Turns the measurements of two rooms into one number by which rooms can be ordered by likeness.
 * roomDistance settles equal identifiers first, then tries to read both feature vectors and passes
 * them to featureDistance. When either read fails, descriptorDistance works from the fields of the
 * two entries instead. No state is kept between calls.
 */
#include "ui/views/rooms/RoomDistance.h"

#include "rooms/IrInfo.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
using Features = IrInfo::FeatureRecord;

/** The difference of feature i, taken in single precision as the features are stored. */
double difference (const Features& q, const Features& r, int i)
{
    return static_cast<double> (q[(size_t) i] - r[(size_t) i]);
}

// The floor keeps the logarithm away from zero and makes values below it equal: 0.01 and 0.03 with
// a floor of 0.05 give 0.
double logRatio (const Features& q, const Features& r, int i, double floor)
{
    return std::abs (std::log (std::max (floor, (double) q[(size_t) i]) / std::max (floor, (double) r[(size_t) i])));
}

double meanSquare (const Features& q, const Features& r, int first, int last, double scale)
{
    double sum = 0.0;
    for (int i = first; i <= last; ++i)
    {
        const double d = difference (q, r, i) / scale;
        sum += d * d;
    }
    return sum / (last - first + 1);
}

double featureDistance (const Features& q, const Features& r)
{
    constexpr double bandWeights[] { 0.5, 0.8, 1.0, 1.0, 1.0, 0.8, 0.5 };
    double bands = 0.0;
    for (int i = 0; i < 7; ++i)
    {
        // One unit is a ratio of about 5 %: ln(1.05) / 0.05 is 0.98.
        const double a = logRatio (q, r, i, 0.05) / 0.05;
        bands += bandWeights[i] * a * a;
    }
    // 5.6 is the sum of bandWeights, so this is a weighted mean and must change with them.
    const double decayByBand = std::sqrt (bands / 5.6);
    const double decay = logRatio (q, r, 7, 0.02) / 0.05;
    const double early = std::sqrt (meanSquare (q, r, 8, 9, 1.0));
    const double predelay = std::abs (difference (q, r, 10)) / 0.01;
    const double spectrumA = std::sqrt (meanSquare (q, r, 11, 35, 1.0));
    const double spectrumB = std::sqrt (meanSquare (q, r, 36, 60, 1.0));
    const double stereo = std::sqrt (meanSquare (q, r, 61, 62, 0.075));
    const double onsetRatio = logRatio (q, r, 67, 0.005) / 0.2;
    // The factor 4 turns the mean of the four features back into their sum; the onset ratio and
    // that group then count half each.
    const double onset = std::sqrt ((onsetRatio * onsetRatio + 0.25 * 4.0 * meanSquare (q, r, 63, 66, 0.1)) / 2.0);

    double steps = 0.0;
    int stepCount = 0;
    // A level counts when at least one room is above -60; where both are at or below it, it would
    // only dilute the mean.
    for (int i = 68; i <= 87; ++i)
        if (std::max (q[(size_t) i], r[(size_t) i]) > -60.0f)
        {
            const double d = difference (q, r, i) * 0.5;
            steps += d * d;
            ++stepCount;
        }
    const double levels = stepCount > 0 ? std::sqrt (steps / stepCount) : 0.0;
    const double loudness = std::abs (difference (q, r, 88)) / 10.0;

    // The logarithm keeps one large difference from drowning the others: a value of 1 gives 0.48
    // before weighting, 10 gives 5.75.
    const auto term = [] (double weight, double value) {
        const double l = std::log1p (value);
        return weight * l * l;
    };
    return std::sqrt ((term (1.6, decayByBand) + term (1.0, decay) + term (0.6, early) + term (0.6, predelay)
                       + term (0.6, spectrumA) + term (0.9, spectrumB) + term (0.5, stereo) + term (0.6, onset)
                       + term (0.9, levels) + term (0.3, loudness))
                      / 7.6);
}

/** From the descriptors alone, in single precision. */
double descriptorDistance (const IrInfo& c, const IrInfo& r)
{
    // Base 2 makes a doubled decay time a difference of 1, which adds 4 to the sum; doubled
    // brightness adds 6.
    const float decay = std::log2 (std::max (c.rt60, 0.05f) / std::max (r.rt60, 0.05f));
    const float tone = std::log2 (std::max (c.brightness, 500.0f) / std::max (r.brightness, 500.0f));
    float envelope = 0.0f;
    if (c.hasEnvelope && r.hasEnvelope)
        for (size_t j = 0; j < IrInfo::envelopeSize; ++j)
            envelope += std::abs (c.envelope[j] - r.envelope[j]);
    const float family = c.family != r.family ? 0.35f : 0.0f;
    return 4.0f * decay * decay + 6.0f * tone * tone + envelope / 640.0f + family;
}
} // namespace

double roomDistance (const IrInfo& candidate, const IrInfo& reference)
{
    if (candidate.id == reference.id)
        return -1.0;
    Features q {}, r {};
    if (candidate.readFeatures (q) && reference.readFeatures (r))
        return featureDistance (q, r);
    return descriptorDistance (candidate, reference);
}

} // namespace rev::ui
