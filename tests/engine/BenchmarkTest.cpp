/*
 * Pins the numbers and text the benchmark helpers produce: generated stereo noise, timing
 * arithmetic and one-line JSON events. Expected values are literals, so a change in the noise
 * sequence, a rounding rule or the member order shows up as a failure. Event lines are compared as
 * whole strings where order and digits matter, and parsed only where values alone count.
 */
#include "engine/Benchmark.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST (BenchmarkNoise, ReproducesItsFirstSamples)
{
    const auto noise = engine::benchmarkNoise (3);
    const float left[] = { -0.0783208f, -0.1261615f, -0.0748622f };
    const float right[] = { 0.0220306f, 0.0802399f, -0.0132706f };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (noise.left[(size_t) i], left[i], 5e-8);
        EXPECT_NEAR (noise.right[(size_t) i], right[i], 5e-8);
    }
    // Equal lengths must give equal samples on repeated calls, so no generator state may carry
    // over from one call to the next.
    EXPECT_EQ (engine::benchmarkNoise (1000).left, engine::benchmarkNoise (1000).left);
    EXPECT_NE (engine::benchmarkNoise (1000).left, engine::benchmarkNoise (1000).right);
    EXPECT_EQ (engine::benchmarkNoise (0).frames(), 0);
}

TEST (BenchmarkTiming, MedianAndWarmup)
{
    EXPECT_DOUBLE_EQ (engine::medianWindowSeconds (10.0, {}), 0.0);
    EXPECT_NEAR (engine::medianWindowSeconds (10.0, { 10.8, 11.9 }), 1.1, 1e-12);  // the longer of two
    // The first argument is the start and the list holds finishing times: windows last 1.0, 0.5
    // and 3.0, and the middle of the sorted lengths is 1.0.
    EXPECT_NEAR (engine::medianWindowSeconds (0.0, { 1.0, 1.5, 4.5 }), 1.0, 1e-12);
    // A first window quicker than the typical one would give -0.1, so the result stops at zero.
    EXPECT_DOUBLE_EQ (engine::warmupSecondsOf (1.0, 1.1), 0.0);
    EXPECT_NEAR (engine::warmupSecondsOf (3.0, 1.1), 1.9, 1e-12);
}

TEST (BenchmarkEvents, MemberOrderAndFormats)
{
    engine::RoleResult sep { "CPU fp32", "cpu \"x\"", 588800, 0, 441728, 1.23456, 0.0, 1.1 };
    // Its empty adapter differs from the separator's on purpose: the event's single adapter member
    // comes from the separator.
    engine::RoleResult der { "CPU fp32", "", 261120, 4, 65280, 0.5, 0.25, 0.33333 };
    EXPECT_EQ (engine::benchmarkEventLine (true, sep, der, std::nullopt, 12.345),
               "{\"event\": \"benchmark\", \"quick\": true, \"device\": \"CPU fp32\", \"adapter\": \"cpu \\\"x\\\"\", "
               "\"separator\": {\"chunk\": 588800, \"overlap\": 0, \"hop\": 441728, \"loadSeconds\": 1.235, "
               "\"warmupSeconds\": 0.000, \"secondsPerWindow\": 1.1000}, "
               "\"dereverb\": {\"chunk\": 261120, \"overlap\": 4, \"hop\": 65280, \"loadSeconds\": 0.500, "
               "\"warmupSeconds\": 0.250, \"secondsPerWindow\": 0.3333}, \"seconds\": 12.35}");

    const auto full = nlohmann::json::parse (engine::benchmarkEventLine (false, sep, der, engine::FullFigures { 1, 2, 3 }, 1));
    EXPECT_EQ (full["resampleSecondsPerMinute"], 1.0);
    EXPECT_EQ (full["measureSecondsPerPart"], 3.0);
}

TEST (BenchmarkEvents, ProbeUsesSixSignificantDigits)
{
    // Unlike the fixed-decimal benchmark event, trailing zeros are dropped and large values switch
    // to exponent form, so 2.0 prints as 2.
    EXPECT_EQ (engine::probeEventLine ("CPU", "Some CPU", "cpu", 0.0123456789, 1.5e-05),
               R"({"event": "probe", "device": "CPU", "adapter": "Some CPU", "kind": "cpu", "productSeconds": 0.0123457, "seconds": 1.5e-05})");
    EXPECT_EQ (engine::probeEventLine ("CPU", "", "cpu", 1234567.0, 2.0),
               R"({"event": "probe", "device": "CPU", "adapter": "", "kind": "cpu", "productSeconds": 1.23457e+06, "seconds": 2})");
}
