#pragma once

#include "platform/OwnFile.h"

#include <juce_core/juce_core.h>

namespace rev
{

/** A juce::InputStream over a file opened through platform::OwnFile under a rule of
    platform::ownpaths: never waiting on a FIFO, never a device or a folder, a link followed only
    where the rule allows, a file over the budget refused. It reads and measures its own descriptor
    (never the name again), so it keeps reading the file it opened whatever happens to the name.
    Where the framework's readers take a stream, this stands in for juce::FileInputStream.

    One thread at a time; reads block only as a regular file's reads do. */
class OwnFileInputStream : public juce::InputStream
{
public:
    OwnFileInputStream (const juce::File& file, const platform::OwnFile::Rule& rule);

    /** Reads a file already opened and checked (OwnFolder::openFile), from its start. */
    explicit OwnFileInputStream (platform::OwnFile::Opened file);

    bool openedOk() const noexcept { return opened.isOpen(); }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    platform::OwnFile::Opened opened;
    juce::int64 position = 0;
};

} // namespace rev
