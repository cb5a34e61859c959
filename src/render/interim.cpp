#include "render/interim.h"

#include <memory>
#include <vector>

#include "graphics/depthconv.h"
#include "graphics/loadshp.h"
#include "platform/mem.h"
#include "imagelib/bmpwrite.h"
#include "imagelib/imageinfo.h"
#include "platform/hlsfile.h"
#include "render/draw.h"

void Render_AllocScratch() { Draw_CreateLock(); }
void Render_FreeScratch() { Draw_DestroyLock(); }
void TexFont_Init() {}
void TexFont_Free() {}
void TexFont_ReleaseTextures() {}
int Texture_LoadRace() { return 0; }
void Weather_LoadArt() {}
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


void Render_Frame() {}
void Render_TickEffects() {}
void Render_TickSky() {}

int Texture_SaveShapeAsBmp(const char* fileName, uint8_t* shape) {
  if (!fileName || !shape) return 0;
  uint8_t* argb = tShapeView{shape}.type() == 0x7D ? shape : SHAPE_converttobpp(shape, 32);
  if (!argb) return 0;
  const tShapeView view{argb};
  const int width = view.width(), height = view.height();
  int written = 0;
  if (width > 0 && height > 0) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    const uint8_t* p = view.pixels();
    for (size_t i = 0; i < pixels.size(); ++i, p += 4)
      pixels[i] = 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    auto info = std::make_unique<IMAGEINFO>();
    info->format = kImageBmp;
    info->size = kImageInfoSize;
    info->version = kImageInfoVersion;
    info->width = width;
    info->height = height;
    info->bits = 32;
    info->depth = 24;
    info->redBits = info->greenBits = info->blueBits = 8;
    if (STREAM* stream = STREAM_openwrite(fileName)) {
      BMPWRITER* writer = nullptr;
      if (BMP_openwrite(&writer, stream)) {
        written = BMP_write(writer, info.get(), pixels.data(), static_cast<ptrdiff_t>(width) * 4) != 0;
        BMP_closewrite(writer);
      }
      written = STREAM_close(stream) && written;
    }
  }
  if (argb != shape) MEM_free(argb);
  return written;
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
