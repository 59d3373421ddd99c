// The program entry of the Sonavel desktop application.
#include "analysis/ffmpeg/FfmpegAudioFormat.h"
#include "platform/LateWork.h"
#include "telemetry/CrashHookTable.h"
#include "standalone/StandaloneFilterApp.h"
#include "processor/SonavelProcessor.h"
#include "ui/SonavelEditor.h"

#include <chrono>
#include <csignal>

namespace
{
constexpr int lateWorkExitWaitMs = 1000;

juce::JUCEApplicationBase* createApplication()
{
    return new rev::StandaloneFilterApp ([] { return std::make_unique<SonavelProcessor>(); });
}

/** Room for many open files (a session holds a few per part), as the framework would give an
    application: the framework's own initialiser stays out of the shared library, which the plug-ins
    link too, and a plug-in leaves its host's limit alone. */
void raiseOpenFileLimit()
{
    constexpr int preferredMaxFileHandles = 8192;
    if (juce::Process::setMaxNumberOfFileHandles (0))
        return;
    for (int count = preferredMaxFileHandles; count > 256; count -= 1024)
        if (juce::Process::setMaxNumberOfFileHandles (count))
            return;
}

/** With SIGXFSZ ignored, a write past the file-size limit (ulimit -f) fails with EFBIG, which the
    writers report by name ("file too large") and answer by removing their side files, instead of the
    signal ending the program in the middle of an export. A plug-in leaves its host's disposition
    alone. */
void failWritesPastTheFileSizeLimit()
{
    std::signal (SIGXFSZ, SIG_IGN);
}
} // namespace

int main (int argc, char* argv[])
{
    // First of all, before any other object exists: the crash reporter's hooks.
    rev::telem::installedCrashHooks = &rev::telem::crashHooks;
    rev::FfmpegAudioFormat::install();
    raiseOpenFileLimit();
    failWritesPastTheFileSizeLimit();

    SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
    juce::JUCEApplicationBase::createInstance = createApplication;
    // Keeps the arguments where the framework holds them, creates the message manager, runs
    // initialise, the message loop and shutdown, and returns the application's return value.
    const int status = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    // Work left to finish (a telemetry thread that missed its stop time-out) still uses the
    // program's static objects: rather than destroy them under it, the program ends without them.
    return rev::platform::leaveMain (status, std::chrono::milliseconds (lateWorkExitWaitMs));
}
