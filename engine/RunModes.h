#pragma once

#include "engine/Args.h"

namespace engine
{

/** The analysis: reads the input, separates, de-reverbs, measures and writes the part files and
    meta.json, reporting progress as events. `startSeconds` is the program's start on the steady
    clock. Throws on any failure. */
void runAnalysis (const Args& args, double startSeconds);

/** Times the networks, resampling, writing and measuring; writes one "benchmark" event. */
void runBenchmark (const Args& args, bool quick);

/** Reports the compute device an analysis would use; writes one "probe" event. */
void runProbe (const Args& args);

} // namespace engine
