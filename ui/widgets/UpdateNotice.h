#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

/** The rounded notice that says an update is available. Hidden until setWidgetText gives it a
    text; the owner sets the click handler, which opens the download page. Message thread. */
class UpdateNotice : public juce::Button
{
public:
    UpdateNotice();

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};

/** Gives `notice` the text `text`: nothing happens when it already has it; otherwise the text is
    replaced, the notice is shown exactly when the text is not empty, and it is repainted. */
void setWidgetText (UpdateNotice& notice, const juce::String& text);

} // namespace rev::ui
