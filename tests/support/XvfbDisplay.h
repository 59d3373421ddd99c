#pragma once

#include <string>

namespace testsupport
{

/** A private X display for tests that need one: starts Xvfb on a free display number (Xvfb picks it
    and reports it through -displayfd), 1600 x 1000 at 24 bits unless told another size, and stops it
    again when the object goes. When Xvfb is not installed or does not start, `available` is false and `whyNot` says why,
    so that the tests can skip with that message. Xvfb is tied to the thread that makes the object
    (spawnTiedChild): make it on a thread that outlives it, and it never outlives the test process. */
class XvfbDisplay
{
public:
    XvfbDisplay (int width = 1600, int height = 1000);
    ~XvfbDisplay();

    XvfbDisplay (const XvfbDisplay&) = delete;
    XvfbDisplay& operator= (const XvfbDisplay&) = delete;

    bool available() const { return ! name.empty(); }
    const std::string& whyNot() const { return failure; }

    /** ":N", the value for DISPLAY. */
    const std::string& display() const { return name; }

    /** Writes a PNG of the whole screen (xwd, then ImageMagick's convert); false when either fails. */
    bool screenshot (const std::string& pngPath) const;

private:
    int pid = -1;
    std::string name;
    std::string failure;
};

} // namespace testsupport
