/*
 * Paints a component tree into a recording graphics context and turns the result into sentences
 * about what keeps it from being read. Painter walks the tree and calls TextRecorder::begin before
 * each component's own painting, so the recorder knows whose glyphs follow; the recorder joins the
 * glyphs into lines and measures each against one ground image that the whole tree paints onto,
 * which makes painting order matter. take() must come after the walk, as it closes the last line.
 * layoutFaults then compares the texts and the listed controls pair by pair. Coordinates are the
 * view's times the scale throughout, and are divided back only for the messages.
 */
#include "tests/ui/support/LayoutCheck.h"

#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/ColourMath.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <typeinfo>

namespace uitest
{

namespace
{
/** The character of each glyph of a typeface, for the characters views write. */
class GlyphNames
{
public:
    // Builds the table of a typeface at its first glyph and keeps it under the typeface's address.
    // A glyph outside the table reads as '?', so the line keeps a character in its place.
    juce::juce_wchar characterOf (juce::Typeface& typeface, int glyph)
    {
        auto& names = tables[&typeface];
        if (names.empty())
            names = namesOf (typeface);
        const auto found = names.find (glyph);
        return found != names.end() ? found->second : (juce::juce_wchar) '?';
    }

private:
    // The typeface is asked for the glyph of a character, so the table comes from asking for each
    // wanted character and turning the answers round.
    static std::map<int, juce::juce_wchar> namesOf (juce::Typeface& typeface)
    {
        juce::Array<juce::juce_wchar> wanted;
        // The space (0x20) and, below, the no-break space (0xa0) are left out: drawGlyph restores
        // spaces from the gaps between glyphs.
        for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
            wanted.add (c);
        for (juce::juce_wchar c = 0xa1; c <= 0xff; ++c)
            wanted.add (c);
        for (const juce::juce_wchar c : { 0x2013, 0x2014, 0x2022, 0x2026, 0x2190, 0x2191, 0x2192, 0x2193, 0x2212, 0x2713 })
            wanted.add (c);

        std::map<int, juce::juce_wchar> names;
        for (const auto c : wanted)
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
            // Glyph 0 is the font's sign for a missing character, and a character that needs
            // several glyphs has none to stand for it. emplace keeps the first entry, so where a
            // font shares one glyph between 0x2d and 0xad it reads as 0x2d.
            if (glyphs.size() == 1 && glyphs[0] > 0)
                names.emplace (glyphs[0], c);
        }
        return names;
    }

    std::map<juce::Typeface*, std::map<int, juce::juce_wchar>> tables;
};

/** A graphics context that keeps every line of text it is asked to draw, with the transform and the
    clip in force, in the checked view's coordinates, and paints everything else onto an image of the
    view: so each text meets what was painted beneath it before it, and no text hides another's
    ground. */
class TextRecorder : public juce::LowLevelGraphicsContext
{
public:
    /** `groundImage` is the view's size times the scale, filled with what lies beneath the view. */
    explicit TextRecorder (juce::Image groundImage) : groundImage (std::move (groundImage)) {}

    /** The next drawing is `owner`'s, with the view's transform `transform` and the clip `clip`. */
    void begin (const juce::Component* owner, juce::AffineTransform transform, juce::Rectangle<float> clip,
                juce::Rectangle<float> scrollArea)
    {
        // The pending line must be stored before the owner and scroll area change, because flush
        // stamps it with the current ones.
        flush();
        currentOwner = owner;
        currentScrollArea = scrollArea;
        // Each component starts from a fresh state, so a fill, font or saved state left over from
        // the one before does not reach it.
        stack.clear();
        state = { transform, clip, juce::Font(), juce::FillType(), 1.0f };
        // A new renderer on the same image: the pixels painted by earlier components stay and
        // serve as ground for this one. Its clip is set in image pixels, rounded outward, before
        // the transform is added.
        ground = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (
            groundImage, juce::Point<int>(), juce::RectangleList<int> (clip.getSmallestIntegerContainer()));
        ground->addTransform (transform);
    }

    std::vector<DrawnText> take()
    {
        // Without this the last line drawn would be lost, since a line is stored only when
        // something ends it. The list is moved out, so take() is meant for one call after all
        // painting.
        flush();
        return std::move (texts);
    }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override
    {
        ground->setOrigin (o);
        // The new step applies first and the transform so far after it: with a scale of 2 in
        // force, an origin of (10, 0) moves the drawing 20 pixels.
        state.transform = juce::AffineTransform::translation (o).followedBy (state.transform);
    }
    void addTransform (const juce::AffineTransform& t) override
    {
        ground->addTransform (t);
        state.transform = t.followedBy (state.transform);
    }
    float getPhysicalPixelScaleFactor() override { return scaleOf (state.transform); }

    bool clipToRectangle (const juce::Rectangle<int>& r) override
    {
        ground->clipToRectangle (r);
        return intersectClip (r.toFloat().transformedBy (state.transform));
    }
    bool clipToRectangleList (const juce::RectangleList<int>& list) override
    {
        ground->clipToRectangleList (list);
        // state.clip is a single rectangle, so a list, and likewise a path or an image below,
        // narrows it to the bounds of its shape; the ground gets the exact shape.
        return intersectClip (list.getBounds().toFloat().transformedBy (state.transform));
    }
    // A rectangle cannot hold a hole, so state.clip stays as it is and only the painting of the
    // ground leaves the area out.
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { ground->excludeClipRectangle (r); }
    void clipToPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        ground->clipToPath (path, t);
        intersectClip (path.getBoundsTransformed (t.followedBy (state.transform)));
    }
    void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t) override
    {
        ground->clipToImageAlpha (image, t);
        intersectClip (image.getBounds().toFloat().transformedBy (t.followedBy (state.transform)));
    }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override
    {
        return state.clip.intersects (r.toFloat().transformedBy (state.transform));
    }
    juce::Rectangle<int> getClipBounds() const override
    {
        // Paint code expects its own coordinates, so the clip goes back through the transform: 15
        // pixels at scale 1.5 come out as 10. Rounding outward keeps partly visible edges inside.
        return state.clip.transformedBy (state.transform.inverted()).getSmallestIntegerContainer();
    }
    bool isClipEmpty() const override { return state.clip.isEmpty(); }

    void saveState() override
    {
        ground->saveState();
        stack.push_back (state);
    }
    void restoreState() override
    {
        ground->restoreState();
        popState();
    }
    void beginTransparencyLayer (float opacity) override
    {
        ground->beginTransparencyLayer (opacity);
        // The state is pushed before its opacity changes, so popState in endTransparencyLayer
        // brings the outer one back. Layers multiply: 0.5 inside 0.5 leaves 0.25.
        stack.push_back (state);
        state.layerOpacity *= opacity;
    }
    void endTransparencyLayer() override
    {
        ground->endTransparencyLayer();
        popState();
    }

    void setFill (const juce::FillType& fill) override
    {
        ground->setFill (fill);
        state.fill = fill;
    }
    void setOpacity (float opacity) override
    {
        ground->setOpacity (opacity);
        state.fill.setOpacity (opacity);
    }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality quality) override { ground->setInterpolationQuality (quality); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        // Anything painted ends the current line, here and in the other fill and draw calls, so
        // one line does not join glyphs from before and after a change of its ground.
        flush();
        ground->fillRect (r, replace);
    }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        flush();
        ground->fillRect (r);
    }
    void fillRectList (const juce::RectangleList<float>& list) override
    {
        flush();
        ground->fillRectList (list);
    }
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        flush();
        ground->fillPath (path, t);
    }
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        flush();
        ground->drawImage (image, t);
    }
    void drawLine (const juce::Line<float>& line) override
    {
        flush();
        ground->drawLine (line);
    }
    void setFont (const juce::Font& f) override
    {
        ground->setFont (f);
        state.font = f;
    }
    const juce::Font& getFont() override { return state.font; }

    // Text arrives glyph by glyph. Each one either extends the current run or closes it and starts
    // another, then adds its character, ink and ground to it. The glyph itself is not passed on to
    // the ground.
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        const auto& font = state.font;
        auto typeface = font.getTypefacePtr();
        if (typeface == nullptr || state.clip.isEmpty())
            return;
        const auto place = t.followedBy (state.transform);
        const auto character = names.characterOf (*typeface, glyph);
        const float height = font.getHeight();

        juce::Path outline;
        typeface->getOutlineForGlyph (glyph, outline);
        // Typeface outlines are in units of the font's height, so they are scaled by it, and
        // across also by the font's horizontal scale, before they are placed in the view.
        const auto toView = juce::AffineTransform::scale (height * font.getHorizontalScale(), height).followedBy (place);
        const auto ink = outline.getBoundsTransformed (toView);
        const auto origin = juce::Point<float>().transformedBy (place);
        // Where the next glyph should start if it follows directly: the origin moved by the width
        // of the character as found in the table.
        const auto end = juce::Point<float> (font.getStringWidthFloat (juce::String::charToString (character)), 0.0f)
                             .transformedBy (place);
        const float size = height * scaleOf (place);

        // A glyph continues the line when its baseline is within half a pixel and it starts
        // between half a pixel before the expected place and 1.5 text heights after it. With a 14
        // pixel font a gap of 20 still joins, while one of 21 or more starts a new text, as
        // columns set far apart are separate texts.
        const bool continues = run.has_value() && std::abs (origin.y - run->baseline) < 0.5f
                            && origin.x >= run->end - 0.5f && origin.x - run->end < 1.5f * size;
        if (! continues)
        {
            flush();
            // Clip and colour are taken from the first glyph and hold for the whole run; ink,
            // ground and squeezing gather from each glyph.
            run = Run();
            run->baseline = origin.y;
            run->end = origin.x;
            run->clip = state.clip;
            run->colour = textColour();
        }
        measureGround (*run, outline, toView);
        const float space = font.getStringWidthFloat (" ") * scaleOf (place);
        // run->end is still the previous glyph's here, so this must come before it is moved on. A
        // gap above half a space counts as spaces: with a space of 4 pixels, a gap of 9 gives 2
        // and a gap of 1 gives none.
        if (run->text.isNotEmpty() && space > 0.0f && origin.x - run->end > 0.5f * space)
            run->text << juce::String::repeatedString (" ", std::max (1, juce::roundToInt ((origin.x - run->end) / space)));
        run->text << juce::String::charToString (character);
        run->ink = run->ink.isEmpty() ? ink : run->ink.getUnion (ink);
        run->end = end.x;
        // One narrowed glyph marks the whole line; the margin below 1 keeps rounding in the scale
        // from counting.
        run->squeezed = run->squeezed || font.getHorizontalScale() < 0.99f;
    }

private:
    // A line of text still being put together. `end` is where the next glyph is expected, and
    // `contrast` and `ground` mean something only once `measured` is set.
    struct Run
    {
        juce::String text;
        juce::Rectangle<float> ink;
        float baseline = 0.0f, end = 0.0f;
        juce::Rectangle<float> clip;
        bool squeezed = false;
        juce::Colour colour;
        double contrast = 0.0;
        juce::Colour ground;
        bool measured = false;
    };

    // What saveState and beginTransparencyLayer push as a whole. `transform` leads from the
    // drawing's coordinates to the view's times the scale, and `clip` is already in the latter.
    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<float> clip;
        juce::Font font;
        juce::FillType fill;
        float layerOpacity = 1.0f;
    };

    static float scaleOf (const juce::AffineTransform& t)
    {
        // The determinant is the factor by which areas grow, so its root is the factor for
        // lengths: a scale of 2 has determinant 4. Rotation leaves it alone, and abs covers
        // mirrored drawings.
        return std::sqrt (std::abs (t.getDeterminant()));
    }

    void popState()
    {
        // A restore with nothing saved keeps the current state.
        if (stack.empty())
            return;
        state = stack.back();
        stack.pop_back();
    }

    /** The colour the next glyph is painted in. A solid fill's colour holds the opacity in force;
        no view writes with a gradient, whose first colour would stand for it. */
    juce::Colour textColour() const
    {
        const auto& fill = state.fill;
        auto colour = fill.colour;
        if (fill.isGradient() && fill.gradient->getNumColours() > 0)
            colour = fill.gradient->getColour (0).withMultipliedAlpha (fill.getOpacity());
        return colour.withMultipliedAlpha (state.layerOpacity);
    }

    /** Lowers the run's contrast to the least against any pixel painted so far beneath the glyph's
        strokes (`outline` placed by `toView`), within the clip. */
    void measureGround (Run& r, const juce::Path& outline, const juce::AffineTransform& toView)
    {
        // A glyph with no visible part leaves the run unmeasured; if that holds for its whole
        // line, the contrast stays 0 and contrastFault passes over it.
        const auto area = outline.getBoundsTransformed (toView).getIntersection (state.clip);
        const auto box = area.getSmallestIntegerContainer().getIntersection (groundImage.getBounds());
        if (area.isEmpty() || box.isEmpty())
            return;
        // The glyph's own coverage: pixels its strokes cover at least a quarter of.
        juce::Image strokes (juce::Image::SingleChannel, box.getWidth(), box.getHeight(), true, juce::SoftwareImageType());
        {
            // The block ends the drawing before the pixels are read. The shift by the box's corner
            // puts the strokes at the origin of the small image, so (x, y) means the same place in
            // `coverage` and `pixels`.
            juce::Graphics g (strokes);
            g.fillPath (outline, toView.translated ((float) -box.getX(), (float) -box.getY()));
        }
        const juce::Image::BitmapData coverage (strokes, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pixels (groundImage, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                              juce::Image::BitmapData::readOnly);
        // The ratio depends only on the pixel's colour, as the run's colour is fixed, so each
        // colour is worked out once per glyph. On a plain ground that is a single calculation.
        std::vector<juce::uint32> seen;
        for (int y = 0; y < box.getHeight(); ++y)
            for (int x = 0; x < box.getWidth(); ++x)
            {
                if (*coverage.getPixelPointer (x, y) < 0x40)
                    continue;
                const auto argb = pixels.getPixelColour (x, y).getARGB();
                if (std::find (seen.begin(), seen.end(), argb) != seen.end())
                    continue;
                seen.push_back (argb);
                const auto beneath = juce::Colour (argb).withAlpha ((juce::uint8) 0xff);
                // The text's colour is first laid over the pixel, so half transparent text is
                // judged by the blend that reaches the eye rather than by its full colour.
                const double ratio = rev::ui::ColourMath::contrastRatio (rev::ui::ColourMath::over (r.colour, beneath), beneath);
                // `measured` lets the first ratio in; compared with the starting 0 alone, no ratio
                // could ever be lower.
                if (! r.measured || ratio < r.contrast)
                {
                    r.contrast = ratio;
                    r.ground = beneath;
                    r.measured = true;
                }
            }
    }

    bool intersectClip (juce::Rectangle<float> area)
    {
        state.clip = state.clip.getIntersection (area);
        return ! state.clip.isEmpty();
    }

    // Stores the current line, if it has text, and ends it. The owner, its scroll area and its
    // enabled state are read here, so this has to run while they are still those of the line.
    void flush()
    {
        if (run.has_value() && run->text.isNotEmpty())
            texts.push_back ({ run->text, run->ink, run->clip, currentOwner, run->squeezed, currentScrollArea, run->colour,
                               run->contrast, run->ground, currentOwner != nullptr && ! currentOwner->isEnabled() });
        run.reset();
    }

    juce::Image groundImage;
    // Null until the first begin(), so nothing may be drawn before that call.
    std::unique_ptr<juce::LowLevelGraphicsSoftwareRenderer> ground;
    GlyphNames names;
    const juce::Component* currentOwner = nullptr;
    juce::Rectangle<float> currentScrollArea;
    State state;
    std::vector<State> stack;
    std::optional<Run> run;
    std::vector<DrawnText> texts;
};

/** A showing component and the part of it that is visible, in the checked view's coordinates. */
struct Shown
{
    const juce::Component* component;
    juce::Rectangle<float> area;
};

/** Framework components whose insides (a text field's text holder and caret, a slider's label) are
    one control and own the texts drawn inside them. */
bool isOneControl (const juce::Component& c)
{
    return dynamic_cast<const juce::TextEditor*> (&c) != nullptr || dynamic_cast<const juce::ComboBox*> (&c) != nullptr
        || dynamic_cast<const juce::Slider*> (&c) != nullptr;
}

/** An image of `view` at `scale` holding only what lies beneath it: the editor's window colour. */
juce::Image groundOf (const juce::Component& view, float scale)
{
    // Rounded outward and at least one pixel each way: a width of 101 at scale 1.5 gives 152
    // pixels, so the last partly covered column has a ground too.
    const auto size = (view.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, std::max (1, size.getWidth()), std::max (1, size.getHeight()), false,
                       juce::SoftwareImageType());
    // The image is created without being cleared, so this fill also gives each pixel a defined
    // value.
    image.clear (image.getBounds(), juce::Colour (rev::ui::Palette::window));
    return image;
}

// Walks the tree in the order the framework paints it: a component, its children from back to
// front, then its drawing over them. On the way it lists the visible controls in `shown`.
struct Painter
{
    Painter (const juce::Component& view, float viewScale) : recorder (groundOf (view, viewScale)), scale (viewScale) {}

    TextRecorder recorder;
    std::vector<Shown> shown;
    float scale = 1.0f;

    void paint (juce::Component& c, juce::Point<int> origin, juce::Rectangle<float> clip, bool isRoot,
                const juce::Component* control, juce::Rectangle<float> scrollArea)
    {
        // The checked view itself is painted whether or not it is shown, as a snapshot paints it.
        if ((! isRoot && ! c.isVisible()) || c.getWidth() <= 0 || c.getHeight() <= 0)
            return;
        // `origin` is the sum of the positions from the view down, in unscaled units: a child at
        // (10, 20) starts at (15, 30) at scale 1.5.
        const auto transform = juce::AffineTransform::translation (origin).scaled (scale);
        // The clip only shrinks on the way down, so a child shows no more than its parent does.
        // When nothing is left, the whole branch below is skipped.
        clip = clip.getIntersection (c.getLocalBounds().toFloat().transformedBy (transform));
        if (clip.isEmpty())
            return;
        const juce::Component* owner = control != nullptr ? control : &c;
        // A list's holder and scroll bars are parts of its viewport; the list's contents are controls.
        const bool partOfViewport = dynamic_cast<const juce::Viewport*> (c.getParentComponent()) != nullptr;
        if (! isRoot && control == nullptr && ! partOfViewport)
            shown.push_back ({ &c, clip });
        // Once inside a text field, combo box or slider, that control is handed down to all
        // depths: its parts then own no texts and are not listed as controls of their own.
        const juce::Component* inner = control != nullptr ? control : isOneControl (c) ? &c : nullptr;

        recorder.begin (owner, transform, clip, scrollArea);
        {
            juce::Graphics g (recorder);
            c.paint (g);
        }
        // Below a viewport its visible area becomes the scroll area, in place of that of any
        // viewport further out. The viewport's own drawing keeps the outer one.
        const auto inside = dynamic_cast<juce::Viewport*> (&c) != nullptr ? clip : scrollArea;
        for (auto* child : c.getChildren())
            paint (*child, origin + child->getPosition(), clip, false, inner, inside);
        // The children have replaced the recorder's owner, clip and state, so they are set again
        // before the component draws over them.
        recorder.begin (owner, transform, clip, scrollArea);
        {
            juce::Graphics g (recorder);
            c.paintOverChildren (g);
        }
    }
};

/** `outer` is `inner` or holds it at any depth. */
bool holds (const juce::Component* outer, const juce::Component* inner)
{
    return outer == inner || outer->isParentOf (inner);
}

juce::String nameOf (const juce::Component* c)
{
    if (c == nullptr)
        return "?";
    // typeid on the object gives its actual class, not juce::Component. If the name cannot be made
    // readable, the raw one is used.
    const char* mangled = typeid (*c).name();
    int status = 0;
    char* plain = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    juce::String name (status == 0 && plain != nullptr ? plain : mangled);
    // __cxa_demangle allocates its result with malloc, so it is the caller's to free; freeing null
    // does nothing.
    std::free (plain);
    if (auto* button = dynamic_cast<const juce::Button*> (c); button != nullptr && button->getButtonText().isNotEmpty())
        name << " \"" << button->getButtonText() << "\"";
    else if (c->getName().isNotEmpty())
        name << " \"" << c->getName() << "\"";
    return name;
}

std::string describe (juce::Rectangle<float> r, float scale)
{
    // Divided by the scale, so that a fault reads in the view's own units at any scale: 30 pixels
    // at 1.5 are given as 20.
    const auto d = r / scale;
    std::ostringstream out;
    out << "(" << d.getX() << ", " << d.getY() << ", " << d.getWidth() << " x " << d.getHeight() << ")";
    return out.str();
}

bool overlap (juce::Rectangle<float> a, juce::Rectangle<float> b, float inset)
{
    // Both boxes shrink, so they must cross by more than twice the inset: at an inset of 0.5,
    // boxes that share one pixel or less do not count.
    return a.reduced (inset).intersects (b.reduced (inset));
}

bool allDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** Whether `text` shows a message's error number, "(error N)", only in part: its start left at the
    end of the text ("... (error 40", "... (err…") or its end left after a cut ("…ror 403)"). */
bool errorNumberCut (const juce::String& text)
{
    const juce::String opening ("(error ");
    const auto ellipsis = juce::String::charToString (0x2026);
    // "Not saved (error 40..." becomes "Not saved (error 40" here. Its tail from the bracket is
    // the opening plus digits with no closing bracket, so the number is cut. A tail of "(err"
    // counts as well, being a beginning of the opening, while "(error 403)" is whole.
    const auto end = text.trimCharactersAtEnd (ellipsis + ".").trimEnd();
    const int paren = end.lastIndexOfChar ('(');
    if (paren >= 0)
    {
        const auto tail = end.substring (paren);
        const bool openedOnly = tail.startsWith (opening) && allDigits (tail.substring (opening.length()));
        if (! tail.endsWithChar (')') && (opening.startsWith (tail) || openedOnly))
            return true;
    }
    const int cut = text.lastIndexOf (ellipsis);
    if (cut < 0)
        return false;
    // For "…ror 403)" this is "ror 403)": the number is "403", and the "ror " before it is an
    // ending of "(error ", so the start was lost. An opening bracket after the cut means that the
    // start survived.
    const auto after = text.substring (cut + 1).trimStart().trimCharactersAtEnd (".");
    if (! after.endsWithChar (')') || after.containsChar ('('))
        return false;
    const auto body = after.dropLastCharacters (1);
    const int space = body.lastIndexOfChar (' ');
    const auto number = body.substring (space + 1);
    return allDigits (number) && opening.endsWith (body.substring (0, space + 1));
}

/** The sentence for a text below the least contrast of its kind, or nothing. */
std::string contrastFault (const DrawnText& t, const LayoutRules& rules)
{
    const bool disabled = t.disabled || rules.disabledTexts.contains (t.text);
    const double least = disabled ? rev::ui::LookAndFeel::minimumDisabledContrast : rev::ui::LookAndFeel::minimumTextContrast;
    // A contrast of 0 means that no pixel was measured, so there is nothing to judge. A text
    // exactly at the least passes.
    if (t.contrast <= 0.0 || t.contrast >= least)
        return {};
    return ("text \"" + t.text + "\" (" + nameOf (t.owner) + ") in " + t.colour.toDisplayString (true) + " has "
            + juce::String (t.contrast, 2) + ":1 on " + t.ground.toDisplayString (false) + ", below the "
            + juce::String (least, 1) + ":1 of " + (disabled ? "disabled" : "ordinary") + " text")
        .toStdString();
}
} // namespace

std::vector<DrawnText> paintedTexts (juce::Component& view, float scale)
{
    Painter painter (view, scale);
    painter.paint (view, {}, view.getLocalBounds().toFloat() * scale, true, nullptr, {});
    return painter.recorder.take();
}

std::vector<std::string> layoutFaults (juce::Component& view, float scale, const LayoutRules& rules)
{
    Painter painter (view, scale);
    painter.paint (view, {}, view.getLocalBounds().toFloat() * scale, true, nullptr, {});
    const auto texts = painter.recorder.take();

    // Only the grounds themselves drop out; their children have entries of their own in `shown`
    // and are still checked.
    std::vector<Shown> controls;
    for (const auto& s : painter.shown)
        if (std::find (rules.grounds.begin(), rules.grounds.end(), s.component) == rules.grounds.end())
            controls.push_back (s);

    std::vector<std::string> faults;
    const auto add = [&faults] (const juce::String& sentence) { faults.push_back (sentence.toStdString()); };
    // Half a unit of the view, in scaled pixels, so that the same layout is judged alike at each
    // scale.
    const float tolerance = 0.5f * scale;

    // Controls that overlap; buttons also when they touch (grown by a quarter pixel, neighbours that
    // share an edge meet), as the shape of a button fills its bounds.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
        {
            const auto& a = controls[i];
            const auto& b = controls[j];
            // A control always lies within the one that holds it, so only pairs from separate
            // branches can be in conflict.
            if (holds (a.component, b.component) || holds (b.component, a.component))
                continue;
            const bool buttons = dynamic_cast<const juce::Button*> (a.component) != nullptr
                              && dynamic_cast<const juce::Button*> (b.component) != nullptr;
            // Other controls shrink by a quarter unit each, so they are reported only when they
            // overlap by more than half a unit. Two buttons are reported already when the gap
            // between them is under half a unit.
            const float grow = (buttons ? 0.25f : -0.25f) * scale;
            if (a.area.expanded (grow).intersects (b.area.expanded (grow)))
                add (nameOf (a.component) + " " + describe (a.area, scale) + " meets " + nameOf (b.component) + " "
                     + describe (b.area, scale));
        }

    for (size_t i = 0; i < texts.size(); ++i)
    {
        const auto& t = texts[i];
        const juce::String quoted = "\"" + t.text + "\" (" + nameOf (t.owner) + ")";
        // What the clip let through: a row scrolled half out of its list shows only its upper part.
        const auto shownInk = t.ink.getIntersection (t.clip);
        // Starting after i compares each pair once and never a text with itself.
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (overlap (shownInk, texts[j].ink.getIntersection (texts[j].clip), tolerance))
                add ("text " + quoted + " " + describe (t.ink, scale) + " overlaps text \"" + texts[j].text + "\" "
                     + describe (texts[j].ink, scale));
        for (const auto& c : controls)
            if (! holds (c.component, t.owner) && overlap (shownInk, c.area, tolerance))
                add ("text " + quoted + " " + describe (t.ink, scale) + " lies over " + nameOf (c.component) + " "
                     + describe (c.area, scale));
        // Ink that reaches beyond the list's visible area is excused, since scrolling brings it
        // into view: in a list 100 high, a text from 95 to 108. A text wholly inside that area but
        // cut by its own label is still reported, and without a scroll area there is no excuse.
        const bool scrolledPast = ! t.scrollArea.isEmpty() && ! t.scrollArea.reduced (tolerance).contains (t.ink);
        if (! t.clip.expanded (tolerance).contains (t.ink) && ! scrolledPast)
            add ("text " + quoted + " " + describe (t.ink, scale) + " is cut by the edge of " + describe (t.clip, scale));
        if (t.squeezed)
            add ("text " + quoted + " is squeezed to fit");
        if (t.text.endsWith ("...") && ! rules.writtenWithDots.contains (t.text))
            add ("text " + quoted + " is cut to an ellipsis");
        if (errorNumberCut (t.text))
            add ("text " + quoted + " has its error number cut");
        if (const auto fault = contrastFault (t, rules); ! fault.empty())
            faults.push_back (fault);
    }
    return faults;
}

std::vector<std::string> contrastFaults (juce::Component& view, float scale, const LayoutRules& rules)
{
    std::vector<std::string> faults;
    for (const auto& t : paintedTexts (view, scale))
        if (const auto fault = contrastFault (t, rules); ! fault.empty())
            faults.push_back (fault);
    return faults;
}

void expectLegibleLayout (juce::Component& view, const std::string& what, const LayoutRules& rules)
{
    // The failures are not fatal, so one run reports the faults of all three scales. At 1.5 an odd
    // position or size falls between pixels, which whole scales do not show.
    for (const float scale : { 1.0f, 1.5f, 2.0f })
        for (const auto& fault : layoutFaults (view, scale, rules))
            ADD_FAILURE() << what << " at scale " << scale << ": " << fault;
}

} // namespace uitest
