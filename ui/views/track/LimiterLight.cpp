/*
 * Polls the limiter, turns its gain into a held and slowly released reduction, and paints that as
 * a label and a bar. The owner drives it by calling refresh repeatedly; a click flips the model's
 * switch and refreshes at once instead of waiting for the next call. refresh feeds the gain
 * through holdOrRelease, then derives the dB value, the tooltip and a rounded level from the held
 * gain. Painting reads only the stored state and never asks the model.
 */
#include "ui/views/track/LimiterLight.h"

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
/** The share of a reduction left after each 0.6 s of release. */
constexpr double releaseShare = 0.109;
constexpr double releaseSeconds = 0.6;

juce::String tooltipFor (bool on, float reduction)
{
    if (! on)
        return "Output limiter: off. Click to turn it on.";
    if (reduction > 0.0f)
        return "Output limiter: " + juce::String (-reduction, 1) + " dB. Click to turn it off.";
    return "Output limiter: on. Prevents clipping. Click to turn it off.";
}
} // namespace

LimiterLight::LimiterLight (Model& m) : juce::Button ("Output limiter"), model (m)
{
    setTooltip ("Output limiter: on");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void LimiterLight::clicked()
{
    model.setLimiterOn (! model.getLimiterOn());
    refresh();
}

void LimiterLight::holdOrRelease (float gain, double nowMs)
{
    // A gain above 1 counts as no new measurement and lets the release run. One up to 1 replaces
    // the held gain, even with a smaller reduction; the floor keeps log10 in refresh finite.
    if (gain <= 1.0f)
    {
        heldGain = std::max (gain, 1.0e-6f);
        holdStart = nowMs;
    }
    else if (nowMs - holdStart > holdMs && lastRefresh > 0.0)
    {
        // The release follows elapsed time, not the number of calls: 50 ms after a held gain of
        // 0.5 (6.0 dB), the gain is about 0.584 (4.7 dB). A clock running backwards releases
        // nothing, and a long gap counts as one second at most.
        const double seconds = (nowMs - lastRefresh) / 1000.0;
        const double exponent = seconds < 0.0 ? 0.0 : std::min (seconds, 1.0) / releaseSeconds;
        heldGain = (float) (1.0 - (1.0 - heldGain) * std::pow (releaseShare, exponent));
    }
    lastRefresh = nowMs;
}

void LimiterLight::refresh()
{
    const bool on = model.getLimiterOn();
    const float gain = model.takeLimiterGain();
    holdOrRelease (gain, ViewClock::monotonicMs());

    int newLevel = -2;
    if (on)
    {
        float r = heldGain < 1.0f ? -20.0f * std::log10 (heldGain) : 0.0f;
        // The release only approaches a gain of 1, so this cut-off is what ends it.
        if (r < 0.05f)
            r = 0.0f;
        reductionDb = r;
        // Tenths of a dB decide whether to repaint: 4.67 and 4.71 both give 47. Above 12 dB the
        // level stays at 120 while the tooltip still shows the full value.
        newLevel = (int) std::lround (std::min (r, 12.0f) * 10.0f);
    }
    else
    {
        heldGain = 1.0f;
        reductionDb = 0.0f;
    }

    const auto tip = tooltipFor (on, reductionDb);
    if (tip != getTooltip())
        setTooltip (tip);
    limiterOn = on;
    if (newLevel != level)
    {
        level = newLevel;
        repaint();
    }
}

void LimiterLight::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> track (w - 8.0f, h / 2.0f - 8.0f, 4.0f, 16.0f);
    const juce::Rectangle<float> labelArea (4.0f, 0.0f, std::max (0.0f, w - 16.0f), h);

    if (highlighted)
    {
        g.setColour (Palette::withAlpha (Palette::text, 0x0d));
        g.fillRoundedRectangle (0.0f, 2.0f, w, std::max (0.0f, h - 4.0f), 4.0f);
    }

    juce::Colour label;
    if (limiterOn)
    {
        g.setColour (juce::Colour (Palette::well));
        g.fillRoundedRectangle (track, 1.5f);

        const float r = reductionDb;
        // Colour strength runs from 1 to 6 dB, bar length from 0 to 12 dB. At 3.5 dB the strength
        // is 0.5 and the bar about 4.7 px of 16.
        const float strength = juce::jlimit (0.0f, 1.0f, (r - 1.0f) / 5.0f);
        const float share = juce::jlimit (0.0f, 1.0f, r / 12.0f);
        if (share > 0.0f)
        {
            g.setColour (ColourMath::withAlphaFraction (juce::Colour (Palette::warn), 0.65f + 0.35f * strength));
            // At least 2 px, or a reduction of a few tenths would be too thin to see.
            g.fillRoundedRectangle (track.withHeight (std::max (2.0f, 16.0f * share)), 1.5f);
        }
        if (r > 0.0f)
            label = juce::Colour (Palette::text).interpolatedWith (juce::Colour (Palette::warn), strength);
        else
            label = juce::Colour (highlighted ? Palette::text : Palette::textSoft);
    }
    else
    {
        label = juce::Colour (highlighted ? Palette::textSoft : Palette::textMuted);
    }

    g.setColour (Palette::withAlpha (Palette::text, 0x2b));
    g.drawRoundedRectangle (track, 1.5f, 1.0f);

    g.setColour (label);
    g.setFont (LookAndFeel::fontFor (FontStyle::expandedSemiBold, 9.0f, 0.08f));
    g.drawText ("LIMIT", labelArea, juce::Justification::centredRight, false);
}

} // namespace rev::ui
