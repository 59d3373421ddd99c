#pragma once

// What the saved-state target and its seeds share: the plug-in processor a host makes, and the
// folder of takes and results that a seed's session names.
#include "processor/SonavelProcessor.h"

#include <memory>
#include <string>

namespace statefuzz
{

/** A plug-in processor made on the message thread, as a host makes it. */
std::unique_ptr<SonavelProcessor> makePlugIn();

/** Seeds name the fixture folder by this text; the target puts its own folder in its place. */
inline const std::string folderPlaceholder = "@DIR";

/** The framework's binary XML block around an XML text as it stands: "VC2!", the text's length
    (4 bytes, least significant first), the text and a zero byte. */
juce::MemoryBlock blockOfText (const std::string& text);

/** Writes into `folder` a take's recording ("take.wav") and an analysis result of it for the
    default options ("result/": the source, the vocals and the rest). */
void writeTakeFixture (const std::string& folder);

/** The "SESSION" element of a plug-in session holding that take and its result in `folder`. */
std::string sessionXml (const std::string& folder);

} // namespace statefuzz
