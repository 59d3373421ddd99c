#pragma once

#include "telemetry/Attachment.h"

#include <string>
#include <vector>

namespace rev::telem
{

/** Blanks the user names in `dump` in place and attaches it whole: the name after "/Users/",
    "\Users\" or "/home/" (at most 64 bytes, or 64 UTF-16 units for the wide forms) becomes "_"s
    unless it is empty or "USER", "Shared", "Public", "Default", "All Users"; then every occurrence of
    each form value of 8 bytes or more, narrow and wide, becomes "_"s. Every replacement has the
    length of what it replaces, so the dump keeps its layout. The attachment is "event.minidump",
    named `fileName` ("minidump.dmp" when empty). Pure; telemetry thread. */
void makeMinidumpAttachment (Attachment& attachment, std::string& dump, const std::vector<std::string>& values,
                             const std::string& fileName);

} // namespace rev::telem
