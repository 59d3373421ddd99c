/*
 * Zeroes storage before freeing it, over the whole capacity, so that remnants of earlier, longer
 * contents go too.
 */
#include "rvb/model/Wipe.h"

#include <string.h>

namespace rvb
{

void wipeBytes (void* data, size_t bytes)
{
    if (data != nullptr && bytes > 0)
        explicit_bzero (data, bytes);
}

void wipeText (std::string& text)
{
    wipeBytes (text.data(), text.capacity());
    text.clear();
    text.shrink_to_fit();
}

void wipeFloats (std::vector<float>& values)
{
    wipeBytes (values.data(), values.capacity() * sizeof (float));
    // clear() would keep the storage; the temporary takes it and frees it at the end of the
    // statement.
    std::vector<float>().swap (values);
}

} // namespace rvb
