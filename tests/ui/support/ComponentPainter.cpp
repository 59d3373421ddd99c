/*
 * Renders a component off screen at two scales and saves both as PNG files, creating the folder
 * first. A failed write is recorded as a test failure here, so callers need not check for it.
 */
#include "tests/ui/support/ComponentPainter.h"

#include <gtest/gtest.h>

namespace uitest
{

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's file stream appends to an existing file, so an older picture has to be removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

juce::File artefactFolder()
{
    const juce::File folder (SONAVEL_UI_ARTEFACT_DIR);
    folder.createDirectory();
    return folder;
}

juce::Image paintAt (juce::Component& component, float scale)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

juce::File paintToPng (juce::Component& component, const std::string& name)
{
    const auto folder = artefactFolder();
    const auto first = folder.getChildFile (name + "@1x.png");
    const auto second = folder.getChildFile (name + "@2x.png");
    if (writePng (paintAt (component, 1.0f), first) && writePng (paintAt (component, 2.0f), second))
        return first;
    ADD_FAILURE() << "cannot write the pictures of " << name << " into " << folder.getFullPathName();
    return {};
}

} // namespace uitest
