#include "resources/MaskFiles.h"

namespace rev::res
{
namespace embedded
{
// Made at build time (resources/CMakeLists.txt) by the mask maker.
extern const unsigned char wordmarkPng[], makerLogoPng[];
extern const std::size_t wordmarkPngSize, makerLogoPngSize;
} // namespace embedded

EmbeddedFile wordmarkPng()
{
    return { embedded::wordmarkPng, embedded::wordmarkPngSize };
}

EmbeddedFile makerLogoPng()
{
    return { embedded::makerLogoPng, embedded::makerLogoPngSize };
}

} // namespace rev::res
