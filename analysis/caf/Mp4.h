#pragma once

#include "analysis/caf/Info.h"
#include "platform/OwnPaths.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace rev::caf
{

/** Copies the AAC ("aac ", "aach", "aacp") or ALAC ("alac") packets of `cafFile`, unchanged, into a
    minimal MP4 file with one sound track, so that an MP4 decoder can read them.

    `info` is what rev::caf::readChunks read from `cafFile`. Writes "ftyp", "mdat" with the packets
    (copied through one 64 KiB buffer) and then "moov", built in memory first (4 bytes a packet).
    Reports nothing: every refusal (another format, no packets, packet sizes that don't add up to
    the data, a codec configuration that can't be found, an unreadable CAF file, a failed "ftyp"
    write) leaves `out` untouched, and a copy that stops early leaves a file without "moov", which
    no decoder accepts. The caller owns and closes `out`. `cafFile` is read under `rule` (a user's
    file: never waiting on a FIFO, never a device).
*/
void writeMp4 (const juce::File& cafFile, const Info& info, juce::OutputStream& out,
               const platform::OwnFile::Rule& rule = platform::ownpaths::importedSong.rule);

/** Appends a 16-bit value, high byte first; a 32-bit field is two calls. */
void put16 (std::vector<uint8_t>& bytes, uint32_t value);

/** Writes the total size of `child` (built with a zero size placeholder in its first four bytes)
    into those bytes and appends it to `parent`. */
void appendBox (std::vector<uint8_t>& parent, std::vector<uint8_t> child);

/** Appends an MPEG-4 descriptor: its tag, its size in exactly four 7-bit bytes, the payload. */
void appendDescriptor (std::vector<uint8_t>& bytes, uint8_t tag, const std::vector<uint8_t>& payload);

/** Reads a descriptor size of one to four 7-bit bytes (high bit: another byte follows) from
    [cursor, end) and moves `cursor` past it; false when the range ends first. */
bool readDescriptorLength (const uint8_t*& cursor, const uint8_t* end, uint32_t& length);

} // namespace rev::caf
