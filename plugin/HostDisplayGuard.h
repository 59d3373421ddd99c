#pragma once

namespace rev
{

/** Keeps the loss of the X display from ending the host's process.

    The framework's plug-in message thread opens an X display as the plug-in loads, whether or not
    the host ever shows an editor (with DISPLAY unset it tries ":0"). Xlib ends the whole process
    when the connection to such a display breaks, so a console host, a batch render or a remote
    session would die with an X server it never asked for. This puts a process-wide Xlib I/O error
    handler in front of the host's: for the framework's display it reports the loss and returns, and
    that display's exit handler (Xlib 1.7 and later) then takes the dead connection out of the
    framework's event loop and keeps the framework from ever closing it. Every other display goes to
    the handler that was in front before this one, so the host's own displays behave as they did.

    Every call puts the handler in front again (a host may have set its own since), so each new
    instance restores the guard whatever order the host's handlers came in; a host handler that
    passes back to this one is followed to the handler the process had first. The guard follows the
    framework's display: it forgets a display the framework closes, and guards the next one it opens.
    As the framework closes its display (with its last instance) the handler steps aside: when it is
    still in front, the process gets back the handler it had and the module may be unloaded; when a
    handler installed after it stands in front, that one may keep a pointer to it, so the module stays
    loaded from then on (platform::pinThisModule), as it does after a loss.

    Call it on any thread after the framework has started its message thread (as a processor is
    made for a host). `onLoss` runs once, right after a loss, on the thread that found it. Does
    nothing without an open display, after a loss, or with an Xlib that has no exit handler to set. */
void guardHostDisplay (void (*onLoss)());

/** True once the framework's display broke in this process: its dead connection is kept to the
    end, so no editor may open (opening one would wait for ever for the dead display's lock where
    the host made Xlib thread-safe). Any thread. */
bool hostDisplayLost();

/** The line a refused editor leaves on standard error. */
inline constexpr const char* lostDisplayEditorMessage =
    "Sonavel: no display found. The X display the plug-in was using has gone; its editor cannot open "
    "again in this process, and the audio goes on.\n";

} // namespace rev
