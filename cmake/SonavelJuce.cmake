# JUCE's modules, compiled once into one static library that the application, its tests and the
# tools link. Debian's JUCE carries no codec sources, so the system libraries are linked instead.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
pkg_check_modules(SONAVEL_JUCE_SYSTEM REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib libcurl alsa freetype2 fontconfig)

# juce_core is compiled from a copy in the build tree with juce_core-utf8.patch applied: the
# framework's conversions of bytes that are not UTF-8 (file names from a listing, the command line,
# a dropped path) into juce::String write past the memory they allocate. The patch makes every such
# conversion turn those bytes into U+FFFD. A patch that no longer applies stops the configure step;
# the copy is made again whenever the patch or the framework's file changes.
find_program(SONAVEL_PATCH_PROGRAM patch REQUIRED)
function(sonavel_patch_juce_core)
    set(patch_file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/juce_core-utf8.patch)
    set(original ${JUCE_MODULES_DIR}/juce_core)
    set(copy_parent ${CMAKE_BINARY_DIR}/juce-patched)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${patch_file} ${original}/text/juce_String.cpp)
    file(SHA256 ${patch_file} patch_hash)
    file(SHA256 ${original}/text/juce_String.cpp original_hash)
    set(stamp "${patch_hash} ${original_hash}")
    if(EXISTS ${copy_parent}/stamp)
        file(READ ${copy_parent}/stamp applied)
    endif()
    if(NOT applied STREQUAL stamp)
        file(REMOVE_RECURSE ${copy_parent})
        file(COPY ${original} DESTINATION ${copy_parent})
        execute_process(
            COMMAND ${SONAVEL_PATCH_PROGRAM} --forward --batch --fuzz=0 --no-backup-if-mismatch -p1
                -d ${copy_parent}/juce_core -i ${patch_file}
            RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(failed)
            message(FATAL_ERROR "${patch_file} does not apply to ${original}:\n${output}")
        endif()
        file(WRITE ${copy_parent}/stamp ${stamp})
    endif()
    get_target_property(sources juce_core INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${original}/" "${copy_parent}/juce_core/")
    set_target_properties(juce_core PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()
sonavel_patch_juce_core()

add_library(sonavel_juce STATIC)
add_library(sonavel::juce ALIAS sonavel_juce)
target_link_libraries(sonavel_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::SONAVEL_JUCE_SYSTEM
        Threads::Threads
        sonavel::fftw
        ${CMAKE_DL_LIBS})
# juce::dsp::FFT runs on FFTW: its own engine takes about five times as long for the 1024-point
# transforms of the convolver. FFTW's planner is made thread-safe once in rvb/signal/RealFft.cpp, for
# the program's FFTW or a plug-in module's private one, which JUCE's plans (under JUCE's own lock) and
# rvb's (under rvb's) then share.
target_compile_definitions(sonavel_juce PRIVATE JUCE_DSP_USE_STATIC_FFTW=1)
# The framework raises the process's open-file limit as it loads (8192:8192, the hard limit lowered
# for good), which a plug-in must not do to its host's process: the initialiser is left empty here and
# the standalone raises the limit itself (standalone/Main.cpp).
target_compile_definitions(sonavel_juce PRIVATE JUCE_PREFERRED_MAX_FILE_HANDLES=0)
target_compile_definitions(sonavel_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_ARA=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STANDALONE_APPLICATION=1)
# The modules' include paths and availability flags are INTERFACE properties of juce::juce_*; hand
# them on to whoever links this library.
target_include_directories(sonavel_juce INTERFACE
    $<TARGET_PROPERTY:sonavel_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(sonavel_juce INTERFACE
    $<TARGET_PROPERTY:sonavel_juce,COMPILE_DEFINITIONS>)
set_target_properties(sonavel_juce PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
