# JUCE's modules, compiled once into one static library that the application, its tests and the
# tools link. Debian's JUCE carries no codec sources, so the system libraries are linked instead.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
pkg_check_modules(SONAVEL_JUCE_SYSTEM REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib libcurl alsa freetype2 fontconfig)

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
