#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace rev
{
/** An audio device type for machines without a sound card, registered by the standalone frame only
    when the environment variable "SONAVEL_CAPTURE_FILE" names a file (the program's tests set it).
    Its one output device, "Capture file", runs the audio callback on a thread of its own at the pace
    of real time and appends every block it is given to that file as raw 32-bit float frames,
    interleaved, at the device's rate. ALSA's "file" plugin writes the same bytes but takes them as
    fast as they come (its slave has no clock), which would play a song in a fraction of its length.

    The device thread opens and writes the file; the message thread opens, starts, stops and closes
    the device. Writing is outside what the audio path may do only because this device exists for
    tests: a real device never touches files. */
class CaptureDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Capture";
    static constexpr const char* deviceName = "Capture file";
    static constexpr const char* fileVariable = "SONAVEL_CAPTURE_FILE";

    explicit CaptureDeviceType (juce::File output);

    /** The type when the variable names a file, else nullptr. */
    static std::unique_ptr<CaptureDeviceType> fromEnvironment();

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    juce::File output;
};
} // namespace rev
