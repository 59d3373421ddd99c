#pragma once

#include <cstddef>

namespace rev::res
{

/** A file the program carries inside it: its bytes, valid for the life of the process. Empty (null
    data, size 0) for a file that is not there. */
struct EmbeddedFile
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

} // namespace rev::res
