#pragma once

#include "resources/EmbeddedFile.h"

namespace rev::res
{

/** The PNG file of the product's wordmark (1694 × 285, a white shape on transparent ground, 8-bit
    RGBA). Any thread. */
EmbeddedFile wordmarkPng();

/** The PNG file of the maker's mark (861 × 366, a white shape on transparent ground, 8-bit RGBA).
    Any thread. */
EmbeddedFile makerLogoPng();

} // namespace rev::res
