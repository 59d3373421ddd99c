#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace livetest
{

/** Floats that end right before a page the process may not touch: a read past the last value
    faults. */
class GuardedFloats
{
public:
    explicit GuardedFloats (std::size_t count) : count (count)
    {
        const auto page = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
        const std::size_t bytes = count * sizeof (float);
        dataPages = (bytes + page - 1) / page;
        mappedBytes = (dataPages + 1) * page;
        void* mapped = mmap (nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::runtime_error ("mmap failed");
        base = static_cast<std::uint8_t*> (mapped);
        mprotect (base + dataPages * page, page, PROT_NONE);
        values = reinterpret_cast<float*> (base + dataPages * page - bytes);
    }

    ~GuardedFloats() { munmap (base, mappedBytes); }

    GuardedFloats (const GuardedFloats&) = delete;
    GuardedFloats& operator= (const GuardedFloats&) = delete;

    float* data() { return values; }
    float& operator[] (std::size_t i) { return values[i]; }
    std::size_t size() const { return count; }

private:
    std::size_t count, dataPages = 0, mappedBytes = 0;
    std::uint8_t* base = nullptr;
    float* values = nullptr;
};

inline void fillRandom (float* values, std::size_t count, std::uint32_t seed, float scale = 1.0f)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-scale, scale);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = uniform (generator);
}

/** The value output buffers hold where nothing may be written. */
constexpr float guardValue = 12345.678f;

/** GELU with erf by Abramowitz and Stegun 7.1.26, in double precision. */
inline double referenceGelu (double x)
{
    const double a = std::fabs (x) / std::sqrt (2.0);
    const double t = 1.0 / (1.0 + 0.3275911 * a);
    const double poly = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
    const double erf = std::copysign (1.0 - poly * std::exp (-a * a), x);
    return 0.5 * x * (1.0 + erf);
}

/** A product's reference value and the sum of its absolute terms (the scale of its rounding). */
struct Reference
{
    double value = 0.0, absoluteSum = 0.0;
};

inline Reference referenceDot (const float* a, const float* w, int K, long wStride = 1)
{
    Reference r;
    for (int k = 0; k < K; ++k)
    {
        const double term = static_cast<double> (a[k]) * w[k * wStride];
        r.value += term;
        r.absoluteSum += std::fabs (term);
    }
    return r;
}

/** Single-precision error allowed for a sum of K terms of the given absolute size. */
inline double singlePrecisionTolerance (double absoluteSum, int K)
{
    return 1.2e-7 * (16.0 + 4.0 * std::sqrt (static_cast<double> (K))) * absoluteSum + 1e-30;
}

} // namespace livetest
