#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{

/** A stand-in for sonavel_engine: a shell script in `folder` that notes every call's arguments and
    then runs `body`. The body sees `$out` (the "--out" folder), `$cpu` (1 when "--device cpu"
    was passed) and `$args` (all arguments, with a blank before and after each). */
class FakeEngine
{
public:
    FakeEngine (const juce::File& folder, const juce::String& body);

    const juce::File& program() const { return script; }

    /** The arguments of each call so far, oldest call first (without the program). */
    juce::Array<juce::StringArray> calls() const;

    /** Engine bodies used by several tests. */
    static juce::String succeeding();  // one progress and one device event, meta.json, "done"

private:
    juce::File script;
    juce::File callLog;
};

} // namespace testsupport
