/*
 * Checks the embedded Archivo faces along two routes: through the fonts that the look hands to the
 * framework, and through FreeType reading the same bytes directly. The table of five cases drives
 * the checks of names, weights, widths and glyphs and also supplies fonts to the drawing test. The
 * last two tests work as a pair: the second starts this same program again as a child, with
 * planted font folders and an environment variable that lets the first one run.
 */
#include "resources/ArchivoFaces.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using rev::ui::FontStyle;
using rev::ui::LookAndFeel;

/** One embedded face opened with FreeType directly, to read what the file itself says. */
class FaceFile
{
public:
    // Opens the face from memory without copying it, so the bytes have to outlive this object. An
    // unknown style has null data, and then the face stays null and isOpen tells the caller.
    explicit FaceFile (int style)
    {
        const auto file = rev::res::archivoFace (style);
        if (FT_Init_FreeType (&library) == 0 && file.data != nullptr)
            FT_New_Memory_Face (library, file.data, (FT_Long) file.size, 0, &face);
    }
    ~FaceFile()
    {
        // The face goes before the library, because closing the library also frees the faces it
        // still holds.
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }
    // The object owns both handles, so a copy would free them a second time.
    FaceFile (const FaceFile&) = delete;
    FaceFile& operator= (const FaceFile&) = delete;

    bool isOpen() const { return face != nullptr; }
    // Glyph index 0 is FreeType's answer for a character the face does not map. The face must be
    // open.
    bool hasGlyphFor (juce::juce_wchar c) const { return FT_Get_Char_Index (face, (FT_ULong) c) != 0; }
    // The table belongs to the face, so the pointer is good only while this object lives; it is
    // null if the face has no such table.
    const TT_OS2* os2() const { return static_cast<const TT_OS2*> (FT_Get_Sfnt_Table (face, FT_SFNT_OS2)); }

    // The text's width at `height` pixels from the face's own advances, scaled as the framework
    // scales glyphs (by ascender minus descender).
    float widthOf (const juce::String& text, float height) const
    {
        // Sums unscaled advances in font units, with no kerning between pairs. The descender is
        // negative, so subtracting it adds its depth: with an ascender of 900 and a descender of
        // -300, 6000 units at 20 pixels give 6000 * 20 / 1200 = 100 pixels.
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

// One style with the name the framework should report and the values the file's OS/2 table should
// hold.
struct FaceCase
{
    int style;
    const char* styleName;
    int weight;
    int widthClass; // OS/2: 5 normal, 7 expanded (125 %)
};

// SemiBold and Expanded SemiBold share weight 600, so only the width class tells those two apart
// by number.
const FaceCase faceCases[] = {
    { FontStyle::regular, "Regular", 400, 5 },
    { FontStyle::medium, "Medium", 500, 5 },
    { FontStyle::semiBold, "SemiBold", 600, 5 },
    { FontStyle::expandedSemiBold, "Expanded SemiBold", 600, 7 },
    { FontStyle::expandedBold, "Expanded Bold", 700, 7 },
};

// The names come through the framework's typeface but the weight and width from the file, so a
// face embedded under the wrong style number shows up in at least one of them.
TEST (ArchivoFaces, EachStyleIsItsOwnArchivoFaceWithItsWeightAndWidth)
{
    for (const auto& c : faceCases)
    {
        SCOPED_TRACE (c.styleName);
        const auto font = LookAndFeel::fontFor (c.style, 13.5f, 0.02f);
        auto typeface = font.getTypefacePtr();
        // A failed ASSERT leaves the whole test, not just this round of the loop; it is used where
        // the next lines would follow a null pointer.
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Archivo");
        EXPECT_EQ (typeface->getStyle(), c.styleName);
        EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.02f);
        // A scale of 1 shows that the expanded styles come from their own drawings and not from
        // stretched normal ones.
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
    // Compares the pointers, not the names: two heights of one style must share one typeface
    // object, while another style must have its own.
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
    // The margin is below the nominal 125 % because letters do not all widen alike. A normal width
    // of 160 pixels would need more than 184 here.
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
        // The glyph lookups below hand the face straight to FreeType, so it has to be open first.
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
    // The fallback to regular belongs to fontFor; the resource lookup itself answers an unknown
    // style with null data.
    EXPECT_EQ (rev::res::archivoFace (5).data, nullptr);
}

TEST (ArchivoFaces, EveryFontResolvesToAnEmbeddedFace)
{
    // Declared before the look, so the framework is shut down only after the look is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel look;
    // The raw pointers serve only as identities to compare with what the look returns.
    const auto face = [] (int style) { return LookAndFeel::fontFor (style, 12.0f).getTypefacePtr().get(); };

    struct NameCase
    {
        juce::String name;
        const char* style;
        juce::Typeface* expected;
    };
    // For names other than Archivo the style decides between two faces: Bold, Bold Italic and
    // SemiBold give semibold, the other styles listed give regular. The match is case-sensitive,
    // so "bold" gives regular, and Italic gets no slanted face. The name Archivo picks the face by
    // its exact style name.
    const NameCase cases[] = {
        { juce::Font::getDefaultSansSerifFontName(), "Bold", face (FontStyle::semiBold) },
        { juce::Font::getDefaultSansSerifFontName(), "Bold Italic", face (FontStyle::semiBold) },
        { juce::Font::getDefaultSansSerifFontName(), "SemiBold", face (FontStyle::semiBold) },
        { juce::Font::getDefaultSansSerifFontName(), "Regular", face (FontStyle::regular) },
        { juce::Font::getDefaultSansSerifFontName(), "Italic", face (FontStyle::regular) },
        { juce::Font::getDefaultSansSerifFontName(), "bold", face (FontStyle::regular) },
        { juce::Font::getDefaultSerifFontName(), "Regular", face (FontStyle::regular) },
        { juce::Font::getDefaultMonospacedFontName(), "Bold", face (FontStyle::semiBold) },
        { "Some Other Face", "Bold", face (FontStyle::semiBold) },
        { "", "", face (FontStyle::regular) },
        { "Archivo", "Medium", face (FontStyle::medium) },
        { "Archivo", "Expanded SemiBold", face (FontStyle::expandedSemiBold) },
        { "Archivo", "Expanded Bold", face (FontStyle::expandedBold) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.name + " " + c.style).toStdString());
        EXPECT_EQ (look.getTypefaceForFont (juce::Font (c.name, c.style, 15.0f)).get(), c.expected);
    }
}

// Switches the child test on. The parent test passes it in the child's environment.
constexpr const char* plantedFontsVariable = "SONAVEL_TEST_FONT_FIFOS";

/** Every kind of font the views and the framework's components ask for, drawn with the look as the
    default: the five faces, fonts by the framework's default names and by other names, and a
    character the faces lack. */
TEST (ArchivoFacesChild, DrawsEveryKindOfFont)
{
    // A skipped test still lets the program exit with 0, so without this variable the child would
    // report success having drawn nothing.
    if (std::getenv (plantedFontsVariable) == nullptr)
        GTEST_SKIP() << "only run as a child by the test below";
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    // Ends up with 18 fonts: the five faces, four names in three styles each, and one made from a
    // height alone.
    std::vector<juce::Font> fonts;
    for (const auto& c : faceCases)
        fonts.push_back (LookAndFeel::fontFor (c.style, 14.0f));
    for (const auto& name : { juce::Font::getDefaultSansSerifFontName(), juce::Font::getDefaultSerifFontName(),
                              juce::Font::getDefaultMonospacedFontName(), juce::String ("Some Other Face") })
        for (const auto* style : { "Regular", "Bold", "Italic" })
            fonts.emplace_back (name, style, 14.0f);
    fonts.emplace_back (14.0f);
    juce::Image image (juce::Image::ARGB, 300, 30, true);
    {
        juce::Graphics g (image);
        for (const auto& font : fonts)
        {
            g.setFont (font);
            // The bytes spell Ä and U+4E2D, the letter the glyph test shows the faces lack, so
            // drawing also goes through the handling of a missing glyph. The picture is not
            // examined; finishing is the result.
            g.drawText (juce::String::fromUTF8 ("Sonavel \xc3\x84rger \xe4\xb8\xad"), 0, 0, 300, 30, juce::Justification::left);
        }
    }
    // The look is a local object, so the framework's default must let go of it before it is
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// The faces are embedded: neither making them nor any font the program asks for reads the system's or
// the user's font folders. A FIFO named as a font in ~/.fonts or in XDG_DATA_HOME's fonts (which the
// framework's font scan would open and wait on for ever) leaves a process that draws every kind of
// font untouched.
TEST (ArchivoFaces, NoFontFolderIsReadSoAFifoThereStopsNothing)
{
    testsupport::TemporaryFolder folder;
    const std::filesystem::path root (folder.path());
    for (const auto& planted : { root / "home/.fonts/Planted.ttf", root / "data/fonts/Planted.otf" })
    {
        // mkfifo does not create parent folders, so they have to exist first.
        std::filesystem::create_directories (planted.parent_path());
        ASSERT_EQ (::mkfifo (planted.c_str(), 0644), 0);
    }
    // A child is needed because a blocked open would hang this program too, and because the
    // folders must be in the environment from the start. The filter has to keep matching the
    // drawing test's suite name, or the child runs no test.
    testsupport::BackgroundProgram child (testsupport::thisProgram(), { "--gtest_filter=ArchivoFacesChild.*" },
                                          { std::string (plantedFontsVariable) + "=1", "HOME=" + (root / "home").string(),
                                            "XDG_DATA_HOME=" + (root / "data").string() },
                                          root / "child.log");
    ASSERT_TRUE (child.started());
    // Opening a FIFO for reading waits for a writer, and none ever comes here. The time limit
    // turns that endless wait into a missing status and so into a failure.
    const auto status = child.exitStatus (std::chrono::seconds (60));
    ASSERT_TRUE (status.has_value()) << "the fonts waited on a FIFO in a font folder";
    EXPECT_EQ (*status, 0) << child.output();
}

} // namespace
