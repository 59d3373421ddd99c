#pragma once

// What the session targets share: a result folder packed into one input, loading one with the
// decay tracker's measuring made quick, and the checks every loaded source must pass.
#include "session/StemSource.h"
#include "tests/fuzz/Seeds.h"

#include <memory>
#include <string>

namespace sessionfuzz
{

/** The files of a result folder an input can hold: "meta.json", "source.wav", "rest.wav" and the
    part files ("dry_vocals.wav", "room_vocals.wav", ...), by index. */
const std::vector<std::string>& resultFileNames();

/** Writes the files an input packs into the empty folder `folder`: records of one byte naming the
    file (its index in resultFileNames, modulo their count), two bytes of length (least significant
    first) and that many bytes (fewer when the input ends). A later record of the same file
    replaces the earlier one. */
void unpackResultFolder (const uint8_t* data, std::size_t size, const std::string& folder);

/** The files of `folder` that resultFileNames lists, packed as unpackResultFolder reads them. */
fuzzseeds::Bytes packResultFolder (const std::string& folder);

/** Makes the decay tracker's measuring quick and cheap (a short constant track per part) and has
    the shared services stopped at exit; once per process, before the first load. */
void useQuickDecayTracks();

/** StemSource::loadResults of `folder`, then waits until the decay tracker has done the source (read
    or written its tracks). Traps when a loaded source breaks what a source promises: a positive
    rate, both readers of each present part, at least one part, and decay tracks read from the
    cache that fit the part (finite, non-negative start, positive hop, no more values than blocks). */
std::shared_ptr<rev::StemSource> loadAndCheck (const std::string& folder);

} // namespace sessionfuzz
