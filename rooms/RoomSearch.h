#pragma once

#include "rooms/IrInfo.h"

#include <vector>

namespace rev
{

/** The room browser's orders. */
enum class RoomOrder
{
    relevance = 0,    // best-matching first; equal matches in catalogue order
    similarity = 6,   // most alike the reference room first
};

/** The entries of the imported impulse responses, in the order of the library's imported list;
    identifiers for which no entry can be made (the file is gone, is a folder, or is no audio with
    samples at a positive rate) are left out. The entries belong to the library. Message thread; may
    decode and analyse a file the first time it is listed. */
std::vector<const IrInfo*> roomCandidates();

/** Sorts the result indices in `order` (stably) for the room browser. For results x and y:
    - with query words (`wordCount` > 0) and different relevances: in the similarity order the
      smaller distance goes first (the catalogue position when `distances` is empty), in the
      relevance order the smaller (better) relevance;
    - otherwise the smaller distance in the similarity order with distances, else the smaller
      catalogue position.
    A relevance or distance that is not a number goes after every number (and two of them count as
    equal), so the order stays defined. `positions` and `relevance` hold a value for every index in
    `order`, `distances` too unless it is empty; throws std::invalid_argument otherwise. */
void sortRoomResults (std::vector<int>& order, const std::vector<int>& positions, const std::vector<float>& relevance,
                      int wordCount, RoomOrder mode, const std::vector<double>& distances);

} // namespace rev
