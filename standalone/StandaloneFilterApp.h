#pragma once

#include "standalone/FrameSettingsFile.h"
#include "standalone/StandaloneFilterWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev
{

/** The standalone application: creates the frame's settings, the plug-in holder and the main window
    at start-up, handles quit requests and saves everything at shut-down. Several copies may run at
    once; they share the frame's settings file.

    A quit request (the platform's quit command; on Linux also SIGTERM and SIGINT) saves the processor
    state and ends the message loop, first dismissing any modal window and asking again every 100 ms
    while one is open. A quit signal also ends the process by a deadline when the program has not
    ended by then (QuitSignals). Without a display the application refuses to start: it says so on standard
    error and ends with status 1. Message thread only. */
class StandaloneFilterApp : public juce::JUCEApplication
{
public:
    /** `factory` makes the processor; the holder calls it at start-up and on every reset. The files
        default to the user's and the machine's frame settings. */
    explicit StandaloneFilterApp (StandalonePluginHolder::ProcessorFactory factory,
                                  juce::File userSettings = FrameSettingsFile::defaultUserFile(),
                                  juce::File sharedSettings = FrameSettingsFile::defaultSharedFile());
    ~StandaloneFilterApp() override;

    const juce::String getApplicationName() override { return "Sonavel"; }
    const juce::String getApplicationVersion() override { return "1.01"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    StandaloneFilterWindow* getMainWindow() const { return mainWindow.get(); }
    FrameSettingsFile* getSettings() const { return settings.get(); }

    /** The message shown when no display can be reached. */
    static constexpr const char* noDisplayMessage =
        "Sonavel: no display found. Sonavel is a desktop application; start it in a graphical session "
        "(the DISPLAY environment variable names the X display).\n";

    static constexpr int quitRetryMs = 100;

protected:
    /** Ends the message loop; the close button and a quit request without modal windows call it. */
    virtual void stopMessageLoop();

private:
    void listenForTerminationSignals();

    StandalonePluginHolder::ProcessorFactory factory;
    juce::File userSettingsFile, sharedSettingsFile;
    std::unique_ptr<FrameSettingsFile> settings;
    std::unique_ptr<StandaloneFilterWindow> mainWindow;
    bool listening = false; // the quit signals' pipe is watched by the message loop
};

} // namespace rev
