#pragma once

#include "analysis/caf/Info.h"

#include <juce_core/juce_core.h>

namespace rev::caf
{

/** Reads a CAF file's header and chunks into `info`.

    Returns true when the stream holds a usable CAF file: version 1, a "desc" and a "data" chunk, 1 to
    64 channels and a sample rate from 1000 to 768000 Hz. Every other outcome is false, without a
    message: a wrong header, a short "desc", "data" or "pakt" chunk, a "pakt" before "desc", a cookie
    above 1 MiB or cut short, more than 2^28 packets, an unreadable packet-table number.

    All sizes come from the file, so nothing is allocated by a claimed count: the cookie is at most
    1 MiB and within the file, and every packet-table entry costs at least one byte of the chunk.
    The stream must know its total length. Reads from position 0 and leaves the stream anywhere.
*/
bool readChunks (juce::InputStream& stream, Info& info);

/** Reads one packet-table number: up to 5 bytes of 7 bits each, most significant first, a clear high
    bit ending the number. False when the stream reaches `limitPosition` (the end of the "pakt" data)
    or its end first, or when a fifth byte still has its high bit set. Bits above 32 are lost.
*/
bool readVarInt (juce::InputStream& stream, int64_t limitPosition, uint32_t& result);

} // namespace rev::caf
