#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace rev::ui
{

/** The shared mask images, decoded from the embedded PNG files: the product's wordmark and the
    maker's mark, each a white shape on transparent ground (only the alpha carries the shape; draw
    them with `drawMask`).

    One set is shared by everyone who holds it: the process keeps only a weak reference (under a spin
    lock), so the images live as long as some editor (or a caller still holding an image) keeps them,
    and the next `instance` after the last holder let go decodes them again. Any thread; decoding
    happens under the lock, once per set. */
class Masks
{
public:
    /** The current shared set, decoded now when nobody holds one. */
    static std::shared_ptr<Masks> instance();

    /** The wordmark (1694 × 285) of the current set; the handle keeps the pixels alive by itself. */
    static juce::Image wordmark();

    /** The maker's mark (861 × 366) of the current set. */
    static juce::Image makerLogo();

    /** How many sets this process has decoded so far. */
    static int decodeCount();

    const juce::Image wordmarkImage;
    const juce::Image makerLogoImage;

    Masks (juce::Image wordmark, juce::Image makerLogo);

private:
    JUCE_DECLARE_NON_COPYABLE (Masks)
};

} // namespace rev::ui
