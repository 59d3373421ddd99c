/*
 * Keeps the last reported compute device behind one lock and sorts device names into families.
 */
#include "telemetry/DeviceTags.h"

#include <mutex>

namespace rev::telem
{
DeviceTags::Names DeviceTags::copy() const
{
    const std::lock_guard<InheritingMutex> held (mutex);
    return names;
}

void DeviceTags::set (const juce::String& name, const juce::String& adapter)
{
    if (name.isEmpty())
        return;
    // Both texts change under one lock, so copy() never pairs one device's name with another's
    // adapter.
    const std::lock_guard<InheritingMutex> held (mutex);
    names.name = name.trim();
    names.adapter = adapter.trim();
}

DeviceTags& deviceTags()
{
    // The language makes this static once, even when several threads arrive first together.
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
