#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rev::platform
{

/** The longest name of one file or folder, in bytes, that the file systems we write to hold. */
inline constexpr std::size_t maxFileNameBytes = 255;

/** The longest prefix of `text` of at most `maxBytes` bytes that ends between two UTF-8 characters:
    a character that does not fit whole is left out whole. The one place where the program shortens a
    text to a byte budget (file names, thread names). */
std::string cutToBytes (std::string_view text, std::size_t maxBytes);

/** A file name made from a text a person gave (a song's name, a preset's name) and an ending of
    ours (" Vocals dry.wav", ".sonavelroom"): the characters file names may not hold
    ("\"#@,;:<>*^|?\\/") are removed from the text and blanks trimmed from both its ends; `fallback`
    stands in when nothing is left. The text is then shortened by bytes (cutToBytes, its trailing
    blanks trimmed again) so that the whole name, and the hidden name of a side file written for it
    (SideFile), fit in maxFileNameBytes. The ending is kept whole; it must leave the text room. */
std::string legalFileName (std::string_view text, std::string_view ending, std::string_view fallback);

} // namespace rev::platform
