#include "ui/views/SpacePanel.h"

namespace rev::ui
{

void SpacePanel::setPart (int newPart)
{
    part = juce::jlimit (0, 5, newPart);
    repaint();
}

} // namespace rev::ui
