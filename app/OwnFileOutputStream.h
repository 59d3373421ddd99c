#pragma once

#include <juce_core/juce_core.h>

namespace rev
{

/** A juce::OutputStream over a file the file layer made (platform::OwnSideFile, OwnFolder::createNew):
    it writes to that descriptor only, never opening a name, so that the framework's writers fill a
    file made exclusively and never through a link. Unbuffered: each write is one write(2). The
    descriptor stays its owner's and must outlive the stream.

    One thread at a time. */
class OwnFileOutputStream : public juce::OutputStream
{
public:
    explicit OwnFileOutputStream (int descriptor) noexcept : fd (descriptor) {}

    /** False once a write or a seek failed (a full disk). */
    bool isOk() const noexcept { return ok; }

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t bytes) override;

private:
    int fd;
    juce::int64 position = 0;
    bool ok = true;
};

} // namespace rev
