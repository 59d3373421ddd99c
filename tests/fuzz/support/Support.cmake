# What the targets of the application's readers share: a home folder of their own, a message thread,
# files written from the fuzzer's bytes, and the test suite's WAV and result-folder writers for the
# seed makers.
# Included before the target folders, which link it; needs the application's libraries.

add_library(sonavel_fuzz_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/FuzzHome.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/MessagePump.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/ResultFolder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/ScopedEnvironment.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/WavWriter.cpp
)
target_include_directories(sonavel_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sonavel_fuzz_support PUBLIC sonavel::session)
sonavel_warnings(sonavel_fuzz_support)
