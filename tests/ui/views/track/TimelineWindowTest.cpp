/*
 * Runs a Timeline on a real processor through ProcessorModel, from dropped files to loop and
 * playhead. The first test hands drops straight to the component without a window. The second puts
 * the timeline on the X display and sends pointer events through the server, then reads the result
 * back from the model. Imports and processing finish later on, so the tests pump messages until
 * the awaited state is reached before they check or go on.
 */
#include "ui/views/track/Timeline.h"

#include "app/OutsideText.h"
#include "processor/SonavelProcessor.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/NotUtf8Names.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "ui/ProcessorModel.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace
{
using rev::ui::Model;

/** Our own connection to the test display, moving the pointer and pressing its first button. */
class Pointer
{
public:
    // XOpenDisplay returns null when it can't connect, so check connected() before the first move
    // or press.
    Pointer() : display (XOpenDisplay (frametest::display().display().c_str())) {}
    ~Pointer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    bool connected() const { return display != nullptr; }

    void moveTo (juce::Point<int> p)
    {
        // Screen -1 means the screen the pointer is on now, and the final 0 asks for no delay. The
        // coordinates are those of the screen, not of the timeline.
        XTestFakeMotionEvent (display, -1, p.x, p.y, 0);
        settle();
    }
    void button (bool down)
    {
        // The event carries no position: the press lands where the last moveTo() left the pointer.
        XTestFakeButtonEvent (display, 1, down ? True : False, 0);
        settle();
    }
    /** Presses at `from`, moves in steps to `to` and releases there. */
    void drag (juce::Point<int> from, juce::Point<int> to, int steps = 8)
    {
        moveTo (from);
        button (true);
        // The moves between press and release reach the window as motion with the button held. At
        // i == steps the offset is the full distance, so the pointer is at `to` before the
        // release.
        for (int i = 1; i <= steps; ++i)
            moveTo (from + (to - from) * i / steps);
        button (false);
    }
    void click (juce::Point<int> at)
    {
        moveTo (at);
        button (true);
        button (false);
    }

private:
    void settle()
    {
        // XSync sends the request and waits until the server has handled it, False keeping events
        // queued on this connection. Pumping must come second: before it, the event might still
        // lie in our buffer while the timeline's side has nothing to read.
        XSync (display, False);
        frametest::pumpFor (40);
    }
    Display* display;
};

/** `path` as a desktop's drop carries it in a file URI: bytes past ASCII, blanks and '%' escaped. */
juce::String fileUri (const std::string& path)
{
    juce::String uri ("file://");
    for (const auto byte : path)
    {
        // A plain char may be signed. Byte 0xE9 would then be negative, pass the test below 0x80
        // and go out unescaped; as unsigned char it is 233 and becomes "%E9".
        const auto value = static_cast<unsigned char> (byte);
        if (value < 0x80 && byte != ' ' && byte != '%')
            uri << juce::String::charToString ((juce::juce_wchar) value);
        else
            uri << "%" << juce::String::toHexString ((int) value).paddedLeft ('0', 2).toUpperCase();
    }
    return uri;
}

// Songs whose names are not UTF-8, dropped on the timeline as the framework makes paths of a drop's
// file URIs (the bytes unescaped, then made text, U+FFFD in place of what is not UTF-8): each is
// refused with a message that names it, and the song that was open stays.
TEST (TimelineWindow, DroppedSongsWhoseNamesAreNotUtf8AreRefusedWithAMessage)
{
    testsupport::TemporaryFolder home;
    auto processor = processortest::makeProcessor (true);
    rev::ui::ProcessorModel model (*processor);
    rev::ui::Timeline timeline (model);

    const auto folder = std::string (home.path());
    const auto song = juce::File (home.path()).getChildFile ("song.wav");
    const int rate = 22050;
    testsupport::writeWav (song.getFullPathName().toStdString(), { testsupport::ramp (rate, -0.5f, 1.0f / rate) }, rate);
    timeline.filesDropped ({ song.getFullPathName() }, 500, 100);
    // The drop only starts the import. Waiting for it gives the loop below an open song that a
    // refused drop could wrongly replace.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return model.getStatus().state == Model::readyToProcess; }, 20000))
        << "state " << model.getStatus().state << ": " << model.getStatus().errorText;

    for (const auto& name : testsupport::notUtf8Names())
    {
        SCOPED_TRACE (name.label);
        const auto bytes = folder + "/" + name.bytes + ".wav";
        // The copy gets a plain name first and is then renamed through std::filesystem, which
        // passes the raw bytes on; a juce::String holds text and can't carry bytes that are not
        // UTF-8. The rename also frees "copy.wav" for the next round.
        ASSERT_TRUE (song.copyFileTo (juce::File (rev::OutsideText::fromPath (folder)).getChildFile ("copy.wav")));
        std::filesystem::rename (folder + "/copy.wav", bytes);
        // Strips the scheme, ignoring case, and undoes the escapes. What comes out is text, so the
        // next check expects `name.text` where the file on disk has `name.bytes`.
        const auto dropped = juce::URL::removeEscapeChars (fileUri (bytes).replace ("file://", juce::String(), true));
        EXPECT_EQ (dropped.toStdString(), folder + "/" + name.text + ".wav");

        ASSERT_TRUE (timeline.isInterestedInFileDrag ({ dropped }));
        timeline.filesDropped ({ dropped }, 500, 100);
        // Checked with no pumping after the drop, so the refusal has to be reported before
        // filesDropped() returns.
        EXPECT_EQ (model.getStatus().errorText.toStdString(), "Sonavel can't read " + name.text + ".wav. (error 201)");
        EXPECT_EQ (processor->session.original, song);
    }
    processor->session.cancel();
}

TEST (TimelineWindow, DropImportsAndPointerDragsDriveTheProcessorsTransport)
{
    SKIP_WITHOUT_DISPLAY();
    testsupport::TemporaryFolder home;
    testsupport::ScopedEnvironment environment;
    testsupport::FakeEngine engine (juce::File (home.path()).getChildFile ("engine"), testsupport::FakeEngine::identity());
    // Set before the processor is made, and declared before it too, so the variable's scope
    // outlasts the processor that is to run the fake engine.
    environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
    auto processor = processortest::makeProcessor (true);
    rev::ui::ProcessorModel model (*processor);

    // A generated song of 8 s: a ramp, so that the waveform is not flat.
    const auto song = juce::File (home.path()).getChildFile ("song.wav");
    const int rate = 22050;
    testsupport::writeWav (song.getFullPathName().toStdString(),
                           { testsupport::ramp (rate * 8, -0.5f, 1.0f / (rate * 8)),
                             testsupport::constant (rate * 8, 0.1f) },
                           rate);

    rev::ui::Timeline timeline (model);
    timeline.setName ("Timeline test window");
    timeline.setBounds (40, 40, 1000, 200);
    // Style 0 asks for a native window without title bar or other decoration, so the component
    // fills it.
    timeline.addToDesktop (0);
    timeline.setVisible (true);
    // Screen positions and injected events need a window that is really up, not just a component
    // marked visible.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return timeline.isShowing() && timeline.getPeer() != nullptr; }, 5000));
    frametest::pumpFor (200);

    // Dropped as the desktop's drop delivers it, on the message thread.
    ASSERT_TRUE (timeline.isInterestedInFileDrag ({ song.getFullPathName() }));
    timeline.filesDropped ({ song.getFullPathName() }, 500, 100);
    ASSERT_TRUE (frametest::pumpUntil ([&] { return model.getStatus().state == Model::readyToProcess; }, 20000))
        << "state " << model.getStatus().state << ": " << model.getStatus().errorText;
    // The timeline keeps its own copy of status and duration and may lag behind the model, so it
    // gets a wait of its own before its fields are checked.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return timeline.status.state == Model::readyToProcess && timeline.duration > 7.9; }, 2000));
    EXPECT_NEAR (timeline.duration, 8.0, 1e-3);
    EXPECT_TRUE (timeline.processButton.isVisible());
    frametest::saveScreenshot ("timeline-window-imported");

    model.takeSourceReady();
    model.process (model.getProcessAllOptions());
    ASSERT_TRUE (frametest::pumpUntil ([&] { return model.getStatus().state == Model::processed; }, 30000))
        << "state " << model.getStatus().state << ": " << model.getStatus().errorText;
    ASSERT_TRUE (frametest::pumpUntil ([&] { return timeline.status.state == Model::processed; }, 2000));

    Pointer pointer;
    ASSERT_TRUE (pointer.connected());
    // Turns a time into the screen point XTest needs: the x of that time, rounded to a whole
    // pixel, at half the height of the waveform.
    const auto screenAt = [&] (double seconds)
    {
        const auto a = timeline.waveArea();
        return timeline.localPointToGlobal (juce::Point<int> (juce::roundToInt (timeline.xOfSeconds (seconds)), a.getCentreY()));
    };
    // One pixel is 8 s / 920 px, under 0.01 s.
    constexpr double pixel = 8.0 / 920.0;

    // No loop handle is in the way yet, so this drag marks out a new loop. Its ends may be off by
    // 1.5 pixels, about 0.013 s, for the rounding to whole pixels.
    pointer.drag (screenAt (2.0), screenAt (5.0));
    const auto loop = model.getLoopRange();
    EXPECT_NEAR (loop.first, 2.0, 1.5 * pixel);
    EXPECT_NEAR (loop.second, 5.0, 1.5 * pixel);
    // Compared with the loop's own start rather than with 2.0, hence the tight tolerance: the
    // playhead must be put on the loop start itself, not near the pointer.
    EXPECT_NEAR (model.getPlayheadSeconds(), loop.first, 1e-9) << "a new loop starts the playhead at its start";

    // 6.5 s lies outside the loop from 2 to 5 s, so this also shows that the playhead may leave
    // the loop without changing it.
    pointer.click (screenAt (6.5));
    EXPECT_NEAR (model.getPlayheadSeconds(), 6.5, 1.5 * pixel);
    EXPECT_EQ (model.getLoopRange(), loop) << "a click keeps the loop";

    // Starts on the loop's end, so it must take hold of that handle. Were it read as a new loop,
    // the start would jump to about 5 s instead of staying put.
    pointer.drag (screenAt (5.0), screenAt (7.0));
    EXPECT_NEAR (model.getLoopRange().first, loop.first, 1e-9);
    EXPECT_NEAR (model.getLoopRange().second, 7.0, 1.5 * pixel) << "the end handle follows";
    frametest::pumpFor (100);
    frametest::saveScreenshot ("timeline-window-processed");

    timeline.removeFromDesktop();
    processor->session.cancel();
}

} // namespace
