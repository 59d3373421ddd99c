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
    the handler the process had before, so the host's own displays behave as they did. An editor
    cannot open after the loss; the audio goes on. The host's handler is put back when the library is
    unloaded.

    Call it on any thread after the framework has started its message thread (as a processor is
    made for a host); calling it again is harmless. Does nothing without an open display, or with
    an Xlib that has no exit handler to set. */
void guardHostDisplay();

} // namespace rev
