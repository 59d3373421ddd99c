/*
 * Reduces a parsed crash report to a few short facts: which thread crashed and what kind it was,
 * which module is to be named, and how many exception frames lie in the product's images.
 * crashedThreadInfo supplies the thread that classifyThread sorts with the help of two id lists.
 * The other two walk frames and resolve each image index through imageAt, skipping frames whose
 * index matches no image.
 */
#include "telemetry/CrashAnalysis.h"

#include "telemetry/TagText.h"

#include <algorithm>

namespace rev::telem
{
namespace
{
    constexpr std::string_view productName = "Sonavel";
    constexpr std::string_view productBundleId = "com.quorvanelabs.sonavel";

    bool contains (std::string_view text, std::string_view part)
    {
        return text.find (part) != std::string_view::npos;
    }

    bool namesProduct (std::string_view text)
    {
        return contains (text, productName) || contains (text, productBundleId);
    }

    // The stored ids are signed and the report's unsigned, so they are compared by bit pattern: a
    // stored -1 matches the highest 64-bit id.
    bool holds (const std::vector<std::int64_t>& ids, std::uint64_t id)
    {
        return std::any_of (ids.begin(), ids.end(),
                            [id] (std::int64_t each) { return static_cast<std::uint64_t> (each) == id; });
    }

    /** The image at a frame's index, or nullptr when the index is outside the images. */
    const IpsImage* imageAt (const IpsReport& report, std::int64_t index)
    {
        if (index < 0 || index >= static_cast<std::int64_t> (report.images.size()))
            return nullptr;
        return &report.images[static_cast<std::size_t> (index)];
    }

    const std::string& locationOf (const IpsImage& image)
    {
        return image.path.empty() ? image.name : image.path;
    }

    bool isSystemImage (std::string_view location)
    {
        return location.starts_with ("/usr/lib/") || location.starts_with ("/usr/libexec/")
               || location.starts_with ("/System/") || location.starts_with ("/Library/Apple/")
               || location == "dyld";
    }

    // An image without a path can only be matched by name.
    bool isCrashedProcess (const IpsReport& report, const IpsImage& image)
    {
        return image.path.empty() ? image.name == report.procName : image.path == report.procPath;
    }
} // namespace

bool imageNamesProduct (const IpsImage& image)
{
    return namesProduct (image.path) || namesProduct (image.name) || image.bundleId.starts_with (productBundleId);
}

// A missing thread gives an empty ThreadInfo, and an id that is not a number becomes 0, which
// classifyThread takes as no id.
ThreadInfo crashedThreadInfo (const IpsReport& report)
{
    const auto& threads = report.body.find ("threads");
    const auto t = crashedThreadIndex (report);
    if (! threads.isArray() || t >= static_cast<std::int64_t> (threads.items.size()))
        return {};
    const auto& thread = threads.items[static_cast<std::size_t> (t)];
    const auto& id = thread.find ("id");
    return { id.isNumber() ? json::toUint64 (id.text) : 0, thread.find ("name").stringOrEmpty(),
             thread.find ("queue").stringOrEmpty() };
}

// The first matching test wins, so the order matters: a thread in both lists counts as the
// product's own, and a listed audio thread stays one even on the main queue. The name is tested
// first because it works without an id.
std::string classifyThread (const ThreadInfo& thread, const std::vector<std::int64_t>& audioThreadIds,
                            const std::vector<std::int64_t>& ownThreadIds)
{
    if (thread.name.size() >= 7 && (thread.name.starts_with (productName) || thread.name.starts_with ("reverb-")))
        return "sonavel-thread";
    if (thread.id != 0 && holds (ownThreadIds, thread.id))
        return "sonavel-thread";
    if (thread.id != 0 && holds (audioThreadIds, thread.id))
        return "sonavel-audio";
    if (thread.queue == "com.apple.main-thread")
        return "main-thread";
    if (thread.id == 0)
        return thread.name.empty() ? "unknown" : "other";
    if (! thread.name.empty())
        return "other";
    return thread.queue.empty() ? "unnamed" : "dispatch-queue";
}

int countProductExceptionFrames (const IpsReport& report)
{
    int count = 0;
    for (const auto& element : report.body.find ("lastExceptionBacktrace").items)
    {
        const auto& index = element.find ("imageIndex");
        if (! index.isNumber())
            continue;
        if (const auto* image = imageAt (report, json::toInt64 (index.text)); image != nullptr && imageNamesProduct (*image))
            ++count;
    }
    return count;
}

// The first frame outside the system images decides. A system library followed by a plug-in yields
// the plug-in's file or bundle name.
std::string crashingModule (const IpsReport& report)
{
    bool systemFrameSeen = false;
    for (const auto& frame : report.frames)
    {
        const auto* image = imageAt (report, frame.imageIndex);
        if (image == nullptr)
            continue;
        if (isSystemImage (locationOf (*image)))
        {
            systemFrameSeen = true;
            continue;
        }
        // The process's own executable is named only when no system frame came before it; after
        // one, the result is empty and deeper frames are not searched.
        if (systemFrameSeen && isCrashedProcess (report, *image))
            return {};
        return sanitizeTagValue (bundleOrFileName (locationOf (*image)));
    }
    return {};
}

} // namespace rev::telem
