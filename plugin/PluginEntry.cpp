// The entry every plug-in format's client calls for a new processor. The client has set the wrapper
// type of the next processor, so the processor knows the format it runs in as it is constructed.
#include "plugin/HostDisplayGuard.h"
#include "processor/SonavelProcessor.h"
#include "ui/SonavelEditor.h"

#include <cstdio>

namespace
{
juce::AudioProcessorEditor* makeEditor (SonavelProcessor& processor)
{
    return new SonavelEditor (processor);
}

/** After the display is lost every processor of the process says it has no editor, so that no host
    opens one on the dead display. */
void refuseEditors()
{
    SonavelProcessor::setEditorFactory (nullptr);
    std::fputs (rev::lostDisplayEditorMessage, stderr);
    std::fflush (stderr);
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    rev::guardHostDisplay (refuseEditors);
    // Set before the loss is looked at: a loss found meanwhile on another thread clears it after.
    SonavelProcessor::setEditorFactory (makeEditor);
    if (rev::hostDisplayLost())
        SonavelProcessor::setEditorFactory (nullptr);
    return new SonavelProcessor();
}
