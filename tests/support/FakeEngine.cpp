#include "tests/support/FakeEngine.h"

#include <sys/stat.h>

namespace testsupport
{

FakeEngine::FakeEngine (const juce::File& folder, const juce::String& body)
    : script (folder.getChildFile ("sonavel_engine")), callLog (folder.getChildFile ("calls.txt"))
{
    folder.createDirectory();
    callLog.deleteFile();
    // The script starts again under the group runner, so that what the body starts ends with the
    // script's process: a killed engine leaves nothing behind that writes into the test's folders.
    const juce::String text = "#!/bin/sh\n"
                              "[ -n \"$SONAVEL_FAKE_ENGINE_GROUP\" ] || { export SONAVEL_FAKE_ENGINE_GROUP=1; "
                              "exec '" SONAVEL_TEST_PROCESS_GROUP "' /bin/sh \"$0\" \"$@\"; }\n"
                              "calls='" + callLog.getFullPathName() + "'\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$calls\"; done\n"
                              "echo '---' >> \"$calls\"\n"
                              "args=\" $* \"\n"
                              "out=''; cpu=0\n"
                              "while [ $# -gt 0 ]; do\n"
                              "  case \"$1\" in\n"
                              "    --out) out=\"$2\"; shift ;;\n"
                              "    --device) [ \"$2\" = cpu ] && cpu=1; shift ;;\n"
                              "  esac\n"
                              "  shift\n"
                              "done\n"
                              "if [ -z \"$out\" ]; then out='" + folder.getChildFile ("no-out").getFullPathName() + "'; mkdir -p \"$out\"; fi\n"
                            + body + "\n";
    script.replaceWithText (text, false, false, "\n");
    ::chmod (script.getFullPathName().toRawUTF8(), 0755);
}

juce::Array<juce::StringArray> FakeEngine::calls() const
{
    juce::Array<juce::StringArray> all;
    juce::StringArray current;
    juce::StringArray lines;
    lines.addLines (callLog.loadFileAsString());
    for (const auto& line : lines)
    {
        if (line == "---")
        {
            all.add (current);
            current.clear();
        }
        else
        {
            current.add (line);
        }
    }
    return all;
}

juce::String FakeEngine::succeeding()
{
    return "echo '{\"event\": \"progress\", \"overall\": 0.25, \"remaining\": 3, \"stage\": \"separate\"}'\n"
           "echo '{\"event\": \"device\", \"name\": \"CPU fp32\", \"adapter\": \" Fake CPU \"}'\n"
           "echo '{\"event\": \"progress\", \"overall\": 0.75, \"remaining\": 1, \"stage\": \"write\"}'\n"
           "echo '{}' > \"$out/meta.json\"\n"
           "echo '{\"event\": \"done\"}'\n";
}

juce::String FakeEngine::identity (int delaySeconds)
{
    // The room files keep the input's header (everything up to the data chunk's size field) and
    // hold zeros for its samples. The check matters: without the input the sizes would be empty,
    // and "head -c -8 /dev/zero" never ends.
    return (delaySeconds > 0 ? "sleep " + juce::String (delaySeconds) + "\n" : juce::String())
           + "src=\"$out/source.wav\"\n"
             "[ -f \"$src\" ] || { echo 'no source.wav' >&2; exit 1; }\n"
             "size=$(wc -c < \"$src\")\n"
             "hdr=$(grep -obUa data \"$src\" | head -n 1 | cut -d: -f1)\n"
             "hdr=$((hdr + 8))\n"
             "for k in vocals drums bass guitar piano other; do\n"
             "  cp \"$src\" \"$out/dry_$k.wav\"\n"
             "  head -c $hdr \"$src\" > \"$out/room_$k.wav\"\n"
             "  head -c $((size - hdr)) /dev/zero >> \"$out/room_$k.wav\"\n"
             "done\n"
             "echo '{\"mode\": \"mix\", \"strength\": \"high\"}' > \"$out/meta.json\"\n"
             "echo '{\"event\": \"done\"}'\n";
}

} // namespace testsupport
