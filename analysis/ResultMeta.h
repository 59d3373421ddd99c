#pragma once

#include "platform/OwnFolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rev
{

/** A result folder's "meta.json", read as the analysis folders' files are (platform::ownpaths::resultMeta).
    Any thread. */
struct ResultMeta
{
    /** Void (every key reads as its default) when the file is missing, not a regular file of its
        own, past its budget or not JSON. */
    juce::var json;

    /** The file's modification time, ms since the epoch; 0 when it was not read. */
    std::int64_t modifiedMs = 0;

    /** Reads "meta.json" of the opened `folder`. */
    static ResultMeta read (const platform::OwnFolder& folder);
};

} // namespace rev
