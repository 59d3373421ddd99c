#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace rev
{

/** Hands a URL or a file or folder path to the desktop's default application (the browser for a web
    page, the file manager for a folder) by starting "xdg-open" from $PATH as a child process with
    the target as its one argument; no shell is involved, and its output and error output are
    dropped (read and discarded, or sent to "/dev/null"). Returns at once: a background thread
    collects the child whenever it ends. Returns false when xdg-open is not found or cannot start.
    When it started but ends in failure (no application for the target, say), `whenFailed` is called
    on that background thread, when set. Any thread. */
bool openWithDesktop (const juce::String& target, std::function<void()> whenFailed = {});

} // namespace rev
