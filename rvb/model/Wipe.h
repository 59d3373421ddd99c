#pragma once

#include <string>
#include <vector>

namespace rvb
{

/** Model weights and the texts that describe them are overwritten with zeros before their memory is
    given back, so that a later allocation or a core dump does not show them. The compiler may not
    drop these stores as dead, which a plain std::fill before a free would allow. */

/** Overwrites every byte of `text`'s storage with zeros, then empties it and frees its storage. */
void wipeText (std::string& text);

/** Overwrites every float of `values` (its whole capacity) with zeros, then frees its storage. */
void wipeFloats (std::vector<float>& values);

/** Overwrites `bytes` bytes at `data` with zeros. */
void wipeBytes (void* data, size_t bytes);

} // namespace rvb
