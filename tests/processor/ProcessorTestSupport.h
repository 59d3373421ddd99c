#pragma once

#include "app/DiagnosticLog.h"
#include "app/RunningStandalone.h"
#include "processor/SonavelProcessor.h"

#include <memory>
#include <string>
#include <vector>

namespace processortest
{

/** The records of `code` logged since `sequence`, each as its text without time stamp or line feed. */
inline std::vector<std::string> recordsSince (std::uint64_t sequence, std::uint16_t code)
{
    const std::lock_guard<std::mutex> guard (rev::diag::memoryMutex);
    std::vector<std::string> texts;
    for (const auto& line : rev::diag::logMemory().recentLines)
        if (line.sequence >= sequence && line.code == code)
            texts.push_back (line.text.substr (line.text.find ("  ") + 2, line.text.size() - line.text.find ("  ") - 3));
    return texts;
}

/** The sequence number the next logged line will take. */
inline std::uint64_t nextSequence()
{
    const std::lock_guard<std::mutex> guard (rev::diag::memoryMutex);
    return rev::diag::logMemory().nextSequence;
}

/** Makes a processor of one wrapper type, as the framework would. */
inline std::unique_ptr<SonavelProcessor> makeProcessor (bool standalone)
{
    rev::runningStandalone = standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                             : juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<SonavelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    rev::runningStandalone = false;
    return processor;
}

/** A part parameter's plain value. */
inline float partValue (SonavelProcessor& processor, int part, int row)
{
    auto* parameter = processor.parameterListeners->partParam (part, row);
    return parameter->convertFrom0to1 (parameter->getValue());
}

/** Sets a part parameter's plain value through the host parameter. */
inline void setPlainValue (SonavelProcessor& processor, int part, int row, float value)
{
    auto* parameter = processor.parameterListeners->partParam (part, row);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

} // namespace processortest
