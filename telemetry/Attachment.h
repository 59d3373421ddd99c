#pragma once

#include <string>

namespace rev::telem
{

/** A file that travels with an event in its envelope. */
struct Attachment
{
    std::string fileName;
    std::string data;            // the bytes, any values
    std::string attachmentType;  // e.g. "event.attachment"
    std::string contentType;     // e.g. "text/plain"
};

} // namespace rev::telem
