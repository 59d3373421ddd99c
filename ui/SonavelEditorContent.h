#pragma once

#include "ui/SonavelEditor.h"
#include "ui/views/panels/ExportPanel.h"
#include "ui/views/track/Header.h"
#include "ui/views/track/ModeSwitch.h"
#include "ui/views/panels/ProcessPanel.h"
#include "ui/views/rooms/RoomBrowser.h"
#include "ui/views/panels/SettingsPage.h"
#include "ui/views/rooms/SpacePanel.h"
#include "ui/views/parts/StemList.h"
#include "ui/views/track/Timeline.h"

/** The one component holding every view of the editor, stacked in member order: the header, the
    timeline, the parts list, the space panel, the mode switch over the header, then the room browser,
    the export panel, the process panel and the settings page, which start hidden. Lays them out in the
    1240 x 818 design (normal) or across a wide host view (wide). Owns the views by value; the editor
    destroys it before the model they refer to. Message thread. */
class SonavelEditor::Content : public juce::Component
{
public:
    Content (rev::ui::Model& model, std::shared_ptr<rev::ui::Masks> masks);

    /** Switches between the normal and the wide layout, passing the state to the views that keep
        their own copy, and lays everything out again. */
    void setWide (bool wide);
    bool isWide() const noexcept { return wide; }
    bool showsPartsList() const noexcept { return partsListShown; }

    /** The timeline's strip above the waveform: 36 high normally, 30 when wide. */
    int getTopStripHeight() const noexcept { return timeline.topStripHeight; }

    void resized() override;
    void paint (juce::Graphics& g) override;

    rev::ui::Header header;
    rev::ui::Timeline timeline;
    rev::ui::StemList partsList;
    rev::ui::SpacePanel spacePanel;
    rev::ui::ModeSwitch modeSwitch;
    rev::ui::RoomBrowser roomBrowser;
    rev::ui::ExportPanel exportPanel;
    rev::ui::ProcessPanel processPanel;
    rev::ui::SettingsPage settingsPage;

private:
    void placeModeSwitch();

    bool partsListShown = false;
    bool wide = false;

    JUCE_DECLARE_NON_COPYABLE (Content)
};
