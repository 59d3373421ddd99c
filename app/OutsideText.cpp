#include "app/OutsideText.h"

namespace rev
{

juce::String OutsideText::fromBytes (std::string_view bytes)
{
    // The pointer pair, not fromUTF8's int length: a view may be longer than an int counts.
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

juce::String OutsideText::fromPath (const std::filesystem::path& path)
{
    return fromBytes (path.native());
}

bool OutsideText::lostBytes (const juce::String& text)
{
    return text.containsChar (replacement);
}

} // namespace rev
