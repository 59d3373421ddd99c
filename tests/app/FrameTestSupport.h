#pragma once

#include "tests/support/XvfbDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace frametest
{

/** The private X display and the framework's GUI support of this test program; every test of it
    calls SKIP_WITHOUT_DISPLAY first. */
const testsupport::XvfbDisplay& display();

#define SKIP_WITHOUT_DISPLAY()                                                     \
    if (! frametest::display().available())                                        \
    GTEST_SKIP() << frametest::display().whyNot()

/** Runs the message loop until `done` returns true or `timeoutMs` has passed; returns `done()`. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000);

/** Runs the message loop for `ms` milliseconds. */
void pumpFor (int ms);

/** In a child forked from a test process, before it runs the message loop: leaves the loop it shares
    with its parent and starts one of its own. A forked child holds the parent's message queue socket,
    its count of the messages queued there and every descriptor the loop watches (the X connection
    among them): reading from those it takes what is the parent's, and the next child, copying a count
    whose bytes are gone, would wait for them for ever. */
void startOwnMessageLoop();

/** A screenshot of the whole display as a test artefact: <name>.png in the artefacts folder of the
    test program's build folder. */
std::string saveScreenshot (const std::string& name);

/** Makes the file choosers of this process the framework's own, whatever desktop dialogs (zenity,
    kdialog) the machine has, so that a test can drive them. The framework looks for those along PATH
    once per process and keeps the answer: this makes that look, with a PATH on which none is found.
    False when an earlier look of this process found one. */
bool useFrameworkFileChoosers();

/** The top-level window (on the desktop) with this name, or null. */
juce::Component* topLevelNamed (const juce::String& name);

/** A processor standing in for Sonavel's: a stereo output bus, a text state it reports and takes,
    and an editor of 600 x 400 that is resizable between 300 x 200 and 1200 x 800. Counts its
    instances and its state saves. */
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor();
    ~TestProcessor() override;

    std::string state = "defaults";
    int stateSaves = 0;
    int serial = 0;

    static int created;
    static int alive;

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& data) override;
    void setStateInformation (const void* data, int size) override;
};

} // namespace frametest
