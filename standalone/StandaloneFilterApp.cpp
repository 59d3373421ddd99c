#include "standalone/StandaloneFilterApp.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace rev
{
namespace
{
    int signalWriteFd = -1;

    void onTerminationSignal (int)
    {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write (signalWriteFd, &byte, 1);
    }
} // namespace

StandaloneFilterApp::StandaloneFilterApp (StandalonePluginHolder::ProcessorFactory processorFactory,
                                          juce::File userSettings, juce::File sharedSettings)
    : factory (std::move (processorFactory)),
      userSettingsFile (std::move (userSettings)),
      sharedSettingsFile (std::move (sharedSettings))
{
}

StandaloneFilterApp::~StandaloneFilterApp()
{
    // Both ends stay open: a signal that arrives during exit must neither write to a reused
    // descriptor nor to a pipe without a reader (which would end the process with SIGPIPE).
    if (signalPipe[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);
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
    // SIGTERM (a session ending, kill) and SIGINT (Ctrl-C) are Linux's quit commands: turn them into
    // a quit request on the message thread, so that the state is saved as on any other quit.
    if (::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    signalWriteFd = signalPipe[1];
    juce::LinuxEventLoop::registerFdCallback (
        signalPipe[0],
        [this] (int fd) {
            char buffer[16];
            while (::read (fd, buffer, sizeof buffer) > 0)
            {
            }
            systemRequestedQuit();
        },
        POLLIN);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGINT, &action, nullptr);
}

} // namespace rev
