#pragma once

// What the targets of the application's readers share: a home folder of their own for the whole
// run, a message thread, and files written from the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport
{

/** Points HOME and the XDG folders at a fresh temporary folder on the first call (the same one
    for the rest of the process, removed at exit) and makes the calling thread the message thread;
    returns that folder. Call it from the fuzzer's thread before anything reads a folder. */
const std::string& isolatedHome();

/** `name` inside the isolated home, made empty (what was there is deleted). */
std::string freshFolder (const std::string& name);

/** Writes the bytes to `path`, replacing what was there; false when it can't. */
bool writeFile (const std::string& path, const void* data, std::size_t size);
bool writeFile (const std::string& path, const std::string& text);

/** The bytes as text with every `placeholder` replaced by `value`: how a seed names a folder or a
    key that only the running target knows, such as its fixture folder. */
std::string replaced (const uint8_t* data, std::size_t size, const std::string& placeholder, const std::string& value);

/** Delivers every message posted to the message thread so far (and those they post), so that a
    target's work done through messages happens within the input that caused it. */
void deliverMessages();

/** Stops the shared services' threads when the process ends, before the framework's statics go. */
void releaseServicesAtExit();

} // namespace fuzzsupport
