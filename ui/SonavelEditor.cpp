#include "ui/SonavelEditor.h"

SonavelEditor::SonavelEditor (SonavelProcessor& p) : juce::AudioProcessorEditor (p)
{
    setResizable (true, true);
    setResizeLimits (930, 613, 1984, 1308);
    getConstrainer()->setFixedAspectRatio (static_cast<double> (designWidth) / designHeight);
    setSize (designWidth, designHeight);
}

SonavelEditor::~SonavelEditor() = default;

void SonavelEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}
