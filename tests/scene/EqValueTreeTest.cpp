/*
 * Fixes how an EQ becomes a juce::ValueTree and comes back, and what equality between bands means.
 * The first tests settle the default band and exact equality, on which the later comparisons of
 * whole EQs rest. The reading tests then feed trees with missing, damaged or surplus content to
 * eqFromValueTree, and the last ones send EQs through eqToValueTree, directly and as XML text. A
 * round trip keeps the used bands but not their slots: they come back packed at the front.
 */
#include "scene/EqValueTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using rev::EqBand;
using rev::EqType;

// Makes a band that is always marked used. The switch comes last here, although it is the second
// field of EqBand, because few cases turn it off.
EqBand band (EqType type, float freq, float gain, float q, int slope = 24, int role = 0, bool on = true)
{
    return { true, on, type, freq, gain, q, slope, role };
}

// Sets just the properties given, so whatever a case leaves out tests the reader's default. A
// value may be a number or text, as var holds either.
juce::ValueTree bandTree (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree child ("BAND");
    for (const auto& [key, value] : properties)
        child.setProperty (key, value, nullptr);
    return child;
}

juce::ValueTree eqTree (std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree tree ("EQ");
    // A ValueTree is a handle to a shared node, and a node can have one parent only; the copy
    // leaves the caller's node unattached.
    for (const auto& child : children)
        tree.appendChild (child.createCopy(), nullptr);
    return tree;
}
} // namespace

TEST (EqBand, DefaultIsTheUnusedBellAndAValueInitialisedEqIsFlat)
{
    // The default band is unused and yet switched on, so the two flags have to be told apart.
    const EqBand expected { false, true, EqType::bell, 1000.0f, 0.0f, 1.0f, 24, 0 };
    EXPECT_EQ (EqBand {}, expected);
    for (const auto& b : rev::Eq {})
        EXPECT_EQ (b, expected);
}

TEST (EqBand, EqualityIsExactOverEveryFieldAndNanIsUnequal)
{
    // Each field differs from the value that its case below assigns, so every such change really
    // changes the band.
    const auto base = band (EqType::lowShelf, 150.0f, 3.0f, 0.6f, 12, rev::EqRole::lowShelf);
    // With onBoth the change is made to both sides, which shows that two bands with the same NaN
    // still compare unequal.
    struct Case { const char* name; void (*change) (EqBand&); bool onBoth; bool equal; };
    // The frequency moves by the smallest step a float can take, so a comparison with any
    // tolerance would fail.
    const Case cases[] = {
        { "same", [] (EqBand&) {}, false, true },
        { "used", [] (EqBand& b) { b.used = false; }, false, false },
        { "on", [] (EqBand& b) { b.on = false; }, false, false },
        { "type", [] (EqBand& b) { b.type = EqType::highShelf; }, false, false },
        { "freq by one step", [] (EqBand& b) { b.freq = std::nextafter (b.freq, 1e9f); }, false, false },
        { "gain", [] (EqBand& b) { b.gain = 3.0001f; }, false, false },
        { "q", [] (EqBand& b) { b.q = 0.61f; }, false, false },
        { "slope", [] (EqBand& b) { b.slope = 24; }, false, false },
        { "role", [] (EqBand& b) { b.role = 0; }, false, false },
        { "NaN gain on both", [] (EqBand& b) { b.gain = std::numeric_limits<float>::quiet_NaN(); }, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto a = base;
        auto b = base;
        c.change (b);
        if (c.onBoth)
            c.change (a);
        EXPECT_EQ (a == b, c.equal);
        rev::Eq eqA {}, eqB {};
        // The band is placed in a middle slot, so comparing two EQs must look past the first ones.
        eqA[5] = a;
        eqB[5] = b;
        EXPECT_EQ (eqA == eqB, c.equal);
    }
}

TEST (EqValueTree, ReadsBandsWithDefaultsClampsAndRoleChecks)
{
    struct Case { const char* name; juce::ValueTree tree; rev::Eq expected; };
    // This is what a band with no properties reads as, and so the expected result wherever each
    // damaged field falls back.
    auto bell1k = band (EqType::bell, 1000.0f, 0.0f, 1.0f);
    // Types are clamped to the known range, so 9 becomes the last type and -3 the first. A role is
    // clamped as well and then kept only on the type it belongs to: role 2 stays on a low shelf
    // and is dropped from a bell. The slope is passed on as it is within the int range.
    const Case cases[] = {
        { "a bare BAND is a used, switched-on Bell at 1000 Hz, 0 dB, q 1, slope 24",
          eqTree ({ bandTree ({}) }), { bell1k } },
        { "type 9 reads as Band cut",
          eqTree ({ bandTree ({ { "type", 9 } }) }), { band (EqType::bandCut, 1000.0f, 0.0f, 1.0f) } },
        { "type -3 reads as Bell",
          eqTree ({ bandTree ({ { "type", -3 } }) }), { bell1k } },
        { "a Bell with role 2 loses it, a Low shelf keeps it",
          eqTree ({ bandTree ({ { "role", 2 } }), bandTree ({ { "type", 1 }, { "role", 2 } }) }),
          { bell1k, band (EqType::lowShelf, 1000.0f, 0.0f, 1.0f, 24, rev::EqRole::lowShelf) } },
        { "role 7 is clamped to the high-cut control and kept on a High cut",
          eqTree ({ bandTree ({ { "type", 4 }, { "role", 7 } }) }),
          { band (EqType::highCut, 1000.0f, 0.0f, 1.0f, 24, rev::EqRole::highCut) } },
        { "a negative role is none",
          eqTree ({ bandTree ({ { "type", 3 }, { "role", -1 } }) }), { band (EqType::lowCut, 1000.0f, 0.0f, 1.0f) } },
        { "the slope is not clamped",
          eqTree ({ bandTree ({ { "type", 3 }, { "slope", 30 } }) }), { band (EqType::lowCut, 1000.0f, 0.0f, 1.0f, 30) } },
        { "attributes as text, the way an XML file holds them",
          eqTree ({ bandTree ({ { "type", "2" }, { "on", "0" }, { "freq", "4000.5" }, { "gain", "-3.25" },
                                { "q", "0.5" }, { "slope", "12" }, { "role", "3" } }) }),
          { band (EqType::highShelf, 4000.5f, -3.25f, 0.5f, 12, rev::EqRole::highShelf, false) } },
        { "non-finite texts, the way a damaged file holds them, read as the defaults",
          eqTree ({ bandTree ({ { "freq", "nan" }, { "gain", "inf" }, { "q", "-inf" } }) }), { bell1k } },
        { "non-finite and out-of-range numbers read as the defaults",
          eqTree ({ bandTree ({ { "type", 1 }, { "freq", std::numeric_limits<double>::quiet_NaN() },
                                { "gain", -std::numeric_limits<double>::infinity() }, { "q", 1e300 } }) }),
          { band (EqType::lowShelf, 1000.0f, 0.0f, 1.0f) } },
        { "each field falls back alone",
          eqTree ({ bandTree ({ { "freq", 250.0 }, { "gain", "NaN" }, { "q", 2.0 } }) }), { band (EqType::bell, 250.0f, 0.0f, 2.0f) } },
        { "an exponent too long for an int (a damaged preset) reads as the default",
          eqTree ({ bandTree ({ { "q", "0.6999E998807907" }, { "gain", "1e4294967297" } }) }), { bell1k } },
        { "integers beyond the int range clamp instead of wrapping round",
          eqTree ({ bandTree ({ { "type", "-2147483648" }, { "slope", "4294967320" } }) }),
          { band (EqType::bell, 1000.0f, 0.0f, 1.0f, std::numeric_limits<int>::max()) } },
        { "a switch holding the lowest int, whose negation overflows the framework's int reader, is on",
          eqTree ({ bandTree ({ { "on", "-2147483648" } }) }), { bell1k } },
        { "a switch whose leading integer is 0 is off",
          eqTree ({ bandTree ({ { "on", "0.9e99999999999" } }) }), { band (EqType::bell, 1000.0f, 0.0f, 1.0f, 24, 0, false) } },
        { "an invalid tree is the flat EQ", juce::ValueTree(), {} },
        { "an EQ without children is the flat EQ", eqTree ({}), {} },
    };
    // The large numbers are chosen so that wrapping round would look plausible: 4294967320 is 2^32
    // + 24 and would turn into a slope of 24, and the exponent 4294967297 would turn into 1.
    // Clamping gives the largest int for the first, and the default gain replaces the second.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The whole EQ is compared, so slots that no child filled must still hold the default
        // band.
        EXPECT_EQ (rev::eqFromValueTree (c.tree), c.expected);
    }
}

TEST (EqValueTree, TenBandsFillEightSlotsAndOtherChildrenUseNone)
{
    juce::ValueTree tree ("EQ");
    for (int i = 0; i < 10; ++i)
    {
        // Each band's frequency tells its place among the children: 100 Hz for the first, 1000 Hz
        // for the tenth.
        tree.appendChild (bandTree ({ { "freq", 100.0 * (i + 1) } }), nullptr);
        // The foreign child sits between the third and fourth band. If it took a slot, slot 3
        // would not read 400 Hz.
        if (i == 2)
            tree.appendChild (juce::ValueTree ("NOTE").setProperty ("freq", 5.0, nullptr), nullptr);
    }
    const auto eq = rev::eqFromValueTree (tree);
    // The bands beyond the last slot are dropped and don't overwrite earlier ones.
    for (int i = 0; i < rev::kEqBandCount; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (eq[(size_t) i].used);
        EXPECT_EQ (eq[(size_t) i].freq, 100.0f * (float) (i + 1));
    }
}

TEST (EqValueTree, WritesUsedBandsInSlotOrderAndReadsThemBackToTheFront)
{
    rev::Eq eq {};
    // The slots are filled out of order and with gaps. Slot 4 has settings of its own but isn't
    // marked used, so it must not be written.
    eq[6] = band (EqType::highCut, 12000.0f, 0.0f, 0.7071f, 48, rev::EqRole::highCut);
    eq[2] = band (EqType::bell, 250.0f, -4.5f, 2.0f, 24, 0, false);
    eq[4] = EqBand { false, true, EqType::bandCut, 3000.0f, -20.0f, 4.0f, 24, 0 };

    const auto tree = rev::eqToValueTree (eq);
    EXPECT_TRUE (tree.hasType ("EQ"));
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0)["freq"], juce::var (250.0));
    // A band without a role gets no such property, whereas the other properties are written even
    // at their defaults, as the XML test shows.
    EXPECT_FALSE (tree.getChild (0).hasProperty ("role"));
    EXPECT_EQ (tree.getChild (1)["role"], juce::var (rev::EqRole::highCut));

    // Slot numbers aren't stored, so the bands from slots 2 and 6 return in slots 0 and 1, in the
    // same order.
    rev::Eq expected {};
    expected[0] = eq[2];
    expected[1] = eq[6];
    EXPECT_EQ (rev::eqFromValueTree (tree), expected);
}

TEST (EqValueTree, XmlKeepsAttributeOrderAndTextFormsAndReadsBackEqual)
{
    rev::Eq eq {};
    eq[0] = band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 12, rev::EqRole::lowCut);
    eq[3] = band (EqType::bandCut, 3150.7f, -60.0f, 18.0f, 24, 0, false);

    // A single line without the XML header gives one string that can be compared whole, including
    // the order of the attributes.
    const auto xml = rev::eqToValueTree (eq).toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    // The floats are written widened to doubles: the file holds the float nearest 0.7071, not 0.7071.
    EXPECT_EQ (xml,
               "<EQ><BAND type=\"3\" on=\"1\" freq=\"80.0\" gain=\"0.0\" q=\"0.707099974155426\" slope=\"12\" role=\"1\"/>"
               "<BAND type=\"5\" on=\"0\" freq=\"3150.699951171875\" gain=\"-60.0\" q=\"18.0\" slope=\"24\"/></EQ>");

    // Parsing leaves the attributes as text, so this also takes the reader through its handling of
    // numbers held as strings.
    const auto parsed = juce::ValueTree::fromXml (xml);
    // Text that fails to parse gives an invalid tree, which would read as the flat EQ, so it is
    // caught here first.
    ASSERT_TRUE (parsed.isValid());
    rev::Eq expected {};
    expected[0] = eq[0];
    expected[1] = eq[3];
    // Equality is exact, so the digits in the text must lead back to the very same floats.
    EXPECT_EQ (rev::eqFromValueTree (parsed), expected);
}
