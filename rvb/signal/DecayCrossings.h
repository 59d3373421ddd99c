#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rvb
{

/** Where a room's backward-integrated (Schroeder) energy curve first falls 5, 15 and 25 dB under its
    start, and the decay time (T60) that every measure of a room reads off them: three times the
    time from -5 to -25 dB (T20), else six times the time from -5 to -15 dB (T10). A plain value. */
struct DecayCrossings
{
    double t5 = -1;   // seconds from the curve's start; -1 where the curve never gets there
    double t15 = -1;
    double t25 = -1;

    /** 3 × (t25 − t5), or 0 without both crossings in that order. */
    double t20() const noexcept { return t5 >= 0 && t5 < t25 ? 3 * (t25 - t5) : 0; }

    /** 6 × (t15 − t5), or 0 without both crossings in that order. */
    double t10() const noexcept { return t5 >= 0 && t5 < t15 ? 6 * (t15 - t5) : 0; }

    /** T20 when the curve gives one, else T10, else 0. */
    double decayTime() const noexcept
    {
        const double t = t20();
        return t > 0 ? t : t10();
    }

    /** Notes the curve's level (dB under its start) at `seconds`, walking forward; true once it has
        reached -25 dB, after which nothing more changes. */
    bool note (double levelDb, double seconds) noexcept
    {
        if (t5 < 0 && levelDb <= -5)
            t5 = seconds;
        if (t15 < 0 && levelDb <= -15)
            t15 = seconds;
        if (t25 < 0 && levelDb <= -25)
            t25 = seconds;
        return t25 >= 0;
    }

    /** The crossings of the energy of `steps` steps, `stepsPerSecond` of them a second, step i holding
        `energyAt (i)` (at least 0): the energy from step i to the end, against all of it, is the
        curve's level at i / stepsPerSecond. No crossing at all when there is no energy. Reads each
        step at most twice and allocates nothing. */
    template <typename EnergyAt>
    static DecayCrossings ofEnergies (EnergyAt energyAt, std::int64_t steps, double stepsPerSecond)
    {
        double total = 0;
        for (std::int64_t i = 0; i < steps; ++i)
            total += energyAt (i);
        DecayCrossings crossings;
        if (! (total > 0))
            return crossings;
        double remaining = total;
        for (std::int64_t i = 0; i < steps; ++i)
        {
            const double level = 10 * std::log10 (std::max (remaining / total, 1e-30));
            if (crossings.note (level, static_cast<double> (i) / stepsPerSecond))
                break;
            remaining -= energyAt (i);
        }
        return crossings;
    }
};

/** The onset of an impulse response: the first of `count` samples whose magnitude, `magnitudeAt (i)`,
    lies above 5 % of the largest; `count` when every magnitude is 0. */
template <typename MagnitudeAt>
std::int64_t onsetOf (MagnitudeAt magnitudeAt, std::int64_t count)
{
    double peak = 0;
    for (std::int64_t i = 0; i < count; ++i)
        peak = std::max (peak, static_cast<double> (magnitudeAt (i)));
    if (! (peak > 0))
        return count;
    const double threshold = 0.05 * peak;
    for (std::int64_t i = 0; i < count; ++i)
        if (magnitudeAt (i) > threshold)
            return i;
    return count;
}

} // namespace rvb
