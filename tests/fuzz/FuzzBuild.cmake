# The fuzz build (-DSONAVEL_FUZZ=ON, a build folder of its own configured with clang): every library
# of the project is compiled with libFuzzer's coverage instrumentation, AddressSanitizer and
# UndefinedBehaviorSanitizer, undefined behaviour fatal, so that a fuzz target sees and checks all
# the code it calls. Included before the project's folders; ggml (added earlier) stays as it is.
# How to build and run the targets: docs/fuzzing.md.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SONAVEL_FUZZ needs clang (found ${CMAKE_CXX_COMPILER_ID}): configure a build folder "
        "of its own with CC=clang CXX=clang++ (docs/fuzzing.md)")
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput (const uint8_t*, size_t) { return 0; }
]] SONAVEL_HAS_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT SONAVEL_HAS_LIBFUZZER)
    message(FATAL_ERROR "clang can't link -fsanitize=fuzzer: install its fuzzer runtime "
        "(Debian: libclang-rt-14-dev) or run scripts/fuzz, which installs it")
endif()

# What the fuzz targets link on top: -fsanitize=fuzzer brings libFuzzer's main.
set(SONAVEL_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(-fsanitize=fuzzer-no-link ${SONAVEL_SANITIZERS} -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
