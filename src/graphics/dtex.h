// The dynamic texture manager: lets the renderer make more textures than the driver's texture
// memory holds. Every managed texture keeps its pixels in system memory (a "DTEX" pool), textures
// of equal size, format, palette kind and mip word share a slot type, and the driver's texture
// slots of a type go to whichever of its textures is drawn, the least (or most) recently used
// giving its slot up. Switched off, the texture entries pass straight through to the driver.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// Driver texture formats beyond the ones the driver header names.
enum : int32_t {
  kTexAlphaIntensity44 = 8, kTexAlphaIndex88 = 9, kTexYuv8888 = 10, kTexRgb555 = 11, kTexDxt1 = 12, kTexDxt3 = 13,
  kTexMpeg555 = 14, kTexMpeg888 = 15, kTexMpeg4888 = 16, kTexMpeg8888 = 17,
};
// Request flags in bits 8-11 of a format.
constexpr int32_t kDtexIgnoreAlpha = 0x100;
constexpr int32_t kDtexLocked = 0x200;
constexpr int kDtexMaxTypes = 64;
constexpr uint32_t kDtexDefaultPool = 0xC00000;

struct tDtexTexture;

// What the eviction callback is told of the texture coming in and the one going out.
struct tDtexDescription {
  int32_t format, paletteKind, requestedFormat;
  const char* name;
};
using DtexEvictCallback = void (*)(const tDtexDescription* in, const tDtexDescription* out);
// Cost of a candidate driver format and palette kind for a request (lower is better, 10000 and
// above unusable).
using DtexCostRoutine = int (*)(int requestFormat, int requestPaletteKind, int format, int paletteKind);

// 0: the default 12 MB, nothing reserved, returns 0. Any other size clears the manager, reserves
// the region and makes the pool: 1, or 0 when no region could be had.
int DTEX_setpoolsize(uint32_t bytes);
void DTEX_enable();
void DTEX_disable();
int DTEX_enabled();

// The driver's texture entries, managed or passed through.
void* DTEX_talloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t mips);
int DTEX_tupdate(void* texture, const void* pixels, const void* palette);
int DTEX_tselect(void* texture);
int DTEX_treset();

// A managed texture (not yet holding a driver slot), or null when the pool cannot be made.
// `mips`: mip-level count in the low byte, stage in bits 16-23.
tDtexTexture* DTEX_create(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t mips,
                          const char* name);
void DTEX_free(tDtexTexture* texture);
// Stores pixels (and palette) in the texture's format into its system copy; the driver slot is
// refilled when the texture is next drawn.
int DTEX_update(tDtexTexture* texture, const void* pixels, const void* palette);
// Selects a texture (values up to 16 are passed to the driver as they are): the driver's result.
int DTEX_settexture(void* texture);
// Shares out the driver slots: the last phase reached, or -1 when a type got none at all.
int DTEX_prime();
void DTEX_reset();
void DTEX_clear();
// Each clear counts one up: holders of textures made before it know to make them again.
uint32_t DTEX_generation();

int DTEX_chooseformat(int32_t* format, int32_t* paletteKind);
int DTEX_defaultcost(int requestFormat, int requestPaletteKind, int format, int paletteKind);
void DTEX_setcostroutine(DtexCostRoutine routine);
int DTEX_setthreshold(int phase, int value, int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                      int32_t mips);
// The preference list of a requested format (zero-terminated, first choice first).
void DTEX_setpreference(int format, const int32_t* list);
void DTEX_preferindex8(int flag);
void DTEX_setevictcallback(DtexEvictCallback routine);
void DTEX_evictlru();
void DTEX_evictmru();
void DTEX_foreach(void (*routine)(tDtexTexture* texture, void* user), void* user);
void DTEX_dump(int channel);
void DTEX_checkmemory();
void* DTEX_getcurrent();
int DTEX_isresident(const tDtexTexture* texture);

const char* DTEX_getname(const tDtexTexture* texture);
intptr_t DTEX_getuser(const tDtexTexture* texture);
void DTEX_setuser(tDtexTexture* texture, intptr_t value);
int DTEX_getlocked(const tDtexTexture* texture);
void DTEX_setlocked(tDtexTexture* texture, int locked);
// The driver format and palette kind the texture's slot type holds.
int DTEX_getformat(const tDtexTexture* texture, int32_t* paletteKind);
