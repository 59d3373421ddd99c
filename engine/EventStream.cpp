/*
 * Builds the JSON event lines and sends them through emitEvent, which hands each to the test sink
 * if one is set and otherwise to standard output. The two error functions only return text, so
 * their caller must emit it. Progress lines depend on the ProgressPlan passed in, which maps a
 * stage to its share of the whole and remembers what was last sent.
 */
#include "engine/EventStream.h"

#include "engine/ProgressPlan.h"
#include "engine/SteadyClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace engine
{
namespace
{
    // Returned by reference so that the setter and emitEvent share one object. It is built on
    // first use, which makes it independent of the order in which other statics are initialised.
    std::function<void (std::string_view)>& testSink()
    {
        static std::function<void (std::string_view)> sink;
        return sink;
    }

    double finiteOrZero (double value)
    {
        return std::isfinite (value) ? value : 0.0;
    }
} // namespace

std::string jsonEscape (std::string_view text)
{
    std::string escaped;
    escaped.reserve (text.size());
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char> (c);
        if (c == '"')        escaped += "\\\"";
        else if (c == '\\')  escaped += "\\\\";
        else if (c == '\n')  escaped += "\\n";
        else if (c == '\t')  escaped += "\\t";
        else if (byte < 0x20)
        {
            char buffer[8];
            std::snprintf (buffer, sizeof buffer, "\\u%04x", byte);
            escaped += buffer;
        }
        else
            escaped += c;
    }
    return escaped;
}

void emitEvent (std::string_view line)
{
    if (auto& sink = testSink())
    {
        sink (line);
        return;
    }
    // Text and line feed are joined first so that a single fwrite call covers the whole line.
    std::string whole (line);
    whole += '\n';
    std::fwrite (whole.data(), 1, whole.size(), stdout);
    std::fflush (stdout);
}

void setEventSinkForTesting (std::function<void (std::string_view)> sink)
{
    testSink() = std::move (sink);
}

std::string fixedNumber (double value, int decimals)
{
    char buffer[64];
    std::snprintf (buffer, sizeof buffer, "%.*f", decimals, finiteOrZero (value));
    return buffer;
}

void emitLog (const std::string& message)
{
    emitEvent ("{\"event\": \"log\", \"message\": \"" + jsonEscape (message) + "\"}");
}

void emitDeviceEvent (const std::string& name, const std::string& adapter, bool gpu)
{
    emitEvent ("{\"event\": \"device\", \"name\": \"" + jsonEscape (name) + "\", \"adapter\": \""
               + jsonEscape (adapter) + "\", \"gpu\": " + (gpu ? "true" : "false") + "}");
}

void emitProgress (ProgressPlan& plan, const std::string& stage, double fraction, bool force)
{
    const auto found = plan.stages.find (stage);
    if (found == plan.stages.end())
        return;

    // The clamp below would let NaN through, because comparisons with NaN are false. It counts as
    // a finished stage instead.
    if (std::isnan (fraction))
        fraction = 1.0;
    fraction = std::max (std::min (fraction, 1.0), 0.0);

    const auto& span = found->second;
    // Maps the stage's fraction into its span and never goes back. With start 0.4, span 0.5 and
    // fraction 0.5 the result is 0.65, but if 0.7 was already sent, it stays 0.7.
    const double overall = std::max (std::min (span.start + span.span * fraction, 1.0), plan.lastOverall);
    const double now = steadySeconds();

    // Both the rise and the wait must be small for a line to be dropped: a rise of 0.0004 is
    // dropped after 0.1 s and sent after 0.3 s. A dropped line leaves the plan as it was, so small
    // rises add up.
    if (! force && overall - plan.lastOverall <= 0.0005 && now - plan.lastSentSeconds <= 0.2)
        return;

    plan.lastOverall = overall;
    plan.lastSentSeconds = now;

    char line[320];
    if (plan.remaining)
    {
        const double elapsed = now - plan.startSeconds;
        const double remaining = plan.remaining();
        std::snprintf (line, sizeof line,
                       "{\"event\": \"progress\", \"stage\": \"%s\", \"fraction\": %.4f, \"overall\": %.4f, "
                       "\"elapsed\": %.3f, \"remaining\": %.3f}",
                       stage.c_str(), fraction, overall, finiteOrZero (elapsed), finiteOrZero (remaining));
    }
    else
    {
        std::snprintf (line, sizeof line,
                       "{\"event\": \"progress\", \"stage\": \"%s\", \"fraction\": %.4f, \"overall\": %.4f}",
                       stage.c_str(), fraction, overall);
    }
    emitEvent (line);
}

std::string errorEventLine (const std::string& message)
{
    return "{\"event\": \"error\", \"message\": \"" + jsonEscape (message) + "\"}";
}

std::string deviceErrorEventLine (const std::string& message, const std::string& name,
                                  const std::string& adapter)
{
    return "{\"event\": \"error\", \"message\": \"" + jsonEscape (message) + "\", \"device\": true, \"name\": \""
           + jsonEscape (name) + "\", \"adapter\": \"" + jsonEscape (adapter) + "\"}";
}

} // namespace engine
