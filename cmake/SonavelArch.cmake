# The instruction set that the CPU kernels are built for: ggml's CPU code, the network's own kernels and
# the Live de-reverb's kernels all follow it. "native" targets the machine that builds; "x86-64-v3"
# (AVX2, FMA) and "x86-64-v4" (AVX-512) let one machine build, test and measure either path.
set(SONAVEL_ARCH native CACHE STRING "Instruction set of the CPU kernels: native, x86-64-v3 or x86-64-v4")
set_property(CACHE SONAVEL_ARCH PROPERTY STRINGS native x86-64-v3 x86-64-v4)
if(NOT SONAVEL_ARCH MATCHES "^(native|x86-64-v3|x86-64-v4)$")
    message(FATAL_ERROR "SONAVEL_ARCH is \"${SONAVEL_ARCH}\"; expected native, x86-64-v3 or x86-64-v4")
endif()
set(SONAVEL_ARCH_FLAG "-march=${SONAVEL_ARCH}")

if(SONAVEL_ARCH STREQUAL "native")
    set(GGML_NATIVE ON CACHE BOOL "" FORCE)
else()
    set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
    foreach(feature GGML_AVX GGML_AVX2 GGML_FMA GGML_F16C GGML_BMI2)
        set(${feature} ON CACHE BOOL "" FORCE)
    endforeach()
    if(SONAVEL_ARCH STREQUAL "x86-64-v4")
        set(GGML_AVX512 ON CACHE BOOL "" FORCE)
    else()
        set(GGML_AVX512 OFF CACHE BOOL "" FORCE)
    endif()
endif()
