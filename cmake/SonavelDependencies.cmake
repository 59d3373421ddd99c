# Third-party libraries of the engine side: ggml (from third_party/, see scripts/fetch-ggml), FFTW and
# OpenBLAS. The application's JUCE library is set up in SonavelJuce.cmake.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)

# FFTW as the code links it (sonavel::fftw): single and double precision, and the single-precision
# threads library whose planner lock rvb/signal/RealFft.cpp sets for the whole of FFTW. A program links
# the shared libraries. A plug-in module (a target whose SONAVEL_PRIVATE_FFTW property is set) links
# the static ones instead, which its --exclude-libs keeps private to it: the planner hooks then point
# into the module's own copy and leave with it, and nothing a host does with its own FFTW (plans on
# other threads, cleans up, sets hooks) can reach the plans of the module.
find_library(SONAVEL_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
find_library(SONAVEL_FFTW3F_THREADS_STATIC NAMES libfftw3f_threads.a REQUIRED)
find_library(SONAVEL_FFTW3_STATIC NAMES libfftw3.a REQUIRED)
add_library(sonavel_fftw INTERFACE)
add_library(sonavel::fftw ALIAS sonavel_fftw)
set(sonavel_private_fftw "$<BOOL:$<TARGET_PROPERTY:SONAVEL_PRIVATE_FFTW>>")
target_include_directories(sonavel_fftw INTERFACE ${FFTW3F_INCLUDE_DIRS} ${FFTW3_INCLUDE_DIRS})
target_link_libraries(sonavel_fftw INTERFACE
    "$<IF:${sonavel_private_fftw},${SONAVEL_FFTW3F_THREADS_STATIC},fftw3f_threads>"
    "$<IF:${sonavel_private_fftw},${SONAVEL_FFTW3F_STATIC},PkgConfig::FFTW3F>"
    "$<IF:${sonavel_private_fftw},${SONAVEL_FFTW3_STATIC},PkgConfig::FFTW3>"
    Threads::Threads)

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
