#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{

/** A stand-in for sonavel_engine: a shell script in `folder` that notes every call's arguments and
    then runs `body`. The body sees `$out` (the "--out" folder, or a scratch folder inside `folder`
    for a call without one, such as the speed probe, so that no body writes outside the test's
    folders), `$cpu` (1 when "--device cpu" was passed) and `$args` (all arguments, with a blank
    before and after each). A run and everything its body starts are one process group that ends as
    a whole with the run's process, also when only that process is killed, as the application kills
    an engine. */
class FakeEngine
{
public:
    FakeEngine (const juce::File& folder, const juce::String& body);

    const juce::File& program() const { return script; }

    /** The arguments of each call so far, oldest call first (without the program). */
    juce::Array<juce::StringArray> calls() const;

    /** Engine bodies used by several tests. */
    static juce::String succeeding();  // one progress and one device event, meta.json, "done"

    /** An analysis that gives, for the "source.wav" in `$out`, every part's dry file as the input
        and its room file as silence, and a "meta.json" of a mix at strength high; `delaySeconds`
        first when above 0. Without a "source.wav" it fails at once. */
    static juce::String identity (int delaySeconds = 0);

private:
    juce::File script;
    juce::File callLog;
};

} // namespace testsupport
