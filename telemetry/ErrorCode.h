#pragma once

#include <juce_core/juce_core.h>

namespace rev
{

/** User-visible failures are plain sentences ending in " (error N)", N in 1-999. The code travels in
    the text itself, so that whoever shows or reports a message can read it back.

    Engine runs use 101 (engine missing), 102 (failed to start), 103 (the engine reported an error),
    104 (it stopped unexpectedly), 110 (it stopped responding), 111 (it printed a line too long to
    read) and 112 (the run's own thread failed, out of memory for one). */

/** `message`, " (error ", the code in decimal (a negative code keeps its "-") and ")". */
juce::String withErrorCode (const juce::String& message, int code);

/** The code in a message: the first number of 1-999 that follows one of the first eight "error"s
    (any case), after optional blanks (U+0020 only), "#" and ":", read as up to four decimal digits;
    0 when none.
    Reads back every code that withErrorCode wrote in 1-999. */
int errorCodeOf (const juce::String& message);

} // namespace rev
