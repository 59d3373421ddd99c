/*
 * Tests how the editor is created and framed: which model it works on, its size limits and scale,
 * the first part shown, and the layout chosen for the host's view. Processors are made standalone,
 * as a plug-in, or bound through a test ARA host, and then an editor is opened on them. The
 * fixture resets the saved scale, the REAPER detection and its variable, since these could outlive
 * a test. Closing an editor writes its scale back. Lifetimes nest: the editor goes first, then the
 * processor, then the host.
 */
#include "analysis/EngineSpeed.h"
#include "app/SettingsFile.h"
#include "ara/SonavelDocumentController.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/AraTestHost.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/ScopedEnvironment.h"
#include "session/StemSource.h"
#include "ui/AraModel.h"
#include "ui/SonavelEditor.h"
#include "ui/SonavelEditorContent.h"

#include <gtest/gtest.h>

namespace
{
// Initialising this constant runs the lambda while the program's globals are set up, so the
// factory is in place before a test here opens an editor.
const bool editorFactorySet = []
{
    SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
    return true;
}();

std::unique_ptr<SonavelEditor> openEditor (SonavelProcessor& processor)
{
    return std::unique_ptr<SonavelEditor> (dynamic_cast<SonavelEditor*> (processor.createEditorIfNeeded()));
}

// Looks at direct children, where JUCE puts the corner grip. It is asked apart from isResizable,
// which stays true for a letterboxed editor without a grip.
bool hasResizeCorner (const juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            return true;
    return false;
}

struct EditorCreation : ::testing::Test
{
    EditorCreation()
    {
        rev::SettingsFile::instance().removeValue ("windowScale");
        // The detection is pinned to false so that the surroundings of the test run cannot change
        // the result; a test that needs REAPER replaces it.
        SonavelEditor::setReaperDetectionForTesting ([] { return false; });
        environment.set ("SONAVEL_HOST_IS_REAPER", std::nullopt);
    }

    ~EditorCreation() override
    {
        SonavelEditor::setReaperDetectionForTesting (nullptr);
        // Editors save their scale on closing. By the time this runs, those opened by the test
        // have closed, so the removal also catches what they wrote.
        rev::SettingsFile::instance().removeValue ("windowScale");
    }

    testsupport::ScopedEnvironment environment;
};

TEST_F (EditorCreation, UnboundEditorsUseTheProcessorModelAndTheFixedAspectLayout)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; bool standalone; };
    for (const Case c : { Case { "standalone", true }, Case { "plug-in", false } })
    {
        SCOPED_TRACE (c.name);
        rev::SettingsFile::instance().removeValue ("windowScale"); // the previous editor saved its own
        auto processor = processortest::makeProcessor (c.standalone);
        const auto sequence = processortest::nextSequence();
        auto editor = openEditor (*processor);
        ASSERT_NE (editor, nullptr);

        EXPECT_FALSE (editor->getModel().isAra());
        EXPECT_EQ (editor->getModel().wantsProcessPanel(), c.standalone);
        EXPECT_EQ (editor->getHostFrameMode(), SonavelEditor::fixedAspect);
        EXPECT_EQ (editor->getLayoutMode(), SonavelEditor::fixedAspect);
        EXPECT_TRUE (editor->isResizable());
        EXPECT_TRUE (hasResizeCorner (*editor));
        // The limits are 0.75 and 1.6 times the 1240 x 818 design, cut to whole pixels: 818 × 0.75
        // = 613.5 becomes 613.
        const auto* limits = editor->getConstrainer();
        EXPECT_EQ (limits->getMinimumWidth(), 930);
        EXPECT_EQ (limits->getMinimumHeight(), 613);
        EXPECT_EQ (limits->getMaximumWidth(), 1984);
        EXPECT_EQ (limits->getMaximumHeight(), 1308);
        EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 1240.0 / 818.0);
        EXPECT_EQ (processortest::recordsSince (sequence, 0x0701), std::vector<std::string> { "D 0x0701 1240 818 0" });

        // The content follows the window at the design's scale.
        editor->setSize (930, 613);
        EXPECT_NEAR (editor->getContent().getTransform().mat00, 930.0f / 1240.0f, 1e-4);
        // The content keeps its design width; the transform alone makes it smaller, by 930 / 1240
        // = 0.75.
        EXPECT_EQ (editor->getContent().getWidth(), 1240);

        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        frametest::pumpFor (300);
        frametest::saveScreenshot (std::string ("editor-layout-0-") + (c.standalone ? "standalone" : "plugin"));
        editor->removeFromDesktop();
    }
}

TEST_F (EditorCreation, OpensAtTheSavedScaleAndSavesTheScaleOnClosing)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { double saved; int width, height; };
    // 1.25 × 818 = 1022.5 is cut to 1022; 0.5 and 3.0 lie outside the limits and open at 0.75 and
    // 1.6.
    const Case cases[] = { { 1.25, 1550, 1022 }, { 0.5, 930, 613 }, { 3.0, 1984, 1308 } };
    auto processor = processortest::makeProcessor (false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved);
        rev::SettingsFile::instance().setValue ("windowScale", c.saved);
        const auto sequence = processortest::nextSequence();
        auto editor = openEditor (*processor);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (processortest::recordsSince (sequence, 0x0701).size(), 1u);
        editor->setSize (1240, 818);
        // The scale is written when the editor is destroyed: 1240 / 1240 = 1. Closing also lets
        // the one processor serve the next editor.
        editor = nullptr;
        EXPECT_DOUBLE_EQ (rev::SettingsFile::instance().getDoubleValue ("windowScale", 0.0), 1.0);
    }
}

TEST_F (EditorCreation, AWindowResizedByTheUserOpensAtThatSizeNextTime)
{
    SKIP_WITHOUT_DISPLAY();
    auto processor = processortest::makeProcessor (true);
    auto editor = openEditor (*processor);
    editor->setSize (1860, 1227);
    // Closing has to come first: it saves 1860 / 1240 = 1.5, and createEditorIfNeeded would
    // otherwise hand out the editor that is still open.
    editor = nullptr;
    EXPECT_DOUBLE_EQ (rev::SettingsFile::instance().getDoubleValue ("windowScale", 0.0), 1.5);
    editor = openEditor (*processor);
    EXPECT_EQ (editor->getWidth(), 1860);
    EXPECT_EQ (editor->getHeight(), 1227);
}

TEST_F (EditorCreation, FirstPartFollowsTheProcessPanelRuleAndIsClamped)
{
    SKIP_WITHOUT_DISPLAY();
    enum Result { noResult, single, mix };
    // mode goes into quality (0 Live, 1 Studio), stem is the part set in the session's options,
    // and result says which kind of source, if one at all, is published.
    struct Case { const char* name; bool standalone; int mode; int stem; Result result; int part; };
    // Standalone starts at part 0 despite stem 3. A single-part result in Studio overrides stem 1
    // with 4, the lower of its two present parts; with a mix, or in Live, the stem stands. Stems
    // outside 0..5 are clamped: 9 gives 5 and -2 gives 0.
    const Case cases[] = {
        { "standalone asks for the process panel", true, 0, 3, single, 0 },
        { "plug-in in Studio shows its track's part", false, 1, 3, noResult, 3 },
        { "plug-in in Live", false, 0, 4, single, 4 },
        { "single-part result in Studio: its processed part", false, 1, 1, single, 4 },
        { "mix result in Studio", false, 1, 1, mix, 1 },
        { "too high", false, 1, 9, noResult, 5 },
        { "negative", false, 1, -2, noResult, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = processortest::makeProcessor (c.standalone);
        processor->session.quality = c.mode;
        processor->session.options.stem = c.stem;
        if (c.result != noResult)
        {
            auto source = std::make_shared<rev::StemSource>();
            source->processed = true;
            source->single = c.result == single;
            source->present[4] = true;
            source->present[5] = true;
            // Published before opening, because the first part is chosen while the editor is
            // created.
            processor->session.source.publish (std::move (source));
        }
        auto editor = openEditor (*processor);
        EXPECT_EQ (editor->getModel().getMode(), c.standalone ? 1 : c.mode);
        EXPECT_EQ (editor->getSpacePanel().getPart(), c.part);
    }
}

TEST_F (EditorCreation, ReaperIsTheFrameworksDetectionOrTheVariableExactlyOne)
{
    struct Case { bool detected; std::optional<std::string> variable; bool reaper; };
    // Either source is enough, but the variable has to be 1 to the letter: true, or a 1 with a
    // blank before it, does not count.
    const Case cases[] = {
        { true, std::nullopt, true }, { false, "1", true }, { false, "true", false },
        { false, "", false }, { false, " 1", false }, { false, std::nullopt, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.variable.value_or ("(unset)"));
        // The unary plus turns each lambda into a plain function pointer, which gives the two
        // branches of the conditional one type.
        SonavelEditor::setReaperDetectionForTesting (c.detected ? +[] { return true; } : +[] { return false; });
        environment.set ("SONAVEL_HOST_IS_REAPER", c.variable);
        EXPECT_EQ (SonavelEditor::hostIsReaper(), c.reaper);
    }
}

TEST_F (EditorCreation, OpeningStartsAPendingEngineSpeedMeasurement)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::File dataDirs (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {}));
    dataDirs.getChildFile ("Quorvane Labs/Sonavel").createDirectory();
    rev::SettingsFile::instance().removeValue (rev::EngineSpeed::settingKey);
    const auto folder = juce::File::createTempFile ("engine");
    testsupport::FakeEngine engine (folder, "echo '{}'");
    environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());

    auto processor = processortest::makeProcessor (false);
    auto editor = openEditor (*processor);
    // The fake engine's list of calls is the evidence: a probe is known by its --probe argument
    // and has ten seconds to turn up while the message loop runs.
    const auto probed = [&engine]
    {
        for (const auto& call : engine.calls())
            if (call.contains ("--probe"))
                return true;
        return false;
    };
    EXPECT_TRUE (frametest::pumpUntil (probed, 10000));
    // Stopped first, so that the measurement is told to end before the editor, the processor and
    // the engine's folder go away.
    rev::EngineSpeed::instance()->stop();
    editor = nullptr;
    processor = nullptr;
    rev::SettingsFile::instance().removeValue (rev::EngineSpeed::settingKey);
    folder.deleteRecursively();
}

/** An undo step opened on the processor's scene, timed by a clock the test moves. */
struct OpenUndoStep : EditorCreation
{
    OpenUndoStep()
    {
        processor = processortest::makeProcessor (false);
        editor = openEditor (*processor);
        // The clock is replaced before begin, so the step's start is timed at 1000 and not in real
        // time.
        history().setClock ([this] { return now; });
        history().begin (processor->scene, {}, false);
        editor->getModel().setPartRoom (2, "hall");
    }

    rev::UndoHistory& history() { return *editor->getModel().getUndoHistory(); }

    double now = 1000.0;
    std::unique_ptr<SonavelProcessor> processor;
    std::unique_ptr<SonavelEditor> editor;
};

TEST_F (OpenUndoStep, TheTimerClosesAStepLeftOpenForMoreThanTwoSeconds)
{
    SKIP_WITHOUT_DISPLAY();
    struct Tick { double at; bool open; };
    // The step began at 1000. At 3000 exactly 2000 ms have passed and it stays open; 3001 closes
    // it, and the tick at 6000 adds no second entry.
    for (const Tick tick : { Tick { 1000.0, true }, Tick { 3000.0, true }, Tick { 3001.0, false }, Tick { 6000.0, false } })
    {
        SCOPED_TRACE (tick.at);
        now = tick.at;
        editor->timerCallback();
        EXPECT_EQ (history().isStepOpen(), tick.open);
    }
    ASSERT_EQ (history().getEntries().size(), 1u);
    // begin was given no name, so this one comes from the change made within the step.
    EXPECT_EQ (history().getEntries().front().name, "room change");
}

TEST_F (OpenUndoStep, ClosingTheEditorClosesAnOpenStep)
{
    SKIP_WITHOUT_DISPLAY();
    history().begin (processor->scene, {}, false); // nested: closing must still record
    // history() goes through the editor, so the reference is taken while there is one; the history
    // itself outlives the editor.
    auto& kept = history();
    editor = nullptr;
    EXPECT_FALSE (kept.isStepOpen());
    EXPECT_EQ (kept.getEntries().size(), 1u);
}

} // namespace

namespace
{
/** A plug-in processor of `wrapper` bound by `host` with `roles`. */
std::unique_ptr<SonavelProcessor> boundProcessor (testsupport::AraTestHost& host, juce::AudioProcessor::WrapperType wrapper,
                                                  rev::ara::ProcessorExtension::Roles roles)
{
    // The wrapper type is picked up by the next processor constructed, so it is set just before
    // and put back just after; otherwise later processors could take it too. Binding has to be
    // done before an editor opens, since a bound processor's editor works through the ARA model.
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<SonavelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    host.bind (*processor, roles);
    return processor;
}

TEST_F (EditorCreation, BoundEditorsAreHostFramedOnlyWithAnEditorViewOutsideReaper)
{
    SKIP_WITHOUT_DISPLAY();
    using Roles = rev::ara::ProcessorExtension::Roles;
    constexpr auto vst3 = juce::AudioProcessor::wrapperType_VST3;
    constexpr auto aax = juce::AudioProcessor::wrapperType_AAX;
    struct Case
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        Roles roles;
        bool reaperDetected;
        std::optional<std::string> reaperVariable;
        int mode;
        const char* screenshot;
    };
    // The third role flag is the editor view. Without it, or in REAPER, the rows expect the fixed
    // aspect; otherwise AAX gets the wide fill and VST3 the letterbox.
    const Case cases[] = {
        { "editor view: letterbox", vst3, { true, true, true }, false, std::nullopt, SonavelEditor::letterbox, "editor-layout-2" },
        { "editor view, AAX: wide fill", aax, { true, true, true }, false, std::nullopt, SonavelEditor::wideFill, "editor-layout-1" },
        { "REAPER detected", vst3, { true, true, true }, true, std::nullopt, SonavelEditor::fixedAspect, nullptr },
        { "REAPER by the variable", vst3, { true, true, true }, false, "1", SonavelEditor::fixedAspect, nullptr },
        { "the variable \"true\" is not REAPER", vst3, { true, true, true }, false, "true", SonavelEditor::letterbox, nullptr },
        { "renderers only", vst3, { true, true, false }, false, std::nullopt, SonavelEditor::fixedAspect, "editor-layout-0-ara" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::SettingsFile::instance().removeValue ("windowScale");
        SonavelEditor::setReaperDetectionForTesting (c.reaperDetected ? +[] { return true; } : +[] { return false; });
        environment.set ("SONAVEL_HOST_IS_REAPER", c.reaperVariable);
        testsupport::AraTestHost host (rev::SonavelDocumentController::araFactory());
        auto processor = boundProcessor (host, c.wrapper, c.roles);
        ASSERT_TRUE (processor->isBoundToARA());
        const auto sequence = processortest::nextSequence();
        auto editor = openEditor (*processor);

        // Bound, the editor works on the document through the ARA model, whose timer it started.
        auto* model = dynamic_cast<rev::ui::AraModel*> (&editor->getModel());
        ASSERT_NE (model, nullptr);
        EXPECT_TRUE (model->isAra());
        EXPECT_EQ (model->getDocumentController(), &host.controller());
        EXPECT_EQ (model->getTimerInterval(), 100);

        EXPECT_EQ (editor->getHostFrameMode(), c.mode);
        // Letterbox drops the corner, the design's limits and the fixed ratio, where 0 means none.
        // The AAX row keeps them: its mode allows the wide fill, but this test sets no wide host
        // view.
        const bool free = c.mode == SonavelEditor::letterbox;
        EXPECT_EQ (hasResizeCorner (*editor), ! free);
        EXPECT_TRUE (editor->isResizable());
        const auto* limits = editor->getConstrainer();
        EXPECT_EQ (limits->getMinimumWidth(), free ? 320 : 930);
        EXPECT_EQ (limits->getMinimumHeight(), free ? 120 : 613);
        EXPECT_EQ (limits->getMaximumWidth(), free ? 16384 : 1984);
        EXPECT_EQ (limits->getMaximumHeight(), free ? 16384 : 1308);
        EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), free ? 0.0 : 1240.0 / 818.0);
        EXPECT_EQ (processortest::recordsSince (sequence, 0x0701), std::vector<std::string> { "D 0x0701 1240 818 1" });

        if (c.screenshot != nullptr)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            frametest::pumpFor (300);
            frametest::saveScreenshot (c.screenshot);
            editor->removeFromDesktop();
        }
        // The host was created first and is destroyed last, at the end of the round, after the
        // editor and the processor bound to it.
        editor = nullptr;
        processor = nullptr;
    }
}

TEST_F (EditorCreation, AHostFramedEditorTakesTheWideLayoutForAWideHostView)
{
    SKIP_WITHOUT_DISPLAY();
    testsupport::AraTestHost host (rev::SonavelDocumentController::araFactory());
    auto processor = boundProcessor (host, juce::AudioProcessor::wrapperType_AAX, { true, true, true });
    environment.set ("SONAVEL_HOST_ROOM", "2000x600 2200x800");
    auto editor = openEditor (*processor);
    EXPECT_EQ (editor->getLayoutMode(), SonavelEditor::wideFill);
    EXPECT_EQ (editor->getWidth(), 2000);
    EXPECT_EQ (editor->getHeight(), 600);
    EXPECT_FALSE (hasResizeCorner (*editor));

    environment.set ("SONAVEL_HOST_ROOM", "1500x900 1520x940"); // not wide: the design letterboxed
    // Changing the variable does nothing by itself; this call reads the frames again and lays the
    // open editor out anew.
    SonavelEditor::applySizeLimits (*editor);
    EXPECT_EQ (editor->getLayoutMode(), SonavelEditor::letterbox);
    EXPECT_EQ (editor->getWidth(), 1500);
    const auto& transform = editor->getContent().getTransform();
    // Height is the tighter side: 900 × 1240 / 818 = 1364.3, cut to 1364, gives a scale of 1.1,
    // while the width would allow 1500 / 1240 = 1.21.
    EXPECT_NEAR (transform.mat00, std::floor (900 * 1240.0 / 818.0) / 1240.0, 1e-4);

    environment.set ("SONAVEL_HOST_ROOM", "1560x500 1600x700"); // wide, and fits the test display
    SonavelEditor::applySizeLimits (*editor);
    ASSERT_EQ (editor->getLayoutMode(), SonavelEditor::wideFill);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    frametest::pumpFor (300);
    frametest::saveScreenshot ("editor-layout-1-wide");
    editor->removeFromDesktop();
    editor = nullptr;
    processor = nullptr;
}
} // namespace

TEST_F (EditorCreation, TheTimerRelaysOutWhenTheHostsFramesChangeBetweenTicks)
{
    SKIP_WITHOUT_DISPLAY();
    testsupport::AraTestHost host (rev::SonavelDocumentController::araFactory());
    auto processor = boundProcessor (host, juce::AudioProcessor::wrapperType_AAX, { true, true, true });
    environment.set ("SONAVEL_HOST_ROOM", "2000x600 2200x800");
    auto editor = openEditor (*processor);
    ASSERT_EQ (editor->getLayoutMode(), SonavelEditor::wideFill);

    struct Tick { const char* frames; int layout, width, height; };
    // The second tick repeats the first and must leave things as they are. The last gives one
    // frame instead of two: the layout falls back to letterbox at the same 1800 x 600.
    for (const Tick tick : { Tick { "1500x900 1520x940", SonavelEditor::letterbox, 1500, 900 },
                             Tick { "1500x900 1520x940", SonavelEditor::letterbox, 1500, 900 },
                             Tick { "1800x600 1900x900", SonavelEditor::wideFill, 1800, 600 },
                             Tick { "1800x600", SonavelEditor::letterbox, 1800, 600 } })
    {
        SCOPED_TRACE (tick.frames);
        environment.set ("SONAVEL_HOST_ROOM", tick.frames);
        editor->timerCallback();
        EXPECT_EQ (editor->getLayoutMode(), tick.layout);
        EXPECT_EQ (editor->getWidth(), tick.width);
        EXPECT_EQ (editor->getHeight(), tick.height);
    }
    editor = nullptr;
    processor = nullptr;
}

TEST_F (EditorCreation, TheWideLayoutScalesByWidthAndHeightWithinItsLimits)
{
    SKIP_WITHOUT_DISPLAY();
    testsupport::AraTestHost host (rev::SonavelDocumentController::araFactory());
    auto processor = boundProcessor (host, juce::AudioProcessor::wrapperType_AAX, { true, true, true });
    environment.set ("SONAVEL_HOST_ROOM", "1800x600 1900x900");
    auto editor = openEditor (*processor);
    ASSERT_EQ (editor->getLayoutMode(), SonavelEditor::wideFill);
    struct Case { int width, height; float scale; int contentWidth, contentHeight; };
    // Content size is window size over scale. 3544 x 960 is twice the first case, but the scale
    // stops at 1.6, so the content is 3544 / 1.6 = 2215 wide. 600 / 1772 would be 0.34, but the
    // scale goes no lower than 0.5, which gives 1200. At 440 high the scale stays 1 and the
    // content just gets lower.
    for (const Case c : { Case { 1772, 480, 1.0f, 1772, 480 }, Case { 3544, 960, 1.6f, 2215, 600 },
                          Case { 600, 300, 0.5f, 1200, 600 }, Case { 1772, 440, 1.0f, 1772, 440 } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        editor->setSize (c.width, c.height);
        auto& content = editor->getContent();
        EXPECT_FLOAT_EQ (content.getTransform().mat00, c.scale);
        EXPECT_FLOAT_EQ (content.getTransform().mat11, c.scale);
        EXPECT_EQ (content.getWidth(), c.contentWidth);
        EXPECT_EQ (content.getHeight(), c.contentHeight);
        EXPECT_TRUE (content.isWide());
    }
    editor = nullptr;
    processor = nullptr;
}

TEST_F (EditorCreation, LetterboxMarginsContinueTheHeaderLineAndTheTimelineBand)
{
    SKIP_WITHOUT_DISPLAY();
    testsupport::AraTestHost host (rev::SonavelDocumentController::araFactory());
    auto processor = boundProcessor (host, juce::AudioProcessor::wrapperType_VST3, { true, true, true });
    environment.set ("SONAVEL_HOST_ROOM", "2000x818 2000x818");
    auto editor = openEditor (*processor);
    editor->setSize (2000, 818);
    // Posted, not called, so the message loop has to run before the command takes effect.
    editor->postCommandMessage (SonavelEditor::hostFramesChangedCommand);
    frametest::pumpFor (50);
    ASSERT_EQ (editor->getLayoutMode(), SonavelEditor::letterbox);

    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto window = juce::Colour (0xff151412), panel = juce::Colour (0xff1c1b18);
    const auto line = window.overlaidWith (juce::Colour (0xfff2ede5).withAlpha (static_cast<juce::uint8> (0x18)));
    struct Probe { int x, y; juce::Colour colour; };
    // The design fits at scale 1 and is centred, leaving (2000 - 1240) / 2 = 380 on either side; x
    // = 379 is the last column of the left margin. Row 61 is the header's last, 62 to 237 is the
    // timeline band, and 238 is window colour again.
    for (const Probe p : { Probe { 100, 30, window }, Probe { 100, 61, line }, Probe { 1900, 61, line }, Probe { 100, 62, panel },
                           Probe { 1900, 237, panel }, Probe { 100, 238, window }, Probe { 379, 500, window } })
    {
        SCOPED_TRACE (juce::String (p.x) + ", " + juce::String (p.y));
        const auto got = picture.getPixelAt (p.x, p.y);
        EXPECT_NEAR (got.getRed(), p.colour.getRed(), 1);
        EXPECT_NEAR (got.getGreen(), p.colour.getGreen(), 1);
        EXPECT_NEAR (got.getBlue(), p.colour.getBlue(), 1);
    }
    const auto file = juce::File (SONAVEL_ARTEFACT_DIR).getChildFile ("editor-letterbox.png");
    // JUCE's file stream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    if (auto out = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (picture, *out);
}
