// Keeps X protocol errors and the loss of the X server from ending the client. Xlib's own handler
// ends the process on any error; the errors the window can meet are about requests that no longer
// matter (SDL wakes the window's loop with an event sent to the window, and a window that went away
// before the server read that event makes a BadWindow error). When the server itself goes away,
// Xlib's handler would end the process from the window's thread while the others run on: the
// loss is recorded instead, and the window ends as when it is closed.
#pragma once

namespace host {

// Replaces Xlib's error handler (for every connection of the process) with one that logs the
// first few errors and goes on. Call before the video system starts (so that it hands this one
// back when it stops) and again after it started on X11 (it puts its own in place). Without a
// display named it does nothing where Xlib is not loaded.
void KeepXErrorsNonFatal();
// The X errors seen since the start.
int XErrorCount();

// Lets the X connection `display` (SDL's Display*) break without ending the process: Xlib's calls
// on it return from then on, and XDisplayLost() turns true. Call on the window's thread once the
// video system runs on X11.
void KeepXConnectionLossNonFatal(void* display);
// The socket of the X connection `display`, or -1.
int XConnectionFd(void* display);
// True once the connection to the X server broke.
bool XDisplayLost();
// Says once, on standard error and through gDisplayLostLog, that the display was lost: from the
// thread that met the loss first, which may be the main thread before any window exists (the
// splash, a box), so that a start that then fails says why.
void ReportXDisplayLost();

// Where the window writes why it ended or could not be made (a lost display, a window destroyed by
// another client, no video system), besides standard error: set by the game main, so that its log
// says why the client ended; called on the window's thread.
extern void (*gDisplayLostLog)(const char* why);
// The text the window's end gives for a lost display.
inline constexpr const char* kDisplayLostText =
    "The connection to the X server was lost (the display closed): the window is gone and the client ends.";

}  // namespace host
