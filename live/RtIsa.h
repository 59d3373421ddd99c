#pragma once

namespace rev
{

/** The inference back end of the Live de-reverb.

    - portable: products through the vector layer's matrix product (`platform::matrixProduct`),
      exponentials through its exponential; thread count by cores.
    - avx2: the project's own AVX2/FMA kernels, weights packed into 16-column panels at model build;
      thread count by cores.
    - accelerate: the same platform functions as portable, on one thread by default.

    The values are those of the tuning profile; the names are the texts of `SONAVEL_RT_ISA`. */
enum class RtIsa
{
    portable = 0,
    avx2 = 1,
    accelerate = 2
};

/** "portable", "avx2" or "accelerate". */
const char* rtIsaName (RtIsa isa);

/** The back end of this process: chosen on first use from `SONAVEL_RT_ISA` and the processor test,
    then kept for the life of the process so that every caller sees the same value. Any thread. */
RtIsa rtIsa();

/** Threads that work on one frame, the calling thread included, 1..16: `SONAVEL_RT_THREADS` when set,
    else 1 for accelerate, else by physical cores. Reads the environment at each call. Any thread. */
int rtThreadCount();

/** The choice behind `rtIsa`: `variable` is the environment value (null when unset), compared whole
    and case-sensitively; `processorPasses` answers the processor test. */
RtIsa chooseRtIsa (const char* variable, bool processorPasses);

/** The rule behind `rtThreadCount`, with the environment value (null when unset), the back end and
    the physical core count given. */
int chooseRtThreadCount (const char* variable, RtIsa isa, int physicalCores);

/** The processor test of the avx2 back end: CPUID leaf 7 exists, FMA, OSXSAVE and AVX are reported,
    the operating system saves SSE and AVX state, and AVX2 is reported. */
bool processorHasAvx2Fma();

/** Whether the 512-bit kernels may run: AVX-512F is reported and the operating system saves the
    opmask and upper ZMM state as well (XGETBV bits 5 to 7), on top of the avx2 test. */
bool processorHasAvx512();

/** Whether this build may run the 512-bit kernels: false in a build for x86-64-v3 (`SONAVEL_ARCH`),
    so that the 8-lane path can be tested and measured on any machine; true for native and x86-64-v4. */
bool rtBuildAllowsAvx512();

/** Whether the avx2 back end runs its 512-bit variants (packed product, GELU, softmax): decided once
    per process from `rtBuildAllowsAvx512` and `processorHasAvx512`. */
bool rtAvx512Kernels();

} // namespace rev
