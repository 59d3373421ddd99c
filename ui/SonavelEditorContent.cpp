/*
 * Places the editor's views by plain arithmetic on the content's own size. A change of arrangement
 * enters through setWide, which updates the views' own copies of the state before it calls
 * resized. That cuts the area from the top down and ends in placeModeSwitch, which reads the
 * header's logo position and therefore needs the header's bounds and width state to be settled
 * first.
 */
#include "ui/SonavelEditorContent.h"

#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int normalHeaderHeight = 62, wideHeaderHeight = 52;
constexpr int timelineHeight = 176;
constexpr int partsListWidth = 352;
constexpr int wideReference = 1772, wideRightBase = 732;
constexpr int minTimelineWidth = 420, minRightExtra = 620, maxRightExtra = 1040;
constexpr int modeSwitchOffset = 204, modeSwitchWidth = 189, modeSwitchOverhang = 14;
} // namespace

SonavelEditor::Content::Content (rev::ui::Model& model, std::shared_ptr<rev::ui::Masks> masks)
    : header (model, std::move (masks)),
      timeline (model),
      partsList (model),
      spacePanel (model),
      modeSwitch (model),
      roomBrowser (model),
      exportPanel (model),
      processPanel (model),
      settingsPage (model)
{
    // Asked once here, so the parts list's place in the normal layout is fixed for the life of the
    // content.
    partsListShown = model.wantsProcessPanel();
    for (auto* view : std::initializer_list<juce::Component*> { &header, &timeline, &partsList, &spacePanel, &modeSwitch,
                                                                &roomBrowser, &exportPanel, &processPanel })
        addAndMakeVisible (view);
    addChildComponent (settingsPage);
    partsList.setVisible (partsListShown);
    modeSwitch.setVisible (! model.hasOwnTransport());
}

void SonavelEditor::Content::setWide (bool shouldBeWide)
{
    if (wide == shouldBeWide)
        return;
    wide = shouldBeWide;
    if (header.isWide() != wide)
        header.setWide (wide);
    if (const int strip = wide ? 30 : 36; strip != timeline.topStripHeight)
    {
        timeline.topStripHeight = strip;
        timeline.resized();
        timeline.repaint();
    }
    spacePanel.setWide (wide);
    // The wide layout gives the parts list no bounds, so it has to be hidden there.
    partsList.setVisible (! wide && partsListShown);
    resized();
}

void SonavelEditor::Content::resized()
{
    const int W = getWidth(), H = getHeight();
    // Capping at H keeps the remaining height R from going negative in a very small window.
    const int h = std::min (H, wide ? wideHeaderHeight : normalHeaderHeight);
    const int R = H - h;
    header.setBounds (0, 0, W, h);
    settingsPage.setBounds (0, h, W, R);
    if (wide)
    {
        // Up to a width of 1772, L is 1040, c is raised to 620 and the timeline gets 420. At 2772,
        // L is 2040, c is 938 and the timeline gets 1102, leaving 1670 for the right side.
        const int L = std::max (W, wideReference) - wideRightBase;
        const int c = std::clamp (static_cast<int> (L * 0.46), minRightExtra, maxRightExtra);
        const int t = std::min (std::max (L - c, minTimelineWidth), W);
        timeline.setBounds (0, h, t, R);
        spacePanel.setBounds (t, h, W - t, R);
        roomBrowser.setBounds (t, h, W - t, R);
    }
    else
    {
        // At 1240 x 818 the header takes 62 and the timeline 176, so the lower row starts at 238
        // and is 580 high.
        const int t = std::min (R, timelineHeight);
        timeline.setBounds (0, h, W, t);
        const int y2 = h + t, R2 = R - t;
        roomBrowser.setBounds (0, y2, W, R2);
        if (partsListShown)
        {
            const int s = std::min (W, partsListWidth);
            partsList.setBounds (0, y2, s, R2);
            spacePanel.setBounds (s, y2, W - s, R2);
        }
        else
        {
            spacePanel.setBounds (0, y2, W, R2);
        }
    }
    exportPanel.setBounds (getLocalBounds());
    processPanel.setBounds (getLocalBounds());
    placeModeSwitch();
}

void SonavelEditor::Content::placeModeSwitch()
{
    if (modeSwitch.isWide() != wide)
        modeSwitch.setWide (wide);
    // The switch ends 15 pixels left of the logo (204 - 189) and hangs 14 pixels over the
    // timeline.
    const int logoEdge = static_cast<int> (std::floor (header.getLogoBounds().getX()));
    modeSwitch.setBounds (header.getX() + logoEdge - modeSwitchOffset, header.getY(), modeSwitchWidth,
                          header.getHeight() + modeSwitchOverhang);
}

void SonavelEditor::Content::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (rev::ui::Palette::window));
}
