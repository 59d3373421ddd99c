#pragma once

#include "ara/SonavelAudioSource.h"
#include "roomengine/RoomEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace testsupport
{

/** Gives every part of `scene` a made-up room of `roomSeconds` (none with `withRooms` false) and
    waits until every engine of `engines` holds the scene's rooms; false after 20 s. */
bool loadFakeRooms (rev::SourceScene& scene, const std::vector<rev::RoomEngine*>& engines, double roomSeconds,
                    bool withRooms = true);

/** What `engine` plays from host frame `from` to `to` of a region that plays the whole of
    `source`'s published stem source and mask from host frame 0 at the source's rate: the clip until
    the region ends at `regionFrames`, then its rooms ringing out. The engine renders a first piece
    of `firstPiece` frames (`blockSize` when 0), then blocks of `blockSize`. */
juce::AudioBuffer<float> regionReference (rev::RoomEngine& engine, const rev::SonavelAudioSource& source,
                                          int regionFrames, int from, int to, int blockSize, int firstPiece = 0);

/** The largest difference between channels 0 and 1 of `a` and `b` over `count` frames from `fromA`
    and `fromB`. */
float largestDifference (const juce::AudioBuffer<float>& a, int fromA, const juce::AudioBuffer<float>& b, int fromB,
                         int count);

} // namespace testsupport
