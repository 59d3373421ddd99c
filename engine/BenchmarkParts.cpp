/*
 * Makes the benchmark's test noise, reduces its time stamps to figures and formats the benchmark
 * and probe results as single-line JSON events. Nothing here reads a clock or touches a device, so
 * each result depends on the arguments alone.
 */
#include "engine/Benchmark.h"

#include "engine/EventStream.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace engine
{
namespace
{
    std::string roleObject (const RoleResult& r)
    {
        return "{\"chunk\": " + std::to_string (r.chunk) + ", \"overlap\": " + std::to_string (r.overlap)
             + ", \"hop\": " + std::to_string (r.hop) + ", \"loadSeconds\": " + fixedNumber (r.loadSeconds, 3)
             + ", \"warmupSeconds\": " + fixedNumber (r.warmupSeconds, 3)
             + ", \"secondsPerWindow\": " + fixedNumber (r.secondsPerWindow, 4) + "}";
    }

    // Six significant digits, as a default-formatted stream prints them; 0 for a non-finite value.
    std::string generalNumber (double value)
    {
        // JSON has no form for infinity or NaN, so printing one would make the whole event line
        // unreadable to a parser.
        std::ostringstream text;
        text << (std::isfinite (value) ? value : 0.0);
        return text.str();
    }
} // namespace

rvb::Stereo benchmarkNoise (int64_t frames)
{
    rvb::Stereo noise { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };
    // The generator's state runs on from the left channel into the right, which is what makes the
    // channels differ. The filter states below start at zero for each channel.
    uint32_t x = 12345;
    for (auto* channel : { &noise.left, &noise.right })
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;
        for (auto& sample : *channel)
        {
            x = x * 1664525u + 1013904223u;
            // The top 24 of the 32 bits, divided by 2^24, give a value from 0 up to but not
            // including 1, which is then stretched to the range -1 to 1.
            const double w = 2.0 * (double) (x >> 8) / 16777216.0 - 1.0;
            b0 = 0.99765 * b0 + 0.099046 * w;
            b1 = 0.963 * b1 + 0.2965164 * w;
            b2 = 0.57 * b2 + 1.0526913 * w;
            sample = (float) (0.05 * (0.1848 * w + ((b0 + b1) + b2)));
        }
    }
    return noise;
}

double medianWindowSeconds (double timedStart, const std::vector<double>& stamps)
{
    if (stamps.empty())
        return 0.0;
    std::vector<double> times;
    double previous = timedStart;
    for (const double stamp : stamps)
    {
        // Starting at 10 with stamps 12, 13, 14 and 17, the times are 2, 1, 1 and 3. Sorted they
        // are 1, 1, 2, 3, and index 4 / 2 picks 2, the upper of the two middle values.
        times.push_back (stamp - previous);
        previous = stamp;
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

double warmupSecondsOf (double warmupRunSeconds, double secondsPerWindow)
{
    // Timing jitter can make the warm-up run shorter than the median window, hence the floor at 0.
    return std::max (warmupRunSeconds - secondsPerWindow, 0.0);
}

std::string benchmarkEventLine (bool quick, const RoleResult& separator, const RoleResult& dereverb,
                                const std::optional<FullFigures>& full, double seconds)
{
    // Device and adapter are taken from the separator's result alone; the dereverb adds only its
    // numbers.
    std::string line = "{\"event\": \"benchmark\", \"quick\": " + std::string (quick ? "true" : "false")
                     + ", \"device\": \"" + jsonEscape (separator.device) + "\", \"adapter\": \""
                     + jsonEscape (separator.adapter) + "\", \"separator\": " + roleObject (separator)
                     + ", \"dereverb\": " + roleObject (dereverb);
    if (full)
        line += ", \"resampleSecondsPerMinute\": " + fixedNumber (full->resampleSecondsPerMinute, 3)
              + ", \"writeSecondsPerPartMinute\": " + fixedNumber (full->writeSecondsPerPartMinute, 3)
              + ", \"measureSecondsPerPart\": " + fixedNumber (full->measureSecondsPerPart, 3);
    return line + ", \"seconds\": " + fixedNumber (seconds, 2) + "}";
}

std::string probeEventLine (const std::string& device, const std::string& adapter, const std::string& kind,
                            double productSeconds, double seconds)
{
    return "{\"event\": \"probe\", \"device\": \"" + jsonEscape (device) + "\", \"adapter\": \"" + jsonEscape (adapter)
         + "\", \"kind\": \"" + kind + "\", \"productSeconds\": " + generalNumber (productSeconds)
         + ", \"seconds\": " + generalNumber (seconds) + "}";
}

} // namespace engine
