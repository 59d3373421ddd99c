#pragma once

#include "bench/support/CpuModel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace benchsupport
{

/** The console report, followed by the CPU model, the thread count and the ratio of each pair of
    benchmarks' rates (items or bytes per second), so that a figure is read beside its baseline. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    /** Each pair is (benchmark, baseline), named as registered. */
    explicit RatioReporter (std::vector<std::pair<std::string, std::string>> pairs)
        : ConsoleReporter (OO_Tabular), pairs (std::move (pairs))
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            for (const char* counter : { "items_per_second", "bytes_per_second" })
                if (const auto it = run.counters.find (counter); it != run.counters.end())
                    rates[run.run_name.function_name] = it->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\ncpu: %s, %u hardware threads, benchmarks single-threaded\n", cpuModel().c_str(),
                     std::thread::hardware_concurrency());
        for (const auto& [subject, baseline] : pairs)
            if (rates.count (subject) && rates.count (baseline))
                std::printf ("%s / %s: %.3f\n", subject.c_str(), baseline.c_str(), rates[subject] / rates[baseline]);
    }

    static std::string cpuModel() { return benchsupport::cpuModel(); }

private:
    std::vector<std::pair<std::string, std::string>> pairs;
    std::map<std::string, double> rates;
};

/** Runs the registered benchmarks with a RatioReporter over `pairs`. */
inline int runWithRatios (int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter (std::move (pairs));
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
