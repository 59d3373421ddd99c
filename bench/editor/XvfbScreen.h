#pragma once

#include <string>

namespace editorbench
{

/** A private X display of a chosen screen size for the benchmark: starts Xvfb on a free display
    number (Xvfb picks it and reports it through -displayfd) and stops it when the object goes. The
    tests' display is 1600 x 1000, too small for the standalone window at scale 1.5 (1860 x 1227
    and its frame). When Xvfb is missing or does not start, `available` is false and `whyNot` says
    why. */
class XvfbScreen
{
public:
    XvfbScreen (int width, int height);
    ~XvfbScreen();

    XvfbScreen (const XvfbScreen&) = delete;
    XvfbScreen& operator= (const XvfbScreen&) = delete;

    bool available() const { return ! name.empty(); }
    const std::string& whyNot() const { return failure; }

    /** ":N", the value for DISPLAY. */
    const std::string& display() const { return name; }

private:
    int pid = -1;
    std::string name;
    std::string failure;
};

} // namespace editorbench
