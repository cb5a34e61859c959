#include "render/interim.h"

#include <memory>
#include <vector>

#include "graphics/window2d.h"
#include "imagelib/bmpwrite.h"
#include "imagelib/imageinfo.h"
#include "platform/hlsfile.h"
#include "render/draw.h"

void Screen_SetVideoMode(int, int) {}
void Screen_SetupViewports() {}
void Screen_GetViewRect(int* x, int* y, int* width, int* height) { if (x) *x = 0; if (y) *y = 0; if (width) *width = 800; if (height) *height = 600; }
void Screen_SetRaceFlag(int) {}
void Screen_SetViewFromRecord() {}
void Screen_ResetState() {}
void Display_Flip() {}
void Render_AllocScratch() { Draw_CreateLock(); }
void Render_FreeScratch() { Draw_DestroyLock(); }
void TexFont_Init() {}
void TexFont_Free() {}
void TexFont_ReleaseTextures() {}
int Texture_LoadRace() { return 0; }
void Weather_LoadArt() {}
void Camera_LoadRace() {}
void Camera_Reset() {}
void Smack_Reset() {}
void FrameRender_Setup() {}
void FrameRender_LoadTextures() {}
void FrameRender_Reset() {}
void FrameRender_Free() {}
void Lightning_Reset() {}
void RaceMarkers_Create() {}
void RaceMarkers_Reset() {}
void RaceMarkers_Free() {}
void SkyHorizon_Free() {}
void RoadSurfaceTables_Setup() {}

tScreenModeWords gScreenModeWords = {};
int Screen_FindMode() { return 0; }
void Screen_SetView(float, int) {}

namespace {
int gWindowed = 0;
}
int Draw_SetWindowed(int windowed) {
  gWindowed = windowed ? 1 : 0;
  return 1;
}
int Screen_ModeAllowsWindow(int) { return 1; }
int Screen_IsWindowed() { return gWindowed; }

void Render_Frame() {}
void Render_TickEffects() {}
void Render_TickSky() {}
void Camera_Tick() {}
void Camera_NextDrivingCamera(int) {}
void Camera_NextReplayCamera(int) {}
void Camera_SetTargetCar(int, int) {}

int Screen_SaveScreenshot(const int*, const char* name) {
  const tWindow* window = WINDOW_current();
  if (!name || !window || window->width <= 0 || window->height <= 0) return 0;
  std::vector<uint32_t> pixels(static_cast<size_t>(window->width) * static_cast<size_t>(window->height));
  for (int y = 0; y < window->height; ++y)
    for (int x = 0; x < window->width; ++x)
      pixels[static_cast<size_t>(y) * static_cast<size_t>(window->width) + static_cast<size_t>(x)] =
          WINDOW_unmapcolour(WINDOW_readpixel(x, y));
  auto info = std::make_unique<IMAGEINFO>();
  info->format = kImageBmp;
  info->size = kImageInfoSize;
  info->version = kImageInfoVersion;
  info->width = window->width;
  info->height = window->height;
  info->bits = 32;
  info->depth = 24;
  info->redBits = info->greenBits = info->blueBits = 8;
  STREAM* stream = STREAM_openwrite(name);
  if (!stream) return 0;
  BMPWRITER* writer = nullptr;
  int written = 0;
  if (BMP_openwrite(&writer, stream)) {
    written = BMP_write(writer, info.get(), pixels.data(), static_cast<ptrdiff_t>(window->width) * 4) != 0;
    BMP_closewrite(writer);
  }
  return STREAM_close(stream) && written;
}

Newton_tObject* gSmackObjects[kSmackMaxObjects];
int32_t gSmackObjectCount = 0;
void Smack_SettleObject(Newton_tObject*) {}
void Render_LoadForRace() {}

int Render_ReflectionPassA() { return 1; }
int Render_ReflectionPassB() { return 0; }
int Render_SelectEnvMapPassB() { return 0; }
void Render_SelectReflectionTexture() {
  if (gHrzReflectionTexture) Draw_SetRenderState(1, reinterpret_cast<intptr_t>(*gHrzReflectionTexture));
}
void* const* gHrzReflectionTexture = nullptr;
int32_t gLitningFlash = 0;
