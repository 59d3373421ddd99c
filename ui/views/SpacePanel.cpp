/*
 * Keeps the shown part and the layout flag, and passes a mouse press anywhere on the panel to the
 * owner's callback.
 */
#include "ui/views/SpacePanel.h"

namespace rev::ui
{

void SpacePanel::setPart (int newPart)
{
    part = juce::jlimit (0, 5, newPart);
    repaint();
}

void SpacePanel::setWide (bool shouldBeWide)
{
    if (wide == shouldBeWide)
        return;
    wide = shouldBeWide;
    resized();
    repaint();
}

void SpacePanel::mouseDown (const juce::MouseEvent&)
{
    if (onOpenBrowser != nullptr)
        onOpenBrowser();
}

} // namespace rev::ui
