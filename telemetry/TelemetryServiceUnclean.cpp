/*
 * Builds the error event for a dead session that left no crash record, from the session's marker
 * and the identity values passed in. reportUncleanSession calls it first, then has
 * finishDeadSessionEvent add the log and source commit details to the same event before it is
 * written.
 */
#include "telemetry/DeadSessionContext.h"
#include "telemetry/ErrorReport.h"
#include "telemetry/TelemetryService.h"

namespace rev::telem
{

void TelemetryService::buildUncleanShutdownEvent (json::Value& event, const juce::var& marker, const std::string& eventId,
                                                  const std::string& timestamp, const std::string& os,
                                                  const std::string& installId)
{
    const auto host = markerText (marker, "host");
    const auto text = [] (std::string bytes) { return json::Value::makeString (std::move (bytes)); };

    // Starts from a fresh object and drops whatever the event held, so this has to run before any
    // step that adds to the event.
    event = json::Value::makeObject();
    event.set ("event_id", text (eventId));
    event.set ("timestamp", text (timestamp));
    event.set ("platform", text ("c"));
    event.set ("level", text ("error"));
    event.set ("release", text (markerRelease (marker)));
    event.set ("environment", text ("production"));
    event.set ("message", text (isStandaloneMarker (marker)
                                    ? "the Sonavel standalone app ended without a clean shutdown (no crash record found)"
                                    : "host ended without a clean shutdown while Sonavel was loaded: " + host
                                          + " (no crash record found)"));

    auto tags = json::Value::makeObject();
    tags.set ("kind", text ("unclean-exit"));
    tags.set ("during_teardown", text (markerTeardownMs (marker) > 0 ? "yes" : "no"));
    tags.set ("host", text (host));
    tags.set ("plugin_format", text (markerText (marker, "format")));
    tags.set ("crash_record", text ("none"));
    tags.set ("os", text (os));
    addMainThreadStallTags (tags, marker);
    event.set ("tags", std::move (tags));

    auto user = json::Value::makeObject();
    user.set ("id", text (installId));
    event.set ("user", std::move (user));

    // The default FoundRecord stands for "no crash record", leaving the marker as the only source
    // of session data here.
    json::Value extra;
    buildSessionContext (extra, marker, FoundRecord {});
    event.set ("extra", std::move (extra));

    addHostExeTag (event, markerText (marker, "hostPath"));

    // Events with equal fingerprints are grouped together, so unclean exits gather by host: two
    // sessions in one host under different releases share a group.
    auto fingerprint = json::Value::makeArray();
    fingerprint.items.push_back (text ("unclean-exit"));
    fingerprint.items.push_back (text (host));
    event.set ("fingerprint", std::move (fingerprint));
}

} // namespace rev::telem
