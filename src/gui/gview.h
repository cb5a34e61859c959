// View scaling between the virtual layout and the screen, tick conversions, and the clipboard.
#pragma once
#include <cstdint>

#include "gui/ggeometry.h"
#include "gui/gstring.h"

// Ignored when any width or height is 0. Also confines the mouse to the screen rectangle.
void GSetViewScale(const GRect& virtualRect, const GRect& screenRect);
const GRect& GGetVirtualRect();
const GRect& GGetScreenRect();
GRect GVirtualToScreenRect(const GRect& r);
GPoint GVirtualToScreenPoint(const GPoint& p);
GRect GScreenToVirtualRect(const GRect& r);
GPoint GScreenToVirtualPoint(const GPoint& p);
// Screen = virtual x factor + offset, per axis.
void GGetViewFactors(float* sx, float* sy, float* ox, float* oy);
// n thousandths of the virtual view's width.
int32_t GScaleByViewWidth(int32_t n);

int32_t GSecondsToTicks(float seconds);
float GTicksToSeconds(int32_t ticks);

int GSetClipboardText(const GString& text);
int GGetClipboardText(GString& out);
int GFreeClipboard();

// Installs the view scale as the one every video-mode switch sets (render/screen.h); the game main
// does it at start.
void GView_Install();
