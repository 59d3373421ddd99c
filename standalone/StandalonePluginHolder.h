#pragma once

#include "standalone/FrameSettingsFile.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

namespace rev
{

/** The part of the standalone frame that owns the processor, the audio device and the player: it
    creates the processor in standalone mode, opens the audio device with the saved set-up, restores
    the saved processor state, passes the device's blocks to the processor through the player, saves
    the state into the frame's settings and into files the user chooses, and shows the audio settings
    dialog.

    Created by the application at start-up and destroyed with the window. Everything here runs on the
    message thread except the audio callbacks, which the audio device thread makes: they read the
    mute flag (atomic) and the silent buffer, which only the device's start and stop resize. The
    player guards the change of processor against a running callback, and the processor is deleted
    only after the player has let go of it. */
class StandalonePluginHolder : private juce::AudioIODeviceCallback, private juce::Value::Listener
{
public:
    using ProcessorFactory = std::function<std::unique_ptr<juce::AudioProcessor>()>;

    /** Creates the processor with `factory` and starts audio (see createPlugin and init). `settings`
        is not owned and may be null: then nothing is read or written. */
    StandalonePluginHolder (FrameSettingsFile* settings, ProcessorFactory factory);
    ~StandalonePluginHolder() override;

    /** Creates the processor as a standalone one: sets runningStandalone, constructs it while the
        framework marks new processors as of the standalone wrapper type, keeps only its main buses
        and gives it 44100 Hz and 512 samples until the device tells it the real ones. */
    void createPlugin();

    /** Stops playing and deletes the processor. */
    void deletePlugin();

    void startPlaying();
    void stopPlaying();

    /** Writes the processor state as base-64 text to "filterState", right after a reload. */
    void savePluginState();

    /** Ask for a file (asynchronously) and save the state into it, or load a state from it. Both
        choosers start at the file chosen last, while its folder exists, else at
        defaultStateFileName in the home folder. */
    void askUserToSaveState();
    void askUserToLoadState();

    /** What happens once the user chose `file` to save into or load from: "lastStateFile" is set
        (after a reload), then the raw state bytes are written or the whole file is handed to the
        processor. A failure shows a warning box and returns false. */
    bool saveStateToFile (const juce::File& file);
    bool loadStateFromFile (const juce::File& file);

    /** Launches the modal "Audio/MIDI Settings" dialog (asynchronously); `onClosed`, when given,
        runs once it has closed. */
    void showAudioSettingsDialog (std::function<void()> onClosed = {});

    juce::AudioProcessor* getProcessor() const { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }
    FrameSettingsFile* getSettings() const { return settings; }
    juce::Value& getMuteInputValue() { return shouldMuteInput; }
    bool hasFeedbackLoop() const { return processorHasPotentialFeedbackLoop; }

    /** The warning box shown last, while it is open; replaced (and closed) by the next one. */
    juce::Component* getMessageBox() const { return messageBox.get(); }

    /** The file name a state file chooser suggests when no earlier file is known. The file holds
        the processor's raw state bytes, not text. */
    static constexpr const char* defaultStateFileName = "Sonavel state.bin";

    static constexpr double provisionalSampleRate = 44100.0;
    static constexpr int provisionalBlockSize = 512;

private:
    void init();
    juce::File stateChooserStart() const;
    void showWarning (const juce::String& title, const juce::String& text);

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void valueChanged (juce::Value& value) override;

    FrameSettingsFile* settings;
    ProcessorFactory factory;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    bool processorHasPotentialFeedbackLoop = false;
    std::atomic<bool> muteInput { true };
    juce::Value shouldMuteInput;
    juce::AudioBuffer<float> emptyBuffer;
    std::unique_ptr<juce::FileChooser> stateFileChooser;
    std::unique_ptr<juce::AlertWindow> messageBox;

    JUCE_DECLARE_NON_COPYABLE (StandalonePluginHolder)
};

} // namespace rev
