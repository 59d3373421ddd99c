#include "telemetry/DeviceTags.h"

namespace rev::telem
{
namespace
{
    class Locked
    {
    public:
        explicit Locked (pthread_mutex_t& m) : mutex (m) { pthread_mutex_lock (&mutex); }
        ~Locked() { pthread_mutex_unlock (&mutex); }

    private:
        pthread_mutex_t& mutex;
    };
} // namespace

DeviceTags::DeviceTags()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init (&mutex, &attributes) != 0)
    {
        // Priority inheritance is optional; recursion is not.
        pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_NONE);
        pthread_mutex_init (&mutex, &attributes);
    }
    pthread_mutexattr_destroy (&attributes);
}

DeviceTags::~DeviceTags()
{
    pthread_mutex_destroy (&mutex);
}

DeviceTags::Names DeviceTags::copy() const
{
    Locked locked (mutex);
    return names;
}

void DeviceTags::set (const juce::String& name, const juce::String& adapter)
{
    if (name.isEmpty())
        return;
    Locked locked (mutex);
    names.name = name.trim();
    names.adapter = adapter.trim();
}

DeviceTags& deviceTags()
{
    static DeviceTags tags;
    return tags;
}

void setComputeDevice (const juce::String& name, const juce::String& adapter)
{
    deviceTags().set (name, adapter);
}

juce::String computeDeviceKind (const juce::String& name)
{
    if (name.startsWith ("CUDA"))
        return "CUDA";
    if (name.startsWith ("Vulkan"))
        return "Vulkan";
    if (name.startsWith ("MTL") || name.startsWith ("Metal"))
        return "Metal";
    if (name.startsWith ("CPU"))
        return "CPU";
    return {};
}

} // namespace rev::telem
