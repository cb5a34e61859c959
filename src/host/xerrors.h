// Keeps X protocol errors from ending the client. Xlib's own handler ends the process on any
// error; the errors the window can meet are about requests that no longer matter (SDL wakes the
// window's loop with an event sent to the window, and a window that went away before the server
// read that event makes a BadWindow error).
#pragma once

namespace host {

// Replaces Xlib's error handler (for every connection of the process) with one that logs the
// first few errors and goes on. Call before the video system starts (so that it hands this one
// back when it stops) and again after it started on X11 (it puts its own in place). Without a
// display named it does nothing where Xlib is not loaded.
void KeepXErrorsNonFatal();
// The X errors seen since the start.
int XErrorCount();

}  // namespace host
