# Adds a source folder when it has a CMakeLists.txt, so that folders can appear one at a time.
function(sonavel_add_folder folder)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
        add_subdirectory(${folder})
    endif()
endfunction()

# Warnings every project target builds with.
function(sonavel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# One GoogleTest executable per library folder, labelled with its folder and with fast or slow.
#   sonavel_add_test(NAME test_engine LABEL engine SOURCES ... LIBS ... [SLOW])
function(sonavel_add_test)
    cmake_parse_arguments(T "SLOW" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    # The shared main gives every test process a home and XDG folders of its own (tests/support).
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} sonavel_test_main GTest::gtest GTest::gmock)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    sonavel_warnings(${T_NAME})
    if(T_SLOW)
        set(speed slow)
    else()
        set(speed fast)
    endif()
    gtest_discover_tests(${T_NAME}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        TEST_LIST ${T_NAME}_TESTS
        DISCOVERY_TIMEOUT 60)
    # Both labels go on after discovery, by a file CTest reads after the discovered tests: a list
    # given to gtest_discover_tests' PROPERTIES reaches CTest split (CMake 3.25 keeps only its first
    # item as the label), however its separator is escaped.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${labels_file}
        "if(${T_NAME}_TESTS)\n"
        "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABEL};${speed}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(sonavel_add_subfolders)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# What every library of a folder shares: its sonavel:: alias, includes from the repository root and
# the project's warnings.  Call right after add_library(target STATIC ...).
function(sonavel_library target alias)
    add_library(sonavel::${alias} ALIAS ${target})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    sonavel_warnings(${target})
endfunction()
