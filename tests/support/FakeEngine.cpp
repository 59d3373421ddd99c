#include "tests/support/FakeEngine.h"

#include <sys/stat.h>

namespace testsupport
{

FakeEngine::FakeEngine (const juce::File& folder, const juce::String& body)
    : script (folder.getChildFile ("sonavel_engine")), callLog (folder.getChildFile ("calls.txt"))
{
    folder.createDirectory();
    callLog.deleteFile();
    const juce::String text = "#!/bin/sh\n"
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

} // namespace testsupport
