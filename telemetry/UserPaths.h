#pragma once

#include <string>
#include <string_view>

/** Keeps user names out of every text that leaves the machine: the name after "/Users/", "\Users\",
    "\\Users\\" (letters in any case) or "/home/" becomes "USER". Pure functions; any thread. */
namespace rev::telem
{

/** `text` unchanged when it holds neither "users" in any letter case nor "/home/"; otherwise
    scrubUserPathBytes of it. */
std::string scrubUserPaths (std::string_view text);

/** Scans from the left for the user-folder prefixes (tried in the order "/users/", "\\\\users\\\\",
    "\\users\\", "/home/", letters compared in lower case) and writes "USER" in place of the name
    after each: the bytes up to the first isPathNameEnd byte, at most 64 of them. Empty names and
    "USER", "Shared", "Public", "Default" and "All Users" stay. */
std::string scrubUserPathBytes (std::string_view bytes);

/** Whether `byte` ends a user-name component: NUL, tab, line feed, carriage return, '"', '\'', ')',
    ',', '/', ';', '<', '>', '\\' or '|'. */
bool isPathNameEnd (char byte);

} // namespace rev::telem
