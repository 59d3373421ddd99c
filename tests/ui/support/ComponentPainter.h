#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace uitest
{

/** Where the view tests leave their pictures: the "artefacts" folder beside this test program's
    build folder (<build>/tests/ui/artefacts), made when missing. */
juce::File artefactFolder();

/** `component` painted with its children into an image of its own size times `scale` (1: design
    pixels, 2: a high-density screen), as the framework paints it on screen. Message thread; needs
    the framework's GUI support (a ScopedJuceInitialiser_GUI), not a display. */
juce::Image paintAt (juce::Component& component, float scale);

/** The two pictures a view test leaves to be looked at: `component` painted at scale 1 and 2 into
    artefactFolder() as "<name>@1x.png" and "<name>@2x.png" (replacing older ones). Returns the
    first file; adds a test failure and returns a missing file when either cannot be written. */
juce::File paintToPng (juce::Component& component, const std::string& name);

} // namespace uitest
