#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace rev
{

/** Reads JSON that comes from outside (result folders, caches, catalogues, markers, the engine's
    output, crash reports) with the framework's parser, but only text that parser is safe with. Its
    number reader adds up every digit before a '.' or an exponent in a 64-bit integer and the
    exponent's digits in an int, so a long number or a long exponent overflows them (undefined
    behaviour); after a '-' it takes the next character as a digit whatever it is, and reads past
    the end of the text when that is the end; and it reads each level of nesting one call deeper,
    so deep nesting exhausts the stack. Text holding such a number or nesting deeper than
    `maxNesting` is refused as a whole; everything the parser reads well is left to it. Any
    thread; never throws. */
struct OutsideJson
{
    /** Deeper than any file Sonavel writes or reads; far from what a thread's stack can take. */
    static constexpr int maxNesting = 256;

    /** Empty when the framework's parser is safe with `text`; otherwise what it holds that the
        parser cannot take, with its place ("number too long at line 3, column 7"). Quoted
        strings (in '"' or '\'', with backslash escapes) are passed over. */
    static juce::String findUnsafe (std::string_view text);

    /** Parses `text` into `result` as juce::JSON::parse does; fails with findUnsafe's message
        (result left void) when the parser is not safe with it. Bytes that were not UTF-8 reach the
        check and the parser alike as the U+FFFD the framework's conversions made of them. */
    static juce::Result parse (const juce::String& text, juce::var& result);

    /** The parsed value; void when the text is not safe or not JSON. */
    static juce::var parse (const juce::String& text);
};

} // namespace rev
