// Random bytes as an impulse-response file the user imports: the library's import (open, decode,
// analyse) and the sample cache's load must take or refuse the file without a fault, and what they
// take must be usable (two channels of equal length, at most 40 s of a rate from 1 Hz to 1 MHz).
//
// The library keeps every imported entry, and the cache every load, by the file's identifier until
// the process ends, so a run that sent every input through them under a name of its own would grow
// without bound. Every input therefore goes through the import's own steps (the library's opening,
// the decoding, the analysis), and one input in 256, the first one included, also through
// IrCache::load under an identifier of its own, which imports the file into the library and caches
// it as the application does.
#include "rooms/IrAnalysis.h"
#include "rooms/IrCache.h"
#include "rooms/IrFileSamples.h"
#include "rooms/IrLibrary.h"
#include "rooms/IrTags.h"
#include "tests/fuzz/support/FuzzHome.h"

#include <cmath>

namespace
{
bool usableRate (double rate)
{
    return rate >= rev::IrFileSamples::lowestRate && rate <= rev::IrFileSamples::highestRate;
}

void importSteps (const juce::File& file)
{
    auto& library = rev::IrLibrary::instance();
    auto reader = library.openImportedReader (file);
    if (reader == nullptr)
        return;
    const auto decoded = rev::IrFileSamples::decode (*reader, rev::IrCache::maxSeconds);
    if (! decoded)
        return;
    const auto& samples = decoded->samples;
    if (! usableRate (decoded->sampleRate) || samples.getNumSamples() < 1 || samples.getNumChannels() < 1
        || samples.getNumChannels() > 2 || samples.getNumSamples() > rev::IrCache::maxSeconds * decoded->sampleRate + 1)
        __builtin_trap();
    auto info = rev::analyseIr (samples, decoded->sampleRate);
    if (! std::isfinite (info.rt60) || ! std::isfinite (info.length))
        __builtin_trap();
    (void) rev::irTags (info);
}

void loadThroughCache (const juce::File& file)
{
    double rate = -1;
    const auto samples = rev::IrCache::load ("file:" + file.getFullPathName(), rate);
    if (samples == nullptr)
        return;
    if (samples->getNumChannels() != 2 || samples->getNumSamples() < 1 || ! usableRate (rate))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = [] {
        fuzzsupport::isolatedHome();
        fuzzsupport::releaseServicesAtExit();
        return juce::File (fuzzsupport::freshFolder ("imports"));
    }();
    static std::uint64_t count = 0;
    const auto file = folder.getChildFile ("ir" + juce::String (count) + ".wav");
    if (! fuzzsupport::writeFile (file.getFullPathName().toStdString(), data, size))
        __builtin_trap();
    importSteps (file);
    if (count % 256 == 0)
        loadThroughCache (file);
    file.deleteFile();
    ++count;
    return 0;
}
