/*
 * Builds the error event for a dead session whose crash record was found, from the session's
 * marker and that record. The event is first filled with what holds for every record: message,
 * tags, user, fingerprint and session context. When the record is a parsed OS report without a
 * dump, the helpers then add the exception with its stack, the images needed to symbolicate it,
 * and a verdict on whose code crashed. That second stage looks up the tags and extra objects
 * inside the event, so it has to run after they are set. Nothing here takes a lock or keeps state
 * between calls.
 */
#include "telemetry/CrashAnalysis.h"
#include "telemetry/DeadSessionContext.h"
#include "telemetry/ErrorReport.h"
#include "telemetry/IpsReport.h"
#include "telemetry/JsonFromVar.h"
#include "telemetry/MarkerThreadIds.h"
#include "telemetry/TelemetryService.h"
#include "telemetry/UserPaths.h"

#include <cstdio>

namespace rev::telem
{

namespace
{
// Caps the images written to the event, not those examined: skipped images use up none of the 128
// places.
constexpr std::size_t maxDebugImages = 128;

// Takes its argument by value, so a temporary is moved into the JSON value, while a named string
// is copied and stays usable by the caller.
json::Value text (std::string bytes)
{
    return json::Value::makeString (std::move (bytes));
}

json::Value stringArray (std::initializer_list<std::string> elements)
{
    auto array = json::Value::makeArray();
    for (const auto& element : elements)
        array.items.push_back (text (element));
    return array;
}

// Gives lower-case hex without padding, so 4096 becomes 0x1000. The longest result, 0x with 16
// digits and the terminator, takes 19 of the 24 bytes.
std::string hexAddress (std::uint64_t address)
{
    char buffer[24];
    std::snprintf (buffer, sizeof (buffer), "0x%llx", static_cast<unsigned long long> (address));
    return buffer;
}

// The two minidump kinds count as naming the product without a look at the text. Any other kind
// has to contain the product name or its bundle identifier, matched with case, so a record with
// empty text gives false.
bool namesProduct (const FoundRecord& record)
{
    if (record.kind == FoundRecord::hostMinidump || record.kind == FoundRecord::standaloneSdkMinidump)
        return true;
    return record.text.find ("Sonavel") != std::string::npos
        || record.text.find ("com.quorvanelabs.sonavel") != std::string::npos;
}

// Must be asked before an image index is used as a subscript. With five images, 0 to 4 pass, while
// -1 and 5 do not.
bool isValidImage (const IpsReport& report, int index)
{
    return index >= 0 && static_cast<std::size_t> (index) < report.images.size();
}

// Falls back to the bare name when the report gives no path. Either one is scrubbed, because an
// image installed under a home folder carries the user's account name in its path.
std::string imageFile (const IpsImage& image)
{
    return scrubUserPaths (image.path.empty() ? image.name : image.path);
}

// Joins signal and subtype as "SIGSEGV / KERN_INVALID_ADDRESS" when both are there; otherwise it
// gives the one that is present, or an empty string when neither is.
std::string exceptionValue (const IpsReport& report)
{
    if (! report.exceptionSignal.empty() && ! report.exceptionSubtype.empty())
        return report.exceptionSignal + " / " + report.exceptionSubtype;
    return report.exceptionSignal.empty() ? report.exceptionSubtype : report.exceptionSignal;
}

json::Value frameObject (const IpsReport& report, const IpsFrame& frame)
{
    auto object = json::Value::makeObject();
    const auto valid = isValidImage (report, frame.imageIndex);
    // A frame's offset counts from the start of its image, so base 0x100000000 with offset 0x1a2c
    // gives 0x100001a2c. Without a valid image the base is 0, and the offset alone is sent as the
    // address.
    const auto base = valid ? report.images[static_cast<std::size_t> (frame.imageIndex)].base : 0;
    object.set ("instruction_addr", text (hexAddress (base + frame.imageOffset)));
    if (valid)
    {
        const auto& image = report.images[static_cast<std::size_t> (frame.imageIndex)];
        object.set ("package", text (imageFile (image)));
        object.set ("in_app", json::Value::makeBoolean (imageNamesProduct (image)));
    }
    if (! frame.symbol.empty())
        object.set ("function", text (frame.symbol));
    return object;
}

json::Value exceptionObject (const IpsReport& report)
{
    auto mechanism = json::Value::makeObject();
    mechanism.set ("type", text ("ips"));
    mechanism.set ("handled", json::Value::makeBoolean (false));

    auto frames = json::Value::makeArray();
    // The OS report lists the innermost call first, while the event format wants the oldest call
    // first and the crashing frame last, hence the reverse walk.
    for (auto frame = report.frames.rbegin(); frame != report.frames.rend(); ++frame)
        frames.items.push_back (frameObject (report, *frame));
    auto stacktrace = json::Value::makeObject();
    stacktrace.set ("frames", std::move (frames));

    auto value = json::Value::makeObject();
    value.set ("type", text (report.exceptionType.empty() ? "crash" : report.exceptionType));
    value.set ("value", text (exceptionValue (report)));
    value.set ("mechanism", std::move (mechanism));
    value.set ("stacktrace", std::move (stacktrace));

    auto exception = json::Value::makeObject();
    exception.set ("values", json::Value::makeArray());
    // The object was created empty, so its last member is the "values" array set just above.
    // Another member set in between would make this push into the wrong value.
    exception.members.back().value.items.push_back (std::move (value));
    return exception;
}

json::Value debugMetaObject (const IpsReport& report)
{
    // Marks the images that a frame points into, so that the loop below can keep report order and
    // test each image once instead of searching the frames again.
    std::vector<bool> referenced (report.images.size(), false);
    for (const auto& frame : report.frames)
        if (isValidImage (report, frame.imageIndex))
            referenced[static_cast<std::size_t> (frame.imageIndex)] = true;

    auto images = json::Value::makeArray();
    for (std::size_t i = 0; i < report.images.size() && images.items.size() < maxDebugImages; ++i)
    {
        const auto& image = report.images[i];
        // An image without a UUID cannot be matched to debug symbols and is dropped even if a
        // frame points into it. Of the rest, only images with a frame on the stack and the
        // product's own are kept.
        if (image.uuid.empty() || ! (referenced[i] || imageNamesProduct (image)))
            continue;
        auto object = json::Value::makeObject();
        object.set ("type", text ("macho"));
        object.set ("debug_id", text (image.uuid));
        object.set ("code_file", text (imageFile (image)));
        object.set ("image_addr", text (hexAddress (image.base)));
        object.set ("image_size", json::Value::makeNumber (std::to_string (image.size)));
        if (! image.arch.empty())
            object.set ("arch", text (image.arch));
        images.items.push_back (std::move (object));
    }
    auto meta = json::Value::makeObject();
    meta.set ("images", std::move (images));
    return meta;
}

// Counts frames, not images: three frames in one product image give 3. Frames without a valid
// image are passed over.
int ownFrameCount (const IpsReport& report)
{
    int count = 0;
    for (const auto& frame : report.frames)
        if (isValidImage (report, frame.imageIndex) && imageNamesProduct (report.images[static_cast<std::size_t> (frame.imageIndex)]))
            ++count;
    return count;
}

// The pointer leads into the object's own member storage, so it must not be used once members have
// been added to or removed from that object.
json::Value* memberValue (json::Value& object, std::string_view key)
{
    for (auto& member : object.members)
        if (member.key == key)
            return &member.value;
    return nullptr;
}

// Returns straight after the erase, since the loop's iterator is no longer valid then. A missing
// key is no error and changes nothing.
void removeMember (json::Value& object, std::string_view key)
{
    for (auto member = object.members.begin(); member != object.members.end(); ++member)
        if (member->key == key)
        {
            object.members.erase (member);
            return;
        }
}

void addReportFindings (json::Value& event, const juce::var& marker, const IpsReport& report)
{
    event.set ("exception", roundTripThroughFramework (exceptionObject (report)));
    event.set ("debug_meta", roundTripThroughFramework (debugMetaObject (report)));

    auto* tags = memberValue (event, "tags");
    // Leaving here also skips the thread name and queue further down; the exception and images are
    // already in the event.
    if (tags == nullptr || ! tags->isObject())
        return;
    const auto ownFrames = ownFrameCount (report);
    tags->set ("sonavel_frames", text (std::to_string (ownFrames)));
    const auto thread = crashedThreadInfo (report);
    // The thread ids come from the dead session's marker, not from this process, because they must
    // be compared with the thread that crashed there.
    const auto threadClass = classifyThread (thread, markerThreadIds (marker, "audioThreads"),
                                             markerThreadIds (marker, "ownThreads"));
    tags->set ("crashed_thread", text (threadClass));

    // Another module is blamed only when all three signs of the product are absent: the thread is
    // not its own, no stack frame lies in its images, and no exception frames are counted for it.
    // One own frame is enough to leave the module untagged.
    if (threadClass != "sonavel-thread" && ownFrames == 0 && countProductExceptionFrames (report) <= 0)
    {
        const auto module = crashingModule (report);
        if (! module.empty())
        {
            tags->set ("crashing_module", text (module));
            // Crashes blamed on the same module are grouped together whatever the host. The tag is
            // set before this line because changing the event's members can invalidate the tags
            // pointer; for the same reason extra is looked up afresh below.
            removeMember (event, "fingerprint");
            event.set ("fingerprint", stringArray ({ "third-party-crash", module }));
        }
    }

    if (auto* extra = memberValue (event, "extra"); extra != nullptr && extra->isObject())
    {
        extra->set ("crashed_thread_name", text (scrubUserPaths (thread.name)));
        extra->set ("crashed_thread_queue", text (scrubUserPaths (thread.queue)));
    }
}
} // namespace

// Whatever the event held before is discarded. The common fields suit a record without a stack,
// and the end of the method adjusts them when a dump or an OS report can say more.
void TelemetryService::buildCrashEvent (json::Value& event, const juce::var& marker, const FoundRecord& record,
                                        const std::string& eventId, const std::string& timestamp, const std::string& os,
                                        const std::string& installId)
{
    const auto productNamed = namesProduct (record);
    const auto standalone = isStandaloneMarker (marker);
    const auto host = markerText (marker, "host");

    event = json::Value::makeObject();
    event.set ("event_id", text (eventId));
    event.set ("timestamp", text (timestamp));
    event.set ("platform", text ("c"));
    event.set ("level", text ("fatal"));
    event.set ("release", text (markerRelease (marker)));
    event.set ("environment", text ("production"));
    event.set ("message", text (standalone ? std::string ("the Sonavel standalone app crashed")
                                           : "host crashed while Sonavel was loaded: " + host
                                                 + (productNamed ? " (Sonavel present in OS crash report)"
                                                                 : " (Sonavel NOT named in OS crash report)")));

    auto tags = json::Value::makeObject();
    tags.set ("kind", text (standalone ? "standalone-crash" : "host-crash-sentinel"));
    tags.set ("host", text (host));
    tags.set ("plugin_format", text (markerText (marker, "format")));
    // A standalone session has no host to tell apart from the product, so neither this tag nor its
    // message says whether the report names it.
    if (! standalone)
        tags.set ("sonavel_in_report", text (productNamed ? "yes" : "no"));
    tags.set ("os", text (os));
    tags.set ("crash_record", text (crashRecordKindText (record.kind)));
    addMainThreadStallTags (tags, marker);
    // Holds pointers into the record instead of copies, so the record must stay unchanged until
    // the loop has run. Empty values get no tag.
    const std::pair<const char*, const std::string*> blamed[] = {
        { "host_blamed_module", &record.blamedModule },
        { "host_blamed_plugin", &record.blamedPluginName },
        { "host_blamed_plugin_id", &record.blamedPluginId },
        { "host_blamed_plugin_version", &record.blamedPluginVersion },
    };
    for (const auto& [key, value] : blamed)
        if (! value->empty())
            tags.set (key, text (*value));
    event.set ("tags", std::move (tags));

    auto user = json::Value::makeObject();
    user.set ("id", text (installId));
    event.set ("user", std::move (user));
    // Groups records that bring no stack: a plug-in session in host H with the product named gives
    // "host-crash", H, "with-sonavel", so each host has separate groups with and without the
    // product.
    event.set ("fingerprint", standalone ? stringArray ({ "standalone-crash", os })
                                         : stringArray ({ "host-crash", host, productNamed ? "with-sonavel" : "without-sonavel" }));

    json::Value extra;
    buildSessionContext (extra, marker, record);
    event.set ("extra", std::move (extra));
    addHostExeTag (event, markerText (marker, "hostPath"));

    // With a dump or an OS report the fixed fingerprint goes, so that the ingest service can group
    // by the stack instead of putting every crash of a host together.
    const auto dumpOrParsedKind = ! record.dump.empty() || record.kind == FoundRecord::osIps;
    if (dumpOrParsedKind)
    {
        event.set ("platform", text ("native"));
        removeMember (event, "fingerprint");
    }
    // A dump takes precedence: an OS report that comes with one is not parsed into the event here.
    if (record.kind != FoundRecord::osIps || ! record.dump.empty())
        return;
    // When parsing fails, the event goes out with its common fields, but without exception, images
    // or fingerprint.
    if (const auto report = parsedReport (record); report->ok)
        addReportFindings (event, marker, *report);
}

} // namespace rev::telem
