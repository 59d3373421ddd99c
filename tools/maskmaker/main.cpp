// sonavel_maskmaker <source.mask> <output.png>: draws a mask from its source (MaskSource.h) and
// writes it as an 8-bit RGBA PNG whose every pixel is white, the shape in alpha alone, through a
// side file so that a failed run leaves no output.
#include "tools/maskmaker/MaskSource.h"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace
{
// The framework's writer stores transparent pixels black and edge pixels a little off white (its
// images are premultiplied), so the file is written from the alpha alone.
bool writeWhiteMask (const juce::Image& image, const std::string& path)
{
    const int width = image.getWidth(), height = image.getHeight();
    std::vector<png_byte> pixels ((size_t) width * (size_t) height * 4, 0xff);
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[((size_t) y * (size_t) width + (size_t) x) * 4 + 3] = bitmap.getPixelColour (x, y).getAlpha();

    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32) width;
    png.height = (png_uint_32) height;
    png.format = PNG_FORMAT_RGBA;
    const bool written = png_image_write_to_file (&png, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
    png_image_free (&png);
    return written;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: sonavel_maskmaker <source.mask> <output.png>\n";
        return 2;
    }
    std::ifstream in (argv[1]);
    if (! in)
    {
        std::cerr << "sonavel_maskmaker: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream source;
    source << in.rdbuf();

    try
    {
        const auto image = rev::masks::drawMaskSource (source.str());
        const std::string target = argv[2];
        const std::string partial = target + ".part";
        if (! writeWhiteMask (image, partial) || std::rename (partial.c_str(), target.c_str()) != 0)
        {
            std::remove (partial.c_str());
            std::cerr << "sonavel_maskmaker: cannot write " << target << "\n";
            return 1;
        }
    }
    catch (const rev::masks::MaskSourceError& error)
    {
        std::cerr << "sonavel_maskmaker: " << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
