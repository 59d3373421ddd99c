#pragma once

#include "resources/EmbeddedFile.h"

namespace rev::res
{

/** The TrueType file of one of the five Archivo faces, by text style number (0 Regular, 1 Medium,
    2 SemiBold, 3 Expanded SemiBold, 4 Expanded Bold; as rev::ui::FontStyle). Each holds the Latin and
    Latin-extended characters. Empty for any other number. Any thread. */
EmbeddedFile archivoFace (int style);

} // namespace rev::res
