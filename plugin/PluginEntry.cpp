// The entry every plug-in format's client calls for a new processor. The client has set the wrapper
// type of the next processor, so the processor knows the format it runs in as it is constructed.
#include "plugin/HostDisplayGuard.h"
#include "processor/SonavelProcessor.h"
#include "ui/SonavelEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
    rev::guardHostDisplay();
    return new SonavelProcessor();
}
