#pragma once

#include "telemetry/Attachment.h"
#include "telemetry/JsonValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rev::telem
{

/** The bytes of one envelope: the header line (event id, "sent_at" of `nowMs`), the event item and
    one item per attachment. */
std::string envelopeBytes (const std::string& eventId, std::int64_t nowMs, const json::Value& event,
                           const std::vector<Attachment>& attachments);

} // namespace rev::telem
