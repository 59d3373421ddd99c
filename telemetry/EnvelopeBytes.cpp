/*
 * Builds an envelope as one byte string: a header line, the event item, then each attachment as a
 * header line followed by its data.
 */
#include "telemetry/EnvelopeBytes.h"

#include "telemetry/JsonWriter.h"
#include "telemetry/TimeText.h"

namespace rev::telem
{

std::string envelopeBytes (const std::string& eventId, std::int64_t nowMs, const json::Value& event,
                           const std::vector<Attachment>& attachments)
{
    auto header = json::Value::makeObject();
    header.set ("event_id", json::Value::makeString (eventId));
    header.set ("sent_at", json::Value::makeString (isoTimeText (nowMs)));
    // The event's item header gives no length, so a line break ends its payload; the event's text
    // must therefore stay on one line.
    std::string bytes = json::toText (header) + "\n{\"type\":\"event\"}\n" + json::toText (event) + "\n";
    for (const auto& attachment : attachments)
    {
        auto item = json::Value::makeObject();
        item.set ("type", json::Value::makeString ("attachment"));
        // Counts the raw bytes appended below without the closing line break, so data may hold
        // line breaks itself.
        item.set ("length", json::Value::makeNumber (std::to_string (attachment.data.size())));
        item.set ("filename", json::Value::makeString (attachment.fileName));
        item.set ("attachment_type", json::Value::makeString (attachment.attachmentType));
        item.set ("content_type", json::Value::makeString (attachment.contentType));
        bytes += json::toText (item) + "\n" + attachment.data + "\n";
    }
    return bytes;
}

} // namespace rev::telem
