/*
 * The fixture's files and the session text that names them are made separately, so paths, rate and
 * length must agree between the two. The text may carry a placeholder folder, replaced before the
 * block is built.
 */
#include "tests/fuzz/processor/StateFixture.h"

#include "analysis/ProcessOptions.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/ResultFolder.h"

namespace statefuzz
{

std::unique_ptr<SonavelProcessor> makePlugIn()
{
    // Creating the manager first makes the calling thread the message thread.
    juce::MessageManager::getInstance();
    return processortest::makeProcessor (false);
}

juce::MemoryBlock blockOfText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356); // "VC2!"
    // The length leaves out the closing zero: "abc" stores 3 in a block of 12 bytes.
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void writeTakeFixture (const std::string& folder)
{
    testsupport::writeWav (folder + "/take.wav", testsupport::ResultFolder::noiseFor ("take", 4800), 48000);
    testsupport::ResultFolder (folder + "/result").source (48000, 4800).part ("vocals", 48000, 4800).rest (48000, 4800);
}

std::string sessionXml (const std::string& folder)
{
    // Both options attributes share this string. It and the folder are inserted unescaped, so
    // neither may hold XML special characters.
    const auto options = rev::ProcessOptions().describe().toStdString();
    return "<SESSION name=\"Take\" options=\"" + options + "\" quality=\"best\" instance=\"0123456789abcdef\">"
           "<TAKE recording=\"" + folder + "/take.wav\" start=\"1.5\" rate=\"48000\" length=\"4800\">"
           "<RESULT options=\"" + options + "\" folder=\"" + folder + "/result\"/></TAKE></SESSION>";
}

} // namespace statefuzz
