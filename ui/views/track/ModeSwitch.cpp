/*
 * Shows the model's mode on two segments and fades a caption in under the hovered one. A choice
 * goes to the model first and is then read back by refresh, so the selection follows what the
 * model reports. One timer does both the polling and the fading: hovering switches it to the fast
 * interval, and timerCallback returns it to the slow one once both captions have reached their
 * targets. The caption alphas link the two halves, written by stepCaptions and read by paint.
 */
#include "ui/views/track/ModeSwitch.h"

#include "ui/Model.h"
#include "ui/ViewClock.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/ColourMath.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
const char* const captions[] = { "Lower quality", "Best quality" };

juce::Font captionFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}
} // namespace

ModeSwitch::ModeSwitch (Model& m) : model (m)
{
    // Clicks beside the segments fall through to whatever lies beneath this component.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (modeSegments);
    modeSegments.dots = { juce::Colour (Palette::record), juce::Colour (Palette::accent) };
    modeSegments.onChange = [this] (int index)
    {
        model.setMode (index);
        refresh();
    };
    modeSegments.onHover = [this] (int)
    {
        // Restarts the fade clock. Otherwise the first fast tick would also count the time since
        // the last idle tick, and 100 ms of it is already enough to finish the 90 ms fade-in in
        // one jump.
        lastTick = ViewClock::monotonicMs();
        startTimer (fadeTickMs);
    };
    refresh();
    startTimer (idleTickMs);
}

void ModeSwitch::refresh()
{
    const int mode = model.getMode();
    if (mode != modeSegments.selected)
    {
        modeSegments.selected = mode;
        modeSegments.repaint();
    }
    const auto tip = model.isAra() ? "Not available in ARA mode in this DAW. Use Sonavel as a regular insert for Live."
                                   : "Live isn't installed yet.";
    modeSegments.setSegmentEnabled (Model::modeLive, model.isLiveAvailable(), tip);
}

void ModeSwitch::setWide (bool isWide)
{
    if (wide == isWide)
        return;
    wide = isWide;
    // The component's own size has not changed, so JUCE would not call resized by itself.
    resized();
    repaint();
}

void ModeSwitch::resized()
{
    const int w = wide ? 1 : 0;
    // Both layouts keep the same centre line, 7 px above the middle: at height 64 the segments
    // span 8 to 42, or 10 to 40 when wide.
    modeSegments.setBounds (0, (getHeight() + 4 * w - 48) / 2, 172, wide ? 30 : 34);
}

juce::Rectangle<int> ModeSwitch::captionBounds (int index) const
{
    const auto segments = modeSegments.getBounds();
    const int textWidth = (int) std::ceil (captionFont().getStringWidthFloat (captions[index]));
    // Centres the box under its segment, at a quarter or three quarters of the width: 43 and 129
    // for 172 px. A 60 px text gives a 78 px box starting at 4 for the first.
    return { segments.getX() + (segments.getWidth() * (2 * index + 1)) / 4 - (textWidth + 18) / 2,
             segments.getBottom() + 4, textWidth + 18, 20 };
}

void ModeSwitch::paint (juce::Graphics& g)
{
    const auto segments = modeSegments.getBounds();
    g.setColour (Palette::withAlpha (Palette::text, 0x18));
    g.fillRect (188, segments.getY() + segments.getHeight() / 2 - 15, 1, 30);

    for (int i = 0; i < 2; ++i)
    {
        const float a = captionAlphas[(size_t) i];
        if (a <= 0.0f)
            continue;
        const auto box = captionBounds (i).toFloat();
        g.setColour (ColourMath::withAlphaFraction (juce::Colour (Palette::overlay), a));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (Palette::withAlpha (Palette::text, (juce::uint8) std::min (255L, std::lround (43.0f * a))));
        // The half-pixel inset centres the 1 px outline on whole pixels, keeping it sharp and
        // inside the box.
        g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, std::max (0.0f, box.getWidth() - 1.0f),
                                std::max (0.0f, box.getHeight() - 1.0f), 4.0f, 1.0f);
        g.setColour (ColourMath::withAlphaFraction (juce::Colour (Palette::text), a));
        g.setFont (captionFont());
        g.drawText (captions[i], box, juce::Justification::centred, false);
    }
}

bool ModeSwitch::stepCaptions (double elapsedMs)
{
    const int hovered = modeSegments.hovered;
    // A disabled segment gets no caption; its tooltip gives the reason instead.
    const bool showsOne = hovered >= 0 && ! modeSegments.isSegmentDisabled (hovered);
    bool moving = false;
    for (int i = 0; i < 2; ++i)
    {
        const float target = showsOne && hovered == i ? 1.0f : 0.0f;
        auto& alpha = captionAlphas[(size_t) i];
        // Exact comparison works because the steps below are clamped to the target, landing on
        // exactly 0 or 1. At 16 ms a tick, a full fade-in takes six steps.
        if (alpha == target)
            continue;
        if (alpha < target)
            alpha = std::min (1.0f, alpha + (float) (elapsedMs / fadeInMs));
        else
            alpha = std::max (0.0f, alpha - (float) (elapsedMs / fadeOutMs));
        repaint();
        moving = moving || alpha != target;
    }
    return moving;
}

void ModeSwitch::timerCallback()
{
    refresh();
    const double now = ViewClock::monotonicMs();
    const double elapsed = juce::jlimit (0.0, 100.0, now - lastTick);
    lastTick = now;
    const int interval = stepCaptions (elapsed) ? fadeTickMs : idleTickMs;
    // Starting a timer again restarts its countdown, so it is left alone while the interval stays
    // the same.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

} // namespace rev::ui
