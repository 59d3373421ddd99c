#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace render
{

/** A change a user asks for on the command line: a part's room, or one of its parameters. */
struct PartOverride
{
    int part = 0;
    int row = -1;            // a row of the part parameter table; -1 for the room
    float value = 0;
    juce::String room;       // with row -1: the IR identifier (empty: no room)
};

struct RenderRequest
{
    juce::File results;      // an analysis result folder
    juce::File output;       // the two-channel WAV file to write
    std::vector<PartOverride> overrides;
    bool floatSamples = false; // 32-bit float instead of 24-bit integer samples
};

struct RenderReport
{
    double sampleRate = 0;
    std::int64_t frames = 0;       // written: the track plus its tail
    std::int64_t tailFrames = 0;
    double renderSeconds = 0;      // wall time of the rendering, waiting for rooms included
    double realTimeFactor() const { return renderSeconds > 0 ? static_cast<double> (frames) / sampleRate / renderSeconds : 0; }
};

/** A failure with a plain message for the user. */
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Renders a result folder through new rooms into a WAV file, as the exporter renders its mix: the
    results loaded as a stem source, each present part given its default room (then the overrides),
    a room engine prepared for blocks of 8192 frames at the source's rate, a wait of at most 30 s
    (polling every 5 ms) until every part plays the room of its scene's current room version, then
    the whole track and its tail (at most 20 s) written through a side file that takes the final name
    only when complete. Throws RenderError, and nothing stays under the output's name, also when the
    result folder is missing, is a file, holds neither "meta.json" nor a part's file, holds no
    "source.wav" (the message names that file and where it comes from) or does not load (each
    message names the folder), the machine-wide room pack fails to load (the message carries the pack's own failure text), an
    override names a room the pack does not hold (the message names the closest rooms) or gives a room
    or a parameter value to a part the result lacks (the message names the parts it holds), the output's folder does not
    exist or cannot be written (the message names the folder), or the output is a file the result
    folder is read from ("source.wav", "meta.json", a part's file…, by any path or link). */
RenderReport renderOffline (const RenderRequest& request);

/** Parses "part=id" (a room) or "part.param=value" (a parameter) with the part's key ("vocals") and
    the parameter's id suffix ("decay"). Throws RenderError for anything else. */
PartOverride parseRoomOverride (const std::string& text);
PartOverride parseValueOverride (const std::string& text);

} // namespace render
