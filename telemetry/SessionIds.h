#pragma once

#include <string>
#include <string_view>

/** The identifiers of telemetry: the session id that names a session's marker and log tail, and the
    install id that names this user's installation in every event. */
namespace rev::telem
{

/** A new session id: the low 24 bits of the wall-clock ms in decimal, "-", and the first 8 of the
    lower-case hexadecimal digits (no leading zeros) of a 64-bit value from a process-wide generator
    seeded randomly on first use. Any thread. */
std::string newSessionId();

/** A random version-4 UUID as 32 lower-case hexadecimal digits without dashes: install ids and event
    ids. Any thread. */
std::string newVersion4Id();

/** Whether a session id given by an instance may be used: not empty, at most 32 characters, all of
    them from "0123456789abcdef-". */
bool isUsableSessionId (std::string_view id);

/** The install id kept in "install-id" in `folder`: its text trimmed of surrounding white space when
    that has exactly 32 characters; otherwise a new version-4 UUID as 32 lower-case hexadecimal digits,
    written there (creating the folder; failures ignored) and returned. Serialised by a process-wide
    mutex. */
std::string loadInstallId (const std::string& folder);

} // namespace rev::telem
