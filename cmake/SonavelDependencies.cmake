# Third-party libraries of the engine side: ggml (from third_party/, see scripts/fetch-ggml), FFTW and
# OpenBLAS. The application's JUCE library is set up in SonavelJuce.cmake.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)

set(SONAVEL_GGML_DIR ${PROJECT_SOURCE_DIR}/third_party/ggml)
if(NOT EXISTS ${SONAVEL_GGML_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "ggml source missing in ${SONAVEL_GGML_DIR}: run scripts/setup first")
endif()
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(GGML_STATIC OFF CACHE BOOL "" FORCE)
# The network runs fastest on ggml's CPU back end alone, built for the machine that builds it (the
# setup builds from source on the user's machine) with its own tiled matrix kernels: OpenBLAS through
# ggml's BLAS back end splits every graph between two back ends whose thread pools wait on each other.
# SONAVEL_GGML_BLAS=ON brings the BLAS back end back, for comparing the two with bench/net.
option(SONAVEL_GGML_BLAS "Build ggml's BLAS (OpenBLAS) back end beside its CPU back end" OFF)
set(GGML_BLAS ${SONAVEL_GGML_BLAS} CACHE BOOL "" FORCE)
set(GGML_BLAS_VENDOR OpenBLAS CACHE STRING "" FORCE)
include(SonavelArch)
set(GGML_LLAMAFILE ON CACHE BOOL "" FORCE)
set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GGML_METAL OFF CACHE BOOL "" FORCE)
set(GGML_CUDA OFF CACHE BOOL "" FORCE)
set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
add_subdirectory(${SONAVEL_GGML_DIR} ${CMAKE_BINARY_DIR}/third_party/ggml EXCLUDE_FROM_ALL)
# ggml's own sources are not ours to warn about.
foreach(t ggml ggml-base ggml-cpu ggml-blas)
    if(TARGET ${t})
        set_target_properties(${t} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    endif()
endforeach()

if(SONAVEL_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(SONAVEL_BUILD_BENCH)
    find_package(benchmark QUIET)
endif()
