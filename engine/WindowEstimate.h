#pragma once

#include "rvb/Join.h"

#include <cstdint>

namespace engine
{

/** The nominal window, hop and longest fade of the two networks, in frames at 44100 Hz. Run plans
    always use the window and hop, whatever window the models carry, so that no model is needed to
    plan a run. */
struct NominalWindow
{
    int64_t window;
    int64_t hop;
    int64_t fade;
};

inline constexpr NominalWindow separatorWindow { 588800, 441728, 58880 };
inline constexpr NominalWindow dereverbWindow { 261120, 195968, 26112 };

/** Windows a network runs over `frames` frames: with the nominal join when `overlap` <= 0, else on the
    overlap grid with hop window / overlap. The overlap must be at most the window. */
int64_t estimateWindowCount (int64_t frames, NominalWindow nominal, int overlap);

/** The join of a network whose model has windows of `windowFrames` frames (at least 2): a fade of
    half the window, at most the nominal fade, and a hop of the rest of the window, at most the
    nominal hop. So a model with the nominal window steps by the nominal hop, which the plan's
    estimates assume, rather than by the window less the fade. */
rvb::Join defaultJoin (int windowFrames, NominalWindow nominal);

} // namespace engine
