// The program entry of the Sonavel desktop application.
#include "telemetry/CrashHookTable.h"
#include "standalone/StandaloneFilterApp.h"
#include "processor/SonavelProcessor.h"
#include "ui/SonavelEditor.h"

namespace
{
juce::JUCEApplicationBase* createApplication()
{
    return new rev::StandaloneFilterApp ([] { return std::make_unique<SonavelProcessor>(); });
}
} // namespace

int main (int argc, char* argv[])
{
    // First of all, before any other object exists: the crash reporter's hooks.
    rev::telem::installedCrashHooks = &rev::telem::crashHooks;

    SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
    juce::JUCEApplicationBase::createInstance = createApplication;
    // Keeps the arguments where the framework holds them, creates the message manager, runs
    // initialise, the message loop and shutdown, and returns the application's return value.
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
