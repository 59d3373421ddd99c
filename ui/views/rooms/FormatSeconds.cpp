#include "ui/views/rooms/FormatSeconds.h"

#include <cmath>

namespace rev::ui
{

juce::String formatSeconds (double seconds)
{
    if (seconds < 1.0)
        return juce::String (std::llround (seconds * 1000.0)) + " ms";
    return juce::String (seconds, seconds < 10.0 ? 2 : 1) + " s";
}

} // namespace rev::ui
