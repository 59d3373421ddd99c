#pragma once

#include "processor/SonavelProcessor.h"

/** The processor's editor. So far it opens at its design size (1240 x 818) with its size rules
    (resizable with a corner resizer between 930 x 613 and 1984 x 1308 at the design's aspect ratio),
    which the standalone window follows; the views come later. Message thread. */
class SonavelEditor : public juce::AudioProcessorEditor
{
public:
    explicit SonavelEditor (SonavelProcessor& processor);
    ~SonavelEditor() override;

    void paint (juce::Graphics& g) override;

    static constexpr int designWidth = 1240;
    static constexpr int designHeight = 818;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonavelEditor)
};
