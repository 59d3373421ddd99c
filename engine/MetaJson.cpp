/*
 * Formats a finished run as the text of "meta.json", stores or removes that file, and builds the
 * closing event line. Text and storage are separate steps, so a caller builds the text from a
 * complete RunRecord first and then hands it to storeMetaJson. Storing and removing share one path
 * and one failure message.
 */
#include "engine/MetaJson.h"

#include "engine/EventStream.h"
#include "platform/OwnFile.h"
#include "rvb/model/JoinPath.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace engine
{
namespace
{
    // Builds one entry under "stems", starting with its own line break. The separating comma
    // between entries is left to metaJsonText, since an entry doesn't know its place.
    std::string partEntry (const std::string& name, const rvb::RoomMeasure& room)
    {
        std::string text = "\n  \"" + name + "\": {\"t60\": " + fixedNumber (room.t60, 3)
                         + ", \"roomDb\": " + fixedNumber (room.roomDb, 2) + ", \"spectrum\": [";
        for (size_t band = 0; band < room.spectrum.size(); ++band)
            text += (band > 0 ? ", " : "") + fixedNumber (room.spectrum[band], 2);
        return text + "]}";
    }

    // The two derived values are guarded against division by zero and become 0 then. For example,
    // 441000 frames at 44100 give 10.00 audio seconds, and 6 s of de-reverb over 40 windows give
    // 0.1500 s per window.
    std::string timingObject (const RunRecord& r)
    {
        const double audioSeconds = r.sampleRate > 0 ? (double) r.length / (double) r.sampleRate : 0.0;
        const double derPerWindow = r.dereverbWindows > 0 ? r.dereverb / (double) r.dereverbWindows : 0.0;
        return "{\"seconds\": " + fixedNumber (r.seconds, 2)
             + ", \"device\": \"" + jsonEscape (r.device) + "\""
             + ", \"read\": " + fixedNumber (r.read, 2)
             + ", \"load\": " + fixedNumber (r.load, 2)
             + ", \"separate\": " + fixedNumber (r.separate, 2)
             + ", \"dereverb\": " + fixedNumber (r.dereverb, 2)
             + ", \"measure\": " + fixedNumber (r.measure, 2)
             + ", \"write\": " + fixedNumber (r.write, 2)
             + ", \"audioSeconds\": " + fixedNumber (audioSeconds, 2)
             + ", \"parts\": " + std::to_string (r.parts.size())
             + ", \"separatorWindows\": " + std::to_string (r.separatorWindows)
             + ", \"separatorSecondsPerWindow\": " + fixedNumber (r.separatorSecondsPerWindow, 4)
             + ", \"dereverbWindows\": " + std::to_string (r.dereverbWindows)
             + ", \"silentWindows\": " + std::to_string (r.silentWindows)
             + ", \"dereverbSecondsPerWindow\": " + fixedNumber (derPerWindow, 4) + "}";
    }

    std::string metaJsonPath (const std::string& folder) { return rvb::joinPath (folder, "meta.json"); }

    [[noreturn]] void failToWriteMetaJson() { throw std::runtime_error ("can't write meta.json"); }
} // namespace

std::string metaJsonText (const RunRecord& r)
{
    std::string text = "{\n \"version\": 3,\n \"engine\": \"native\",\n \"sampleRate\": " + std::to_string (r.sampleRate)
                     + ",\n \"length\": " + std::to_string (r.length)
                     + ",\n \"mode\": \"" + r.mode
                     + "\",\n \"strength\": \"" + r.strength
                     + "\",\n \"rest\": " + (r.rest ? "true" : "false")
                     + ",\n \"stages\": " + (r.mix ? "2" : "1")
                     + ",\n \"stems\": {";
    // Follows the order of r.parts, not the sorted order of the rooms map, so the file lists the
    // parts as the run produced them.
    for (size_t i = 0; i < r.parts.size(); ++i)
    {
        // A part without a measurement still gets an entry, filled from a default RoomMeasure, so
        // "stems" covers each name in r.parts.
        const auto found = r.rooms.find (r.parts[i]);
        text += (i > 0 ? "," : "") + partEntry (r.parts[i], found != r.rooms.end() ? found->second : rvb::RoomMeasure {});
    }
    text += "\n },\n \"timing\": " + timingObject (r) + ",\n \"seconds\": " + fixedNumber (r.seconds, 2) + "\n}\n";
    return text;
}

void storeMetaJson (const std::string& folder, const std::string& text)
{
    // A side file and one rename: never through a link, and the name holds the old file or the new.
    if (! rev::platform::OwnFile::replace (metaJsonPath (folder), text))
        failToWriteMetaJson();
}

void removeMetaJson (const std::string& folder)
{
    // A file that doesn't exist is no error for this form of remove, so a fresh folder passes.
    // Only a real failure to remove sets the code.
    std::error_code failed;
    std::filesystem::remove (metaJsonPath (folder), failed);
    if (failed)
        failToWriteMetaJson();
}

// Parts {"a", "b"} and 12.5 seconds give "stems": ["a", "b"], "seconds": 12.50; with no parts the
// list is [].
std::string doneEventLine (const std::vector<std::string>& parts, double seconds)
{
    std::string line = "{\"event\": \"done\", \"stems\": [";
    for (size_t i = 0; i < parts.size(); ++i)
        line += (i > 0 ? ", \"" : "\"") + parts[i] + "\"";
    return line + "], \"seconds\": " + fixedNumber (seconds, 2) + "}";
}

} // namespace engine
