#include "resources/ArchivoFaces.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <memory>
#include <string>

namespace
{
using rev::ui::FontStyle;
using rev::ui::LookAndFeel;

/** One embedded face opened with FreeType directly, to read what the file itself says. */
class FaceFile
{
public:
    explicit FaceFile (int style)
    {
        const auto file = rev::res::archivoFace (style);
        if (FT_Init_FreeType (&library) == 0 && file.data != nullptr)
            FT_New_Memory_Face (library, file.data, (FT_Long) file.size, 0, &face);
    }
    ~FaceFile()
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }
    FaceFile (const FaceFile&) = delete;
    FaceFile& operator= (const FaceFile&) = delete;

    bool isOpen() const { return face != nullptr; }
    bool hasGlyphFor (juce::juce_wchar c) const { return FT_Get_Char_Index (face, (FT_ULong) c) != 0; }
    const TT_OS2* os2() const { return static_cast<const TT_OS2*> (FT_Get_Sfnt_Table (face, FT_SFNT_OS2)); }

    // The text's width at `height` pixels from the face's own advances, scaled as the framework
    // scales glyphs (by ascender minus descender).
    float widthOf (const juce::String& text, float height) const
    {
        float units = 0.0f;
        for (auto c : text)
        {
            FT_Fixed advance = 0;
            FT_Get_Advance (face, FT_Get_Char_Index (face, (FT_ULong) c), FT_LOAD_NO_SCALE, &advance);
            units += (float) advance;
        }
        return units * height / (float) (face->ascender - face->descender);
    }

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

struct FaceCase
{
    int style;
    const char* styleName;
    int weight;
    int widthClass; // OS/2: 5 normal, 7 expanded (125 %)
};

const FaceCase faceCases[] = {
    { FontStyle::regular, "Regular", 400, 5 },
    { FontStyle::medium, "Medium", 500, 5 },
    { FontStyle::semiBold, "SemiBold", 600, 5 },
    { FontStyle::expandedSemiBold, "Expanded SemiBold", 600, 7 },
    { FontStyle::expandedBold, "Expanded Bold", 700, 7 },
};

TEST (ArchivoFaces, EachStyleIsItsOwnArchivoFaceWithItsWeightAndWidth)
{
    for (const auto& c : faceCases)
    {
        SCOPED_TRACE (c.styleName);
        const auto font = LookAndFeel::fontFor (c.style, 13.5f, 0.02f);
        auto typeface = font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Archivo");
        EXPECT_EQ (typeface->getStyle(), c.styleName);
        EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.02f);
        EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);

        const FaceFile file (c.style);
        ASSERT_TRUE (file.isOpen());
        ASSERT_NE (file.os2(), nullptr);
        EXPECT_EQ (file.os2()->usWeightClass, c.weight);
        EXPECT_EQ (file.os2()->usWidthClass, c.widthClass);
    }
}

TEST (ArchivoFaces, FontsShareTheFaceButAreNewObjects)
{
    const auto a = LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f);
    const auto b = LookAndFeel::fontFor (FontStyle::medium, 20.0f);
    EXPECT_EQ (a.getTypefacePtr(), b.getTypefacePtr());
    EXPECT_FLOAT_EQ (b.getExtraKerningFactor(), 0.0f);
    EXPECT_NE (LookAndFeel::fontFor (FontStyle::semiBold, 12.0f).getTypefacePtr(), a.getTypefacePtr());
}

TEST (ArchivoFaces, ExpandedTextIsWiderByTheFacesOwnAdvances)
{
    const juce::String text ("Sonavel Rooms 1240");
    const float height = 20.0f;
    const auto semiBold = LookAndFeel::fontFor (FontStyle::semiBold, height);
    const auto expanded = LookAndFeel::fontFor (FontStyle::expandedSemiBold, height);

    const float semiBoldWidth = semiBold.getStringWidthFloat (text);
    const float expandedWidth = expanded.getStringWidthFloat (text);
    EXPECT_GT (expandedWidth, semiBoldWidth * 1.15f);
    // The widths are the drawings' own: no horizontal scale stretches the normal glyphs.
    EXPECT_NEAR (semiBoldWidth, FaceFile (FontStyle::semiBold).widthOf (text, height), 0.01f);
    EXPECT_NEAR (expandedWidth, FaceFile (FontStyle::expandedSemiBold).widthOf (text, height), 0.01f);
}

TEST (ArchivoFaces, EveryFaceHoldsTheLatinExtendedLetters)
{
    const juce::juce_wchar letters[] = { 0x0142 /* ł */, 0x0151 /* ő */, 0x0160 /* Š */, 0x00e9 /* é */, 'A' };
    for (const auto& c : faceCases)
    {
        SCOPED_TRACE (c.styleName);
        const FaceFile file (c.style);
        ASSERT_TRUE (file.isOpen());
        for (auto letter : letters)
            EXPECT_TRUE (file.hasGlyphFor (letter)) << "U+" << juce::String::toHexString ((int) letter);
        EXPECT_FALSE (file.hasGlyphFor (0x4e2d)); // a CJK letter: the check can fail
    }
}

TEST (ArchivoFaces, AStyleOutsideTheFiveIsRegular)
{
    const auto regular = LookAndFeel::fontFor (FontStyle::regular, 12.0f).getTypefacePtr();
    EXPECT_EQ (LookAndFeel::fontFor (5, 12.0f).getTypefacePtr(), regular);
    EXPECT_EQ (LookAndFeel::fontFor (-1, 12.0f).getTypefacePtr(), regular);
    EXPECT_EQ (rev::res::archivoFace (5).data, nullptr);
}

TEST (ArchivoFaces, DefaultFontsResolveToArchivoAndOtherNamesToTheFramework)
{
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel look;
    const auto semiBold = LookAndFeel::fontFor (FontStyle::semiBold, 12.0f).getTypefacePtr();
    const auto regular = LookAndFeel::fontFor (FontStyle::regular, 12.0f).getTypefacePtr();

    struct StyleCase
    {
        const char* style;
        juce::Typeface* expected;
    };
    const StyleCase cases[] = {
        { "Bold", semiBold.get() },     { "Bold Italic", semiBold.get() }, { "SemiBold", semiBold.get() },
        { "Regular", regular.get() },   { "Italic", regular.get() },       { "bold", regular.get() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        const juce::Font font (juce::Font::getDefaultSansSerifFontName(), c.style, 15.0f);
        EXPECT_EQ (look.getTypefaceForFont (font).get(), c.expected);
    }

    const juce::Font other ("Some Other Face", "Bold", 15.0f);
    const auto resolved = look.getTypefaceForFont (other);
    EXPECT_NE (resolved.get(), semiBold.get());
    EXPECT_NE (resolved.get(), regular.get());
    for (const auto& c : faceCases)
        EXPECT_NE (resolved.get(), LookAndFeel::fontFor (c.style, 12.0f).getTypefacePtr().get());
}

} // namespace
