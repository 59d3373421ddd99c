#pragma once

#include <string>

namespace rev::platform
{

/** The name the operating system can hold for `name`: Linux keeps at most 15 bytes. A name that fits
    is kept; otherwise a leading "Sonavel " becomes "Sv " (so that "Sonavel update check" stays
    readable as "Sv update check"), and what is still too long is cut at a character boundary. */
std::string shortThreadName (const std::string& name);

/** Names the calling thread for debuggers and process lists, shortened as above. Failures are
    ignored: a thread without its name still works. Any thread. */
void setCurrentThreadName (const std::string& name);

} // namespace rev::platform
