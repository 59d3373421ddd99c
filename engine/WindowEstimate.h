#pragma once

#include <cstdint>
#include <string>

namespace engine
{

/** The nominal window and hop of the two networks, in frames at 44100 Hz. Run plans always use these,
    whatever window the models carry, so that no model is needed to plan a run. */
struct NominalWindow
{
    int64_t window;
    int64_t hop;
};

inline constexpr NominalWindow separatorWindow { 588800, 441728 };
inline constexpr NominalWindow dereverbWindow { 261120, 195968 };

/** Windows a network runs over `frames` frames: with the nominal join when `overlap` <= 0, else on the
    overlap grid with hop window / overlap. The overlap must be at most the window (see checkOverlap). */
int64_t estimateWindowCount (int64_t frames, NominalWindow nominal, int overlap);

/** Refuses an overlap count larger than the network's window, which would leave no hop between
    windows. `option` names the command-line option in the message. */
void checkOverlap (int overlap, NominalWindow nominal, const std::string& option);

} // namespace engine
