#pragma once

#include <array>

namespace rev
{

/** One of the six parts a song is split into: its key (parameter ids, file names, saved states)
    and the name the user sees. */
struct StemKey
{
    const char* key;
    const char* displayName;
};

inline constexpr int kStemCount = 6;

/** The parts in their fixed order 0 to 5; a part mask's bit i is part i. */
inline constexpr std::array<StemKey, kStemCount> kStemKeys { {
    { "vocals", "Vocals" },
    { "drums", "Drums" },
    { "bass", "Bass" },
    { "guitar", "Guitar" },
    { "piano", "Piano" },
    { "other", "Other" },
} };

} // namespace rev
