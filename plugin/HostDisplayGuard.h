#pragma once

namespace rev
{

/** Keeps the loss of the X display from ending the host's process.

    The framework's plug-in message thread opens an X display as the plug-in loads, whether or not
    the host ever shows an editor (with DISPLAY unset it tries ":0"). Xlib ends the whole process
    when the connection to such a display breaks, so a console host, a batch render or a remote
    session would die with an X server it never asked for. This gives the display that the
    framework opened an I/O-error exit handler that returns instead, and takes the dead connection
    out of the framework's event loop so that its thread does not spin on it. An editor cannot open
    after the loss; the audio goes on.

    Call it on any thread after the framework has started its message thread (as a processor is
    made for a host); calling it again is harmless. Does nothing without an open display, or with
    an Xlib older than 1.7, which has no exit handler to set. */
void guardHostDisplay();

} // namespace rev
