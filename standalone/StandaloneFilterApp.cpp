#include "standalone/StandaloneFilterApp.h"

#include "standalone/QuitSignals.h"

#include <cstdio>
#include <poll.h>

namespace rev
{

StandaloneFilterApp::StandaloneFilterApp (StandalonePluginHolder::ProcessorFactory processorFactory,
                                          juce::File userSettings, juce::File sharedSettings)
    : factory (std::move (processorFactory)),
      userSettingsFile (std::move (userSettings)),
      sharedSettingsFile (std::move (sharedSettings))
{
}

StandaloneFilterApp::~StandaloneFilterApp()
{
    if (listening)
        juce::LinuxEventLoop::unregisterFdCallback (QuitSignals::readEnd());
}

void StandaloneFilterApp::initialise (const juce::String&)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fputs (noDisplayMessage, stderr);
        std::fflush (stderr);
        setApplicationReturnValue (1);
        stopMessageLoop();
        return;
    }

    // Before the window shows: a quit command that comes as soon as it is seen is a quit request too.
    listenForTerminationSignals();
    settings = std::make_unique<FrameSettingsFile> (userSettingsFile, sharedSettingsFile);
    auto holder = std::make_unique<StandalonePluginHolder> (settings.get(), factory);
    mainWindow = std::make_unique<StandaloneFilterWindow> (std::move (holder), [this] { stopMessageLoop(); });
}

void StandaloneFilterApp::shutdown()
{
    mainWindow = nullptr;
    if (settings != nullptr)
        settings->saveIfNeeded();
    settings = nullptr;
}

void StandaloneFilterApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder().savePluginState();

    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        juce::Timer::callAfterDelay (quitRetryMs, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }
    stopMessageLoop();
}

void StandaloneFilterApp::stopMessageLoop()
{
    quit();
}

void StandaloneFilterApp::listenForTerminationSignals()
{
    // SIGTERM and SIGINT become a quit request on the message thread, so that the state is saved as
    // on any other quit; a message thread that never gets to it does not keep the program alive.
    if (listening || ! QuitSignals::install())
        return;
    listening = true;
    juce::LinuxEventLoop::registerFdCallback (
        QuitSignals::readEnd(),
        [this] (int) {
            QuitSignals::drain();
            systemRequestedQuit();
        },
        POLLIN);
}

} // namespace rev
