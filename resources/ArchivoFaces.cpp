/*
 * Maps a style number to an embedded font, handing out a pointer and a size without copying the
 * bytes.
 */
#include "resources/ArchivoFaces.h"

#include <array>

namespace rev::res
{
namespace embedded
{
// Made at build time (resources/CMakeLists.txt) from the variable Archivo files.
extern const unsigned char archivoRegular[], archivoMedium[], archivoSemiBold[], archivoExpandedSemiBold[],
    archivoExpandedBold[];
// An array declared without a bound has no sizeof here, so each length needs its own symbol.
extern const std::size_t archivoRegularSize, archivoMediumSize, archivoSemiBoldSize, archivoExpandedSemiBoldSize,
    archivoExpandedBoldSize;
} // namespace embedded

EmbeddedFile archivoFace (int style)
{
    using namespace embedded;
    const std::array<EmbeddedFile, 5> faces { {
        { archivoRegular, archivoRegularSize },
        { archivoMedium, archivoMediumSize },
        { archivoSemiBold, archivoSemiBoldSize },
        { archivoExpandedSemiBold, archivoExpandedSemiBoldSize },
        { archivoExpandedBold, archivoExpandedBoldSize },
    } };
    // Tested while still signed: -1 cast to size_t would index far past the end.
    if (style < 0 || style >= (int) faces.size())
        return {};
    return faces[(size_t) style];
}

} // namespace rev::res
