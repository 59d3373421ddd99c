#pragma once

#include <stdexcept>
#include <string>

namespace rev::ara
{

/** A host broke one of the rules of the ARA layer: throws std::logic_error naming what it did. */
[[noreturn]] inline void hostError (const std::string& text)
{
    throw std::logic_error ("ARA host error: " + text);
}

} // namespace rev::ara
