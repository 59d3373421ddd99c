/*
 * Sends fake key and pointer events to the X server over a connection separate from the one the
 * windows use. Xlib queues requests, so each public call ends in an XSync, either directly or
 * through settle(), which also pumps the message loop. Check connected() first, since the input
 * calls use `display` without a test.
 */
#include "tests/app/XTestInput.h"

#include "tests/app/FrameTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace frametest
{

// The qualified name is needed: inside the class `display` means the member.
XTestInput::XTestInput() : display (XOpenDisplay (frametest::display().display().c_str())) {}

XTestInput::~XTestInput()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void XTestInput::key (KeySymbol symbol, std::initializer_list<KeySymbol> modifiers)
{
    // Modifiers go down before the key and come up after it, so both key events carry them.
    for (auto m : modifiers)
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, m), True, 0);
    XTestFakeKeyEvent (display, XKeysymToKeycode (display, symbol), True, 0);
    XTestFakeKeyEvent (display, XKeysymToKeycode (display, symbol), False, 0);
    for (auto m : modifiers)
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, m), False, 0);
    settle();
}

void XTestInput::keyAtOnce (KeySymbol symbol)
{
    XTestFakeKeyEvent (display, XKeysymToKeycode (display, symbol), True, 0);
    XTestFakeKeyEvent (display, XKeysymToKeycode (display, symbol), False, 0);
    XSync (display, False);
}

void XTestInput::clickAtOnce (juce::Point<int> at)
{
    // Screen -1 means the screen the pointer is on.
    XTestFakeMotionEvent (display, -1, at.x, at.y, 0);
    XTestFakeButtonEvent (display, 1, True, 0);
    XTestFakeButtonEvent (display, 1, False, 0);
    XSync (display, False);
}

void XTestInput::moveTo (juce::Point<int> at)
{
    XTestFakeMotionEvent (display, -1, at.x, at.y, 0);
    settle();
}

void XTestInput::click (juce::Point<int> at)
{
    moveTo (at);
    XTestFakeButtonEvent (display, 1, True, 0);
    XTestFakeButtonEvent (display, 1, False, 0);
    settle();
}

void XTestInput::settle()
{
    // The order matters: the server must have handled the input before the loop can deliver its
    // events.
    XSync (display, False);
    frametest::pumpFor (100);
}

} // namespace frametest
