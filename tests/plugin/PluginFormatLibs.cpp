// The LV2 support libraries (lilv and its companions) that the framework's LV2 hosting runs on.
#undef JUCE_PLUGINHOST_LV2
#define JUCE_PLUGINHOST_LV2 1
#include <juce_audio_processors/juce_audio_processors_lv2_libs.cpp>
