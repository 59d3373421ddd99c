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
//
// A compressed file (FLAC, Ogg) is decoded as long as its header claims, up to 40 s at its rate,
// whatever it holds: a 557-byte FLAC file claiming 40 s at 655 kHz takes seconds and 200 MB. The
// target leaves such claims (more than longestClaim frames) at the opening, or a run spends its
// time on them alone.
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

constexpr juce::int64 longestClaim = 1 << 20;

bool claimsFromHeader (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    return format == "WAV file" || format == "AIFF file" || format == "CAF file";
}

/** True when the file is opened and its claim is one the run can afford to decode. */
bool importSteps (const juce::File& file)
{
    auto& library = rev::IrLibrary::instance();
    auto reader = library.openImportedReader (file);
    if (reader == nullptr)
        return true;
    if (! claimsFromHeader (*reader) && reader->lengthInSamples > longestClaim)
        return false;
    const auto decoded = rev::IrFileSamples::decode (*reader, rev::IrCache::maxSeconds);
    if (! decoded)
        return true;
    const auto& samples = decoded->samples;
    if (! usableRate (decoded->sampleRate) || samples.getNumSamples() < 1 || samples.getNumChannels() < 1
        || samples.getNumChannels() > 2 || samples.getNumSamples() > rev::IrCache::maxSeconds * decoded->sampleRate + 1)
        __builtin_trap();
    auto info = rev::analyseIr (samples, decoded->sampleRate);
    if (! std::isfinite (info.rt60) || ! std::isfinite (info.length))
        __builtin_trap();
    (void) rev::irTags (info);
    return true;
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
    if (importSteps (file) && count % 256 == 0)
        loadThroughCache (file);
    file.deleteFile();
    ++count;
    return 0;
}
