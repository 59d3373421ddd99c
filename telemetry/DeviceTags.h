#pragma once

#include "telemetry/InheritingMutex.h"

#include <juce_core/juce_core.h>

namespace rev::telem
{

/** The compute device that later error reports carry: the name and the adapter that the engine
    reported last (both empty until it reports one). One process-wide record, set up on first use.

    Any thread. The lock is recursive and priority-inheriting, so that a low-priority analysis
    thread holding it cannot hold up a higher-priority reader for long. */
class DeviceTags
{
public:
    struct Names
    {
        juce::String name;
        juce::String adapter;
    };

    DeviceTags() = default;

    DeviceTags (const DeviceTags&) = delete;
    DeviceTags& operator= (const DeviceTags&) = delete;

    /** Both texts, copied under the lock. */
    Names copy() const;

    /** Stores both, trimmed of surrounding white space; an empty `name` changes nothing. */
    void set (const juce::String& name, const juce::String& adapter);

private:
    mutable InheritingMutex mutex;
    Names names;
};

/** The process-wide record. */
DeviceTags& deviceTags();

/** deviceTags().set: makes `name` and `adapter` the compute device of later reports; an empty name
    changes nothing. Never fails. */
void setComputeDevice (const juce::String& name, const juce::String& adapter);

/** The device family of a device name: "CUDA", "Vulkan", "Metal" (names beginning "MTL" or
    "Metal"), "CPU", or empty; case-sensitive prefixes tried in that order. */
juce::String computeDeviceKind (const juce::String& name);

} // namespace rev::telem
