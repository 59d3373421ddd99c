#pragma once

#include "engine/PartList.h"
#include "engine/TimingModel.h"
#include "rvb/SoundUnit.h"
#include "rvb/signal/Stereo.h"

#include <map>
#include <string>
#include <vector>

namespace engine
{

/** Quiet windows (every sample of both channels below 1e-4) of the overlap grid with `window`
    frames and `overlap` windows per window length, edges mirrored as the network pads them.
    `overlap` must be between 1 and `window`. */
int64_t silentWindows (const rvb::Stereo& part, int window, int overlap);

/** The part's runs of sound, ascending. A run ends only at a gap of 1024 or more quiet frames after
    a clear sound (1e-3) in its last 441 frames; a run that fades out stays open across the gap. */
std::vector<rvb::SoundSpan> findSoundRuns (const rvb::Stereo& part);

/** Packs runs greedily into units of at most `maxUnitFrames`; a run of `longRunFrames` or more is a
    unit of its own, and a pending unit shorter than `minUnitFrames` is dropped. */
std::vector<rvb::SoundUnit> packSoundUnits (const std::vector<rvb::SoundSpan>& runs, int maxUnitFrames,
                                            int64_t longRunFrames, int64_t minUnitFrames);

/** De-reverb windows a unit of `frames` frames needs under the nominal join. */
int64_t unitWindowCount (int64_t frames);

/** Largest magnitude over both channels; 0 for an empty part. */
float peakOf (const rvb::Stereo& part);

/** Finds each listed part's sound units (join mode, `derOverlap` <= 0) or counts its quiet windows
    (overlap mode), and books the silent and total windows in `timing`. A listed part missing from
    `parts` gets an empty entry. Returns one unit list per listed part. */
std::vector<std::vector<rvb::SoundUnit>> detectSilence (const PartList& list,
                                                        std::map<std::string, rvb::Stereo>& parts,
                                                        int derOverlap, TimingModel& timing);

} // namespace engine
