#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace benchsupport
{

/** Runs `body` once per iteration and reports the mean wall time of one as a share of `periodSeconds`
    (a view's timer period or a display frame) in the counter `counterName`. */
template <typename Body>
void timedShareOf (benchmark::State& state, double periodSeconds, const std::string& counterName, Body&& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed (state.iterations());
    state.counters[counterName] = elapsed.count() / static_cast<double> (state.iterations()) / periodSeconds;
}

} // namespace benchsupport
