#pragma once

#include "telemetry/JsonValue.h"

#include <juce_core/juce_core.h>

namespace rev::telem
{

/** The telemetry's value tree of a framework JSON value: members in their order, numbers as the
    framework writes them, a void or undefined value (what the framework's parser gives for bad
    input) as null. Any thread. */
json::Value jsonFromVar (const juce::var& value);

/** `value` written out compactly and read back with the framework's JSON parser, so that it holds
    what that parser makes of it. */
json::Value roundTripThroughFramework (const json::Value& value);

} // namespace rev::telem
