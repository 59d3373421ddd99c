#pragma once

#include "rvb/signal/Stereo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine
{

/** What the benchmark measured of one network. */
struct RoleResult
{
    std::string device;
    std::string adapter;
    int chunk = 0;
    int overlap = 0;
    int hop = 0;
    double loadSeconds = 0.0;
    double warmupSeconds = 0.0;
    double secondsPerWindow = 0.0;
};

/** The full benchmark's extra figures. */
struct FullFigures
{
    double resampleSecondsPerMinute = 0.0;
    double writeSecondsPerPartMinute = 0.0;
    double measureSecondsPerPart = 0.0;
};

/** Deterministic pink-ish noise of `frames` frames; the two channels differ. */
rvb::Stereo benchmarkNoise (int64_t frames);

/** The median window time of a timed run: window times are the differences between the stamps
    taken after each window (the first from `timedStart`); the element at count / 2 once sorted. */
double medianWindowSeconds (double timedStart, const std::vector<double>& stamps);

/** Warm-up time less one window's time, never below 0. */
double warmupSecondsOf (double warmupRunSeconds, double secondsPerWindow);

std::string benchmarkEventLine (bool quick, const RoleResult& separator, const RoleResult& dereverb,
                                const std::optional<FullFigures>& full, double seconds);

/** The probe event; times in general notation with six significant digits. */
std::string probeEventLine (const std::string& device, const std::string& adapter, const std::string& kind,
                            double productSeconds, double seconds);

} // namespace engine
