#pragma once

#include "rvb/signal/RoomMeasure.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine
{

/** Everything "meta.json" records about a finished analysis. Seconds are steady-clock durations. */
struct RunRecord
{
    int sampleRate = 0;
    int64_t length = 0;                 // frames at the input rate
    std::string mode;
    std::string strength;
    bool rest = false;
    bool mix = false;
    std::vector<std::string> parts;     // part order
    std::map<std::string, rvb::RoomMeasure> rooms;

    double seconds = 0.0;               // the whole run, from program start
    std::string device;
    double read = 0.0;
    double load = 0.0;                  // separator load + de-reverb load
    double separate = 0.0;
    double dereverb = 0.0;
    double measure = 0.0;
    double write = 0.0;
    int64_t separatorWindows = 0;
    double separatorSecondsPerWindow = 0.0;
    int64_t dereverbWindows = 0;
    int64_t silentWindows = 0;
};

/** The text of "meta.json" (version 3), byte for byte. Non-finite numbers are written as 0 so the
    file always stays valid JSON. */
std::string metaJsonText (const RunRecord& record);

/** Writes `text` to "meta.json.part" in `folder` and renames it to "meta.json"; throws
    "can't write meta.json" when any step fails, leaving any earlier "meta.json" untouched. */
void storeMetaJson (const std::string& folder, const std::string& text);

/** Removes the "meta.json" of an earlier run from `folder`, so that a reader that takes "meta.json"
    as the mark of a complete folder never finds it beside part files of a run that failed. Call it
    before the first part file is written. Throws "can't write meta.json" when it can't be removed. */
void removeMetaJson (const std::string& folder);

/** The "done" event line: the part names and the run seconds. */
std::string doneEventLine (const std::vector<std::string>& parts, double seconds);

} // namespace engine
