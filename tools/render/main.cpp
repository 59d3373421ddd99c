// sonavel_render: plays an analysis result folder through new rooms and writes the result as a WAV
// file, as the exporter writes its mix.
//   sonavel_render <result folder> <output.wav> [--room part=room]... [--set part.parameter=value]... [--float]
#include "roomengine/IrRenderThread.h"
#include "scene/PartParam.h"
#include "scene/StemKey.h"
#include "session/SharedServices.h"
#include "tools/render/OfflineRender.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
/** The usage text, with the parts and the parameter ids from the tables the overrides are read by. */
std::string usage()
{
    std::string parts, ids;
    for (const auto& part : rev::kStemKeys)
        parts += (parts.empty() ? "" : ", ") + std::string (part.key);
    for (const auto& row : rev::kPartParams)
        ids += (ids.empty() ? "" : ", ") + std::string (row.idSuffix);
    return "usage: sonavel_render <result folder> <output.wav> [--room part=room]... [--set part.parameter=value]... [--float]\n"
           "  Renders the whole track and its rooms' tail with each part's default room.\n"
           "  --room vocals=Plates/Vocal Plate   another room for a part (an empty room: none); the demo pack's\n"
           "                                     rooms are listed by sonavel_roompackmaker --print-recipe\n"
           "  --set drums.decay=150              a part parameter by its id, in the unit its control shows\n"
           "  --float                            32-bit float samples instead of 24-bit\n"
           "  parts: " + parts + "\n"
           "  parameter ids: " + ids + "\n";
}

render::RenderRequest parse (const std::vector<std::string>& args)
{
    render::RenderRequest request;
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if ((a == "--room" || a == "--set") && i + 1 == args.size())
            throw render::RenderError (a + " needs a value");
        if (a == "--room" || a == "--set")
            request.overrides.push_back (a == "--room" ? render::parseRoomOverride (args[++i])
                                                       : render::parseValueOverride (args[++i]));
        else if (a == "--float")
            request.floatSamples = true;
        else if (a.rfind ("--", 0) == 0)
            throw render::RenderError ("unknown option \"" + a + "\"");
        else
            paths.push_back (a);
    }
    if (paths.size() != 2)
        throw render::RenderError ("give a result folder and an output file");
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    request.results = cwd.getChildFile (juce::String (paths[0]));
    request.output = cwd.getChildFile (juce::String (paths[1]));
    return request;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h")
    {
        std::fputs (usage().c_str(), args.empty() ? stderr : stdout);
        return args.empty() ? 1 : 0;
    }
    int status = 0;
    try
    {
        const auto report = render::renderOffline (parse (args));
        std::printf ("sonavel_render: %.2f s of audio (%.2f s of tail) at %.0f Hz in %.2f s: %.1f times real time\n",
                     static_cast<double> (report.frames) / report.sampleRate,
                     static_cast<double> (report.tailFrames) / report.sampleRate, report.sampleRate,
                     report.renderSeconds, report.realTimeFactor());
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "sonavel_render: %s\n", e.what());
        status = 1;
    }
    // Every service thread the render started (the decay tracker too, which each loaded result
    // starts) stops before main returns and the framework's statics go.
    rev::releaseAllSharedServices();
    return status;
}
