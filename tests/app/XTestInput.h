#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

struct _XDisplay; // Xlib's Display, kept out of this header with its macros

namespace frametest
{

/** Our own connection to the test program's private X display, driving it through the X server's
    test extension as a person would: keys with modifiers, pointer moves and clicks of the first
    button. Each input is synced and followed by a turn of the message loop, so the windows have
    seen it when the call returns (but for the "AtOnce" calls). */
class XTestInput
{
public:
    using KeySymbol = unsigned long; // Xlib's KeySym: XK_Escape, XK_space, ...

    XTestInput();
    ~XTestInput();
    XTestInput (const XTestInput&) = delete;
    XTestInput& operator= (const XTestInput&) = delete;

    bool connected() const { return display != nullptr; }

    void key (KeySymbol symbol, std::initializer_list<KeySymbol> modifiers = {});
    void moveTo (juce::Point<int> at);
    void click (juce::Point<int> at);

    /** As key() and click(), but back as soon as the X server has the input, before the windows
        have seen it: a person pressing at once. */
    void keyAtOnce (KeySymbol symbol);
    void clickAtOnce (juce::Point<int> at);

private:
    void settle();

    _XDisplay* display;
};

} // namespace frametest
