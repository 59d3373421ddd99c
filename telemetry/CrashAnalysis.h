#pragma once

#include "telemetry/IpsReport.h"

#include <cstdint>
#include <string>
#include <vector>

/** What a crash event says about a parsed crash report: which images are the product's, which kind
    of thread crashed, how much of the last exception ran in the product and which module the crash
    is charged to. Pure; any thread. The thread ids of a session come from its marker
    (markerThreadIds). */
namespace rev::telem
{

/** The crashed thread of a report. */
struct ThreadInfo
{
    std::uint64_t id = 0;
    std::string name;
    std::string queue;
};

/** Whether the image is the product's: its path, or else its name, contains "Sonavel" or
    "com.quorvanelabs.sonavel", or else its bundle id begins with "com.quorvanelabs.sonavel"
    (case-sensitive). */
bool imageNamesProduct (const IpsImage& image);

/** The body's "threads" element at crashedThreadIndex: its "id", "name" and "queue"; 0 and empty
    when the thread or a member is missing. */
ThreadInfo crashedThreadInfo (const IpsReport& report);

/** "sonavel-thread", "sonavel-audio", "main-thread", "unknown", "other", "dispatch-queue" or
    "unnamed": the product's named or own threads first, then its audio threads, the main queue,
    and what the name and queue tell of the rest. */
std::string classifyThread (const ThreadInfo& thread, const std::vector<std::int64_t>& audioThreadIds,
                            const std::vector<std::int64_t>& ownThreadIds);

/** The frames of the body's "lastExceptionBacktrace" whose valid "imageIndex" names a product
    image. */
int countProductExceptionFrames (const IpsReport& report);

/** The module the crash is charged to, as a clean tag value: the first crashed-thread frame outside
    the system's images, unless system frames came first and it is the crashed process itself (the
    host then only passed the crash on); empty when there is none. */
std::string crashingModule (const IpsReport& report);

} // namespace rev::telem
