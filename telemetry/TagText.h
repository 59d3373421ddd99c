#pragma once

#include <string>
#include <string_view>

/** Cleaning of the short texts that events carry as tags. Pure functions; any thread. */
namespace rev::telem
{

/** A tag value safe to send: bytes 0x00-0x20 and 0x7F become blanks, blanks are trimmed at both
    ends, user names are scrubbed (scrubUserPathBytes), a path becomes its bundleOrFileName, and more
    than 200 bytes are cut at the start of the character holding byte 200. */
std::string sanitizeTagValue (std::string_view bytes);

/** The last path component (split at '/' and '\\', empty ones dropped) that ends with a bundle suffix
    (".app", ".component", ".vst3", ".vst", ".aaxplugin", ".clap", ".bundle", ".framework", ".plugin",
    ".appex", ".xpc", ".kext", ".dext", ".driver"; any letter case; the component strictly longer than
    the suffix), else the last component; empty for a path of separators only. */
std::string bundleOrFileName (std::string_view path);

/** The source commit as events carry it: the first 12 of 7 to 40 lower-case hexadecimal digits, with
    a trailing "-dirty" kept; anything else gives "unknown". */
std::string normalizeCommit (std::string_view commit);

} // namespace rev::telem
