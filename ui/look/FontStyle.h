#pragma once

namespace rev::ui
{

/** The five text styles by number, each one embedded Archivo face; `LookAndFeel::fontFor` takes
    the number. */
struct FontStyle
{
    static constexpr int regular = 0;           // Archivo Regular (400)
    static constexpr int medium = 1;            // Archivo Medium (500)
    static constexpr int semiBold = 2;          // Archivo SemiBold (600)
    static constexpr int expandedSemiBold = 3;  // Archivo Expanded SemiBold (600)
    static constexpr int expandedBold = 4;      // Archivo Expanded Bold (700)
};

} // namespace rev::ui
