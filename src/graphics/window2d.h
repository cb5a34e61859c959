// 2D windows: memory windows and the driver's displayed and hidden pages, one current at a time,
// with shape blits, rectangle fills, single pixels and colour mapping. A page is locked for
// direct pixel access while current; where it cannot be, drawing goes through the driver's
// rectangle entries and screen-space quads.
#pragma once
#include <cstdint>

#include "graphics/loadshp.h"

constexpr uint32_t kWindowMagic = 0x57494E44;      // "WIND"
constexpr uint32_t kWindowDeadMagic = 0x57494E6B;  // "WINk"

// The window record; the two addresses are pointer-wide, the rest keeps its widths and order.
struct tWindow {
  uint32_t magic;
  int32_t width, height;
  uint8_t pixelType;
  uint8_t bits;         // 15 for 1555
  uint8_t bitsRounded;  // 15 counted as 16
  uint8_t shift;        // log2 of bytes per pixel
  uint8_t driverWindow; // 0 memory, 1 displayed page, 2 hidden page
  int32_t clipLeft, clipTop, clipRight, clipBottom;  // right and bottom exclusive
  int32_t stride;
  uint8_t* shape;   // 16-byte shape header of a memory window's pixels
  uint8_t* pixels;  // null while a page is not locked
};

tWindow* WINDOW_create(int width, int height, int depth, int memoryFlags);
void WINDOW_destroy(tWindow* window);
int WINDOW_set(tWindow* window);
int WINDOW_display();
int WINDOW_hidden();
int WINDOW_unset();
const tWindow* WINDOW_current();
tWindow* WINDOW_displaypage();
tWindow* WINDOW_hiddenpage();
int WINDOW_currentdriverwindow();
// The window wrapper's part: re-syncs the current record after a driver window was selected.
void WINDOW_syncdriverwindow(int n);
int WINDOW_pageflip();
int WINDOW_flush();

void WINDOW_putshape(uint8_t* shape, int x, int y);
void WINDOW_putshapeat(uint8_t* shape);
void WINDOW_putshapecentred(uint8_t* shape, int x, int y);
void WINDOW_getshape(uint8_t* shape, int x, int y);
void WINDOW_fillrect(int x, int y, int width, int height, uint32_t value);
void WINDOW_clear(uint32_t value);

void WINDOW_blendpixel(int x, int y, uint32_t argb);
uint32_t WINDOW_readpixel(int x, int y);
void WINDOW_writepixel(int x, int y, uint32_t value);
uint32_t WINDOW_mapcolour(uint32_t argb);
uint32_t WINDOW_unmapcolour(uint32_t value);

// Screen-space quads through the driver.
int WINDOW_driverrect(int x, int y, int width, int height, uint32_t argb);
void WINDOW_driveroutline(int left, int top, int right, int bottom, uint32_t argb);
void WINDOW_driverline(int x1, int y1, int x2, int y2, uint32_t argb);
// The screen size that the driver quads clip against (640 x 480 until graphics start).
void WINDOW_setscreensize(int width, int height);
