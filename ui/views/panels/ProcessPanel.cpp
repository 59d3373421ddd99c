#include "ui/views/panels/ProcessPanel.h"

#include "analysis/EngineSpeed.h"
#include "analysis/FormatDuration.h"
#include "scene/StemKey.h"
#include "session/StemSource.h"
#include "ui/Model.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/controls/TickBox.h"

#include <cmath>

namespace rev::ui
{

namespace
{
constexpr std::int32_t allParts = 63;
constexpr int chipColumns = 3;

juce::Font smallFont() { return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f); }
juce::Font labelFont() { return LookAndFeel::fontFor (FontStyle::expandedSemiBold, 11.0f, 0.06f); }

/** The highest part index the result processed; -1 for none. */
int highestProcessedPart (const StemSource& source)
{
    int highest = -1;
    for (int part = 0; part < ProcessOptions::partCountMax; ++part)
        if (source.present[(size_t) part])
            highest = part;
    return highest;
}

} // namespace

ProcessPanel::ProcessPanel (Model& viewModel) : model (viewModel)
{
    modeSelector.setTooltip ("Full Mix splits a whole song into parts. Single Track treats the audio as one part, "
                             "like a vocal, a drum kit or a guitar.");
    strengthSelector.setTooltip ("How much of the recorded reverb to remove.");
    processButton.style = Pill::filled;
    cancelButton.style = Pill::plain;

    modeSelector.onChange = [this] (int index)
    {
        options.single = index == 1;
        resized();
        refresh();
    };
    strengthSelector.onChange = [this] (int index)
    {
        options.strength = index;
        refresh();
    };
    processButton.onClick = [this] { processPressed(); };
    cancelButton.onClick = [this] { cancelPressed(); };

    for (auto* child : { static_cast<juce::Component*> (&modeSelector), static_cast<juce::Component*> (&strengthSelector),
                         static_cast<juce::Component*> (&processButton), static_cast<juce::Component*> (&cancelButton) })
        addAndMakeVisible (child);
}

ProcessPanel::~ProcessPanel() { stopTimer(); }

int ProcessPanel::chosenPartCount (const ProcessOptions& chosen)
{
    if (chosen.single)
        return chosen.stem >= 0 && chosen.stem < ProcessOptions::partCountMax ? 1 : 0;
    int count = 0;
    for (int part = 0; part < ProcessOptions::partCountMax; ++part)
        if ((chosen.parts & (1 << part)) != 0)
            ++count;
    return count;
}

juce::String ProcessPanel::sourceLine (const juce::String& name, double durationSeconds)
{
    auto line = name.isEmpty() ? juce::String ("The audio") : name;
    if (durationSeconds > 0.0)
    {
        const auto whole = static_cast<std::int64_t> (std::floor (durationSeconds));
        line << ", " << juce::String (whole / 60) << ":" << juce::String (whole % 60).paddedLeft ('0', 2);
    }
    return line;
}

juce::String ProcessPanel::strengthDescription (int strength)
{
    switch (strength)
    {
        case 0: return "Removes halls, plates and long rooms; keeps short rooms.";
        case 1: return "Also removes medium rooms; keeps small rooms and ambience.";
        case 3: return "Removes even more of a small room's ring. Drum hits can soften a little.";
        default: return "Removes all reverb, including small drum rooms.";
    }
}

void ProcessPanel::open (int reason)
{
    openReason = reason;
    options = model.getProcessOptions();
    const auto source = model.getStatus().source;
    if (source != nullptr && source->processed)
    {
        options.single = source->single;
        if (options.single)
            options.stem = highestProcessedPart (*source);
        options.strength = source->strength;
    }
    options.parts = allParts;

    EngineSpeed::instance()->measureIfNeeded();

    setVisible (true);
    toFront (true);
    resized();
    refresh();
    startTimer (tickMs);
}

void ProcessPanel::refresh()
{
    const int mode = options.single ? 1 : 0;
    if (modeSelector.selected != mode)
    {
        modeSelector.selected = mode;
        modeSelector.repaint();
    }
    if (strengthSelector.selected != options.strength)
    {
        strengthSelector.selected = options.strength;
        strengthSelector.repaint();
    }
    processButton.setEnabled (chosenPartCount (options) > 0);
    repaint();
}

void ProcessPanel::processPressed()
{
    if (chosenPartCount (options) == 0)
        return;
    openReason = reasonProcessAgain;
    setVisible (false);
    stopTimer();
    model.process (options);
}

void ProcessPanel::cancelPressed()
{
    setVisible (false);
    stopTimer();
    if (openReason == reasonNewSource)
        model.resetSession();
    openReason = reasonProcessAgain;
}

void ProcessPanel::resized()
{
    const bool single = options.single;
    const int height = single ? singleTrackHeight : fullMixHeight;
    const int left = (getWidth() - cardWidth) / 2;
    const int top = (getHeight() - height) / 2;
    card = { left, top, cardWidth, height };
    const auto at = [left, top] (int x, int y, int w, int h) { return juce::Rectangle<int> (left + x, top + y, w, h); };

    // Single Track has no chips: what lies below them moves up by their rows.
    const int shift = single ? 106 : 0;
    inputLabel = at (32, 96, 496, 20);
    modeSelector.setBounds (at (32, 116, 264, 32));
    partsLabel = single ? juce::Rectangle<int>() : at (32, 168, 496, 20);
    for (int i = 0; i < ProcessOptions::partCountMax; ++i)
        chips[(size_t) i] = single ? juce::Rectangle<int>()
                                   : at (32 + 165 * (i % chipColumns), 188 + 36 * (i / chipColumns), 157, 32);
    modeLine = at (32, 260 - shift, 496, 20);
    strengthLabel = at (32, 296 - shift, 496, 20);
    strengthSelector.setBounds (at (32, 316 - shift, 264, 32));
    strengthLine = at (32, 348 - shift, 496, 22);
    estimateArea = at (32, 406 - shift, 260, 34);
    cancelButton.setBounds (at (304, 406 - shift, 92, 34));
    processButton.setBounds (at (404, 406 - shift, 124, 34));
}

void ProcessPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::withAlpha (Palette::well, 0xc7));
    const auto cardArea = card.toFloat();
    g.setColour (juce::Colour (Palette::overlay));
    g.fillRoundedRectangle (cardArea, 10.0f);
    g.setColour (Palette::withAlpha (Palette::text, 0x2b));
    g.drawRoundedRectangle (cardArea.getX() + 0.5f, cardArea.getY() + 0.5f, cardArea.getWidth() - 1.0f,
                            cardArea.getHeight() - 1.0f, 10.0f, 1.0f);

    const int left = card.getX() + 32;
    g.setColour (juce::Colour (Palette::text));
    g.setFont (LookAndFeel::fontFor (FontStyle::expandedSemiBold, 20.0f, 0.0f));
    g.drawText ("Process", juce::Rectangle<int> (left, card.getY() + 28, 496, 28), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (Palette::textMuted));
    g.setFont (smallFont());
    g.drawText (sourceLine (model.getStatus().sourceName, model.getDurationSeconds()),
                juce::Rectangle<int> (left, card.getY() + 56, 496, 20), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (Palette::textSoft));
    g.setFont (labelFont());
    g.drawText ("Input", inputLabel, juce::Justification::topLeft, true);
    if (! options.single)
        g.drawText ("Parts to process", partsLabel, juce::Justification::topLeft, true);
    g.drawText ("Removal amount", strengthLabel, juce::Justification::topLeft, true);

    if (! options.single)
        for (int i = 0; i < ProcessOptions::partCountMax; ++i)
            paintChip (g, i);

    g.setColour (juce::Colour (Palette::textMuted));
    g.setFont (smallFont());
    g.drawText (options.single ? "The whole track is processed as one part. Nothing is separated."
                               : "Unselected parts play unchanged and are hidden from the parts list.",
                modeLine, juce::Justification::centredLeft, true);
    g.drawText (strengthDescription (options.strength),
                strengthLine.withTrimmedTop (4).withHeight (juce::jmax (0, strengthLine.getHeight() - 4)),
                juce::Justification::centredLeft, true);

    paintEstimate (g);
}

void ProcessPanel::paintChip (juce::Graphics& g, int index) const
{
    const auto chip = chips[(size_t) index].toFloat();
    const bool ticked = (options.parts & (1 << index)) != 0;
    if (index == hoverChip)
    {
        g.setColour (Palette::withAlpha (Palette::text, 0x0a));
        g.fillRoundedRectangle (chip.withX (chip.getX() - 2.0f).withWidth (chip.getWidth() + 4.0f), 6.0f);
    }
    // The box's top follows integer arithmetic, as the chip's height is whole pixels.
    const float boxTop = chip.getY() + (float) (chips[(size_t) index].getHeight() / 2 - 9);
    paintTickBox (g, { chip.getX() + 2.0f, boxTop }, ticked);

    g.setColour (juce::Colour (ticked ? Palette::text : Palette::textSoft));
    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 14.0f, 0.0f));
    g.drawText (kStemKeys[(size_t) index].displayName, chip.withTrimmedLeft (30.0f), juce::Justification::centredLeft, true);
}

ProcessPanel::Estimate ProcessPanel::estimate()
{
    if (chosenPartCount (options) == 0)
        return { {}, "Choose at least one part." };
    const auto speed = EngineSpeed::instance();
    const double seconds = speed->estimateSeconds (options, model.getDurationSeconds(), model.getSampleRate());
    if (seconds >= 0.0)
        return { "Estimated time", formatDuration (seconds) };
    if (speed->isThreadRunning())
        return { "Estimated time", "Measuring this computer's speed..." };
    return {};
}

void ProcessPanel::paintEstimate (juce::Graphics& g)
{
    const auto shown = estimate();
    if (shown.value.isEmpty())
        return;
    const bool noPart = shown.label.isEmpty();
    const auto area = estimateArea;
    const int half = area.getHeight() / 2;
    g.setColour (juce::Colour (Palette::textMuted));
    g.setFont (smallFont());
    g.drawText (shown.label, area.withHeight (half), juce::Justification::bottomLeft, true);
    g.setColour (juce::Colour (noPart ? Palette::textMuted : Palette::text));
    g.setFont (LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f));
    g.drawText (shown.value, area.withTrimmedTop (half), juce::Justification::topLeft, true);
}

int ProcessPanel::chipAt (juce::Point<int> position) const
{
    if (options.single)
        return -1;
    for (int i = 0; i < ProcessOptions::partCountMax; ++i)
        if (chips[(size_t) i].contains (position))
            return i;
    return -1;
}

void ProcessPanel::setHoverChip (int index)
{
    if (index == hoverChip)
        return;
    hoverChip = index;
    repaint();
}

void ProcessPanel::mouseMove (const juce::MouseEvent& e)
{
    const int chip = chipAt (e.getPosition());
    setHoverChip (chip);
    setMouseCursor (chip >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void ProcessPanel::mouseExit (const juce::MouseEvent&)
{
    hoverChip = -1;
    repaint();
}

void ProcessPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! card.contains (e.getPosition()))
    {
        cancelPressed();
        return;
    }
    const int chip = chipAt (e.getPosition());
    if (chip < 0)
        return;
    options.parts ^= 1 << chip;
    refresh();
}

void ProcessPanel::timerCallback()
{
    if (! isVisible())
    {
        stopTimer();
        return;
    }
    repaint (estimateArea.expanded (4).getIntersection (getLocalBounds()));
}

} // namespace rev::ui
