/*
 * Checks the embedded logo images, the shared holder that decodes them and the drawing that fills
 * them with a colour. The files are read both with libpng, for the bytes as stored, and through
 * the holder, and the two must agree on the size. The holder counts its decodes; the tests compare
 * that count with the value at their own start, so earlier decodes do not matter. Drawing is
 * checked with a small made-up mask, by finding the extent of the ink along a row and a column and
 * by reading single pixels.
 */
#include "resources/MaskFiles.h"
#include "ui/look/DrawMask.h"
#include "ui/look/Masks.h"

#include <gtest/gtest.h>

#include <png.h>

#include <thread>
#include <vector>

namespace
{
using rev::ui::Masks;

/** The embedded PNG file read as it is stored (the framework's images are premultiplied). */
struct StoredPng
{
    // libpng's simplified reading has two steps: the first fills in the size and format from the
    // header, the second decodes into the format asked for. If either fails, `pixels` is empty,
    // and that is how the caller learns of it.
    explicit StoredPng (const rev::res::EmbeddedFile& file)
    {
        png.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory (&png, file.data, file.size) == 0)
            return;
        // Must be noted before the next line overwrites it with the format wanted; afterwards it
        // would say RGBA for every file.
        storedFormat = png.format;
        png.format = PNG_FORMAT_RGBA;
        // The size follows from `format`, so it is taken after the format is set: 4 bytes a pixel,
        // or 1694 * 285 * 4 = 1,931,160 for the wordmark.
        pixels.resize (PNG_IMAGE_SIZE (png));
        if (png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr) == 0)
            pixels.clear();
    }
    // Needed for a read that stopped half way; after a finished one libpng has nothing left to
    // free and the call does nothing.
    ~StoredPng() { png_image_free (&png); }

    png_image png {};
    png_uint_32 storedFormat = 0;
    std::vector<png_byte> pixels;
};

TEST (Masks, AreWhiteShapesOnTransparentGroundOfTheirSizes)
{
    struct Case
    {
        const char* name;
        rev::res::EmbeddedFile file;
        juce::Image decoded;
        int width, height;
    };
    const Case cases[] = { { "wordmark", rev::res::wordmarkPng(), Masks::wordmark(), 1694, 285 },
                           { "maker's logo", rev::res::makerLogoPng(), Masks::makerLogo(), 861, 366 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.decoded.isValid());
        EXPECT_EQ (c.decoded.getWidth(), c.width);
        EXPECT_EQ (c.decoded.getHeight(), c.height);

        const StoredPng stored (c.file);
        ASSERT_FALSE (stored.pixels.empty());
        EXPECT_EQ (stored.storedFormat, (png_uint_32) PNG_FORMAT_RGBA); // 8-bit RGBA
        EXPECT_EQ ((int) stored.png.width, c.width);
        EXPECT_EQ ((int) stored.png.height, c.height);
        int opaque = 0, clear = 0, edges = 0;
        // Steps through whole RGBA pixels. Red, green and blue must be 0xff even where alpha is 0,
        // which a premultiplied image could not show because it loses the colour there.
        for (size_t i = 0; i < stored.pixels.size(); i += 4)
        {
            ASSERT_EQ (stored.pixels[i], 0xff);
            ASSERT_EQ (stored.pixels[i + 1], 0xff);
            ASSERT_EQ (stored.pixels[i + 2], 0xff);
            const int alpha = stored.pixels[i + 3];
            alpha == 0 ? ++clear : (alpha == 255 ? ++opaque : ++edges);
        }
        // A shape: solid ink, smooth edges and ground around it.
        EXPECT_GT (opaque, c.width * c.height / 10);
        // For the wordmark's 482,790 pixels this asks for more than 120,697 clear ones, and the
        // check above for more than 48,279 opaque ones.
        EXPECT_GT (clear, c.width * c.height / 4);
        EXPECT_GT (edges, 100);
    }
}

TEST (Masks, HoldersShareOneSetAndTheNextAfterTheLastDecodesAgain)
{
    // The counts below hold only if nobody else has a set at this point; otherwise the first call
    // would join that set and decode nothing.
    const int before = Masks::decodeCount();
    auto first = Masks::instance();
    auto second = Masks::instance();
    EXPECT_EQ (first, second);
    // Comparing images compares the pixel data they refer to and not the pixels' values, so this
    // proves sharing.
    EXPECT_EQ (Masks::wordmark(), first->wordmarkImage);
    EXPECT_EQ (Masks::decodeCount(), before + 1);

    const auto image = first->makerLogoImage;
    first.reset();
    second.reset();
    // An image outlives the set it came from, but does not keep the set.
    EXPECT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 861);

    auto third = Masks::instance();
    EXPECT_EQ (Masks::decodeCount(), before + 2);
    EXPECT_EQ (Masks::instance(), third);
    EXPECT_EQ (Masks::decodeCount(), before + 2);
}

TEST (Masks, ThreadsAskingTogetherDecodeOneSet)
{
    const int before = Masks::decodeCount();
    std::vector<std::shared_ptr<Masks>> held (3);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the vector does not grow, so the references stay
    // valid. The slots also keep the set alive, so a late thread finds it and does not decode a
    // new one.
    for (auto& slot : held)
        threads.emplace_back ([&slot] { slot = Masks::instance(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (Masks::decodeCount(), before + 1);
    for (const auto& masks : held)
        EXPECT_EQ (masks, held[0]);
}

/** A white 100 × 50 mask: the left half opaque, the right half at alpha 0x80. */
juce::Image testMask (juce::Colour rgb = juce::Colours::white)
{
    juce::Image mask (juce::Image::ARGB, 100, 50, true);
    juce::Graphics g (mask);
    g.setColour (rgb);
    g.fillRect (0, 0, 50, 50);
    g.setColour (rgb.withAlpha ((juce::uint8) 0x80));
    g.fillRect (50, 0, 50, 50);
    return mask;
}

juce::Image drawn (const juce::Image& mask, juce::Colour colour, juce::Rectangle<float> area)
{
    juce::Image image (juce::Image::ARGB, 320, 320, true);
    juce::Graphics g (image);
    rev::ui::drawMask (g, mask, colour, area);
    return image;
}

// The columns (or rows) where anything was drawn along the line through `at`.
juce::Range<int> inkAlong (const juce::Image& image, bool horizontal, int at)
{
    // Takes the first and last pixel with ink, so a gap between them goes unnoticed. The end is
    // exclusive: ink on columns 60 to 259 gives 60 to 260, and no ink gives an empty range.
    int first = -1, last = -1;
    const int length = horizontal ? image.getWidth() : image.getHeight();
    for (int i = 0; i < length; ++i)
        if ((horizontal ? image.getPixelAt (i, at) : image.getPixelAt (at, i)).getAlpha() > 0)
        {
            first = first < 0 ? i : first;
            last = i;
        }
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

TEST (DrawMask, FitsAndCentresWithEqualMarginsOnTheLongSides)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<float> area;
        juce::Rectangle<int> expected;
    };
    // The mask is 100 × 50 and the smaller scale wins. In 300 × 100 that is min (3, 2) = 2, giving
    // 200 × 100 at x 10 + (300 - 200) / 2 = 60. In 100 × 300 it is min (1, 6) = 1, giving 100 × 50
    // at y (300 - 50) / 2 = 125.
    const Case cases[] = {
        { "wider area", { 10, 10, 300, 100 }, { 60, 10, 200, 100 } },      // 50 left and right
        { "taller area", { 0, 0, 100, 300 }, { 0, 125, 100, 50 } },         // 125 above and below
        { "same shape, scaled", { 20, 20, 200, 100 }, { 20, 20, 200, 100 } },
    };
    const auto mask = testMask();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = drawn (mask, juce::Colour (0xfff2ede5), c.area);
        // The column lies 5 inside the left edge, in the opaque half; the row crosses both halves,
        // so it also finds the right edge.
        const int middleRow = c.expected.getCentreY(), middleColumn = c.expected.getX() + 5;
        EXPECT_EQ (inkAlong (image, true, middleRow), juce::Range<int> (c.expected.getX(), c.expected.getRight()));
        EXPECT_EQ (inkAlong (image, false, middleColumn), juce::Range<int> (c.expected.getY(), c.expected.getBottom()));
    }
}

TEST (DrawMask, FillsTheMasksAlphaWithTheColour)
{
    const auto image = drawn (testMask (juce::Colour (0xffff0000)), juce::Colour (0x80f0a65e), { 0, 0, 100, 50 });
    // The mask's own red is ignored; the colour's alpha multiplies the mask's.
    EXPECT_EQ (image.getPixelAt (25, 25).getAlpha(), 0x80);
    // 0x80 * 0x80 / 255 is about 64, or 0x40; the tolerance of 1 allows for rounding.
    EXPECT_NEAR (image.getPixelAt (75, 25).getAlpha(), 0x40, 1);
    const auto solid = drawn (testMask(), juce::Colour (0xfff0a65e), { 0, 0, 100, 50 });
    // An opaque colour on the opaque half loses nothing to premultiplying, so the whole ARGB can
    // be compared.
    EXPECT_EQ (solid.getPixelAt (25, 25).getARGB(), 0xfff0a65eu);
    EXPECT_EQ (solid.getPixelAt (150, 25).getAlpha(), 0);
}

TEST (DrawMask, DrawsNothingForATransparentColourANullImageOrAnEmptyArea)
{
    struct Case
    {
        const char* name;
        juce::Image mask;
        juce::Colour colour;
        juce::Rectangle<float> area;
    };
    const Case cases[] = {
        { "alpha 0", testMask(), juce::Colour (0x00f2ede5), { 0, 0, 300, 100 } },
        { "null image", juce::Image(), juce::Colour (0xfff2ede5), { 0, 0, 300, 100 } },
        { "empty area", testMask(), juce::Colour (0xfff2ede5), { 10, 10, 0, 100 } },
        { "negative area", testMask(), juce::Colour (0xfff2ede5), { 10, 10, -40, 100 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = drawn (c.mask, c.colour, c.area);
        // A mask drawn into the 300 × 100 area would cover x 50 to 249 and y 0 to 99, so row 50
        // and column 50 both cross it.
        EXPECT_TRUE (inkAlong (image, true, 50).isEmpty());
        EXPECT_TRUE (inkAlong (image, false, 50).isEmpty());
    }
}

} // namespace
