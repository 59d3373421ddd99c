// The framework's VST3 and LV2 hosting for the test host. The project's JUCE library is built
// without plug-in hosting, which no part of Sonavel needs; this file compiles just the two format
// implementations on top of it, in a file of their own as the framework's module sources expect.
#undef JUCE_PLUGINHOST_VST3
#define JUCE_PLUGINHOST_VST3 1
#undef JUCE_PLUGINHOST_LV2
#define JUCE_PLUGINHOST_LV2 1

#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <dlfcn.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#undef KeyPress

namespace juce
{
template <typename Callback>
void callOnMessageThread (Callback&& callback)
{
    if (MessageManager::getInstance()->existsAndIsLockedByCurrentThread())
    {
        callback();
        return;
    }
    WaitableEvent completionEvent;
    MessageManager::callAsync ([&callback, &completionEvent]
    {
        callback();
        completionEvent.signal();
    });
    completionEvent.wait();
}
} // namespace juce

#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include <juce_audio_processors/format_types/juce_VST3PluginFormat.cpp>
#include <juce_audio_processors/format_types/juce_LV2PluginFormat.cpp>

#include "tests/plugin/PluginFormats.h"

namespace plugintest
{

std::unique_ptr<juce::AudioPluginFormat> makeVst3Format()
{
    return std::make_unique<juce::VST3PluginFormat>();
}

std::unique_ptr<juce::AudioPluginFormat> makeLv2Format()
{
    return std::make_unique<juce::LV2PluginFormat>();
}

Vst3Maker vst3Maker (const std::string& bundlePath)
{
    const auto library = bundlePath + "/Contents/x86_64-linux/" + juce::File (bundlePath).getFileNameWithoutExtension().toStdString() + ".so";
    void* module = ::dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return {};
    using Entry = bool (*) (void*);
    using Exit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto* entry = reinterpret_cast<Entry> (::dlsym (module, "ModuleEntry"));
    auto* exit = reinterpret_cast<Exit> (::dlsym (module, "ModuleExit"));
    auto* getFactory = reinterpret_cast<GetFactory> (::dlsym (module, "GetPluginFactory"));
    Vst3Maker maker;
    if (entry != nullptr && exit != nullptr && getFactory != nullptr && entry (module))
    {
        if (auto* factory = getFactory())
        {
            Steinberg::PFactoryInfo info;
            if (factory->getFactoryInfo (&info) == Steinberg::kResultOk)
                maker = { info.vendor, info.url, info.email };
            factory->release();
        }
        exit();
    }
    ::dlclose (module);
    return maker;
}

} // namespace plugintest
