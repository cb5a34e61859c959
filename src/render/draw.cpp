/*
 * Passes render states, texture operations, presentation and screen rectangles on to the 3D
 * driver, whose entry points are pointers that may be null. A state set is compared with the last
 * value sent, so a repeat costs no driver call; a texture selection goes to the texture manager
 * instead. Creating, updating or freeing a texture normally closes the scene, and the next
 * non-null selection or Draw_BeginScene opens it again and makes the textures resident. The colour
 * probe works in steps: a request, a race tick that marks it pending, then a read after the scene.
 */
#include "render/draw.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "audio/audio.h"
#include "cars/interim.h"
#include "cars/partsmodel.h"
#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "platform/thread.h"
#include "shell/sim.h"
#include "render/drawacc.h"
#include "render/interim.h"
#include "render/ozsclip.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "render/view.h"
#include "shell/amf.h"
#include "shell/channel.h"
#include "shell/gmesetup.h"
#include "shell/platform.h"
#include "render/litning.h"

AMF_MODULE();

int32_t gDrawSceneDepthMode = 1;
int32_t gDrawDepthMode = 1;
float gDrawPendingGamma = 0.0f;
int32_t gDrawSceneFog = 0;
int32_t gDrawMirror = 0;
int32_t gDrawFrameCount = 0;
tDrawColourProbe gDrawColourProbe;

namespace {

// Differs from ordinary state values, so the first set after a reset is passed on. A cached state
// must not be given -1 itself: on an empty slot that would count as a repeat and not be sent.
constexpr intptr_t kUnsent = -1;
constexpr int kCacheSlots = 10;  // nine states and a spare that is only ever reset

CRITSECT* gLock = nullptr;
const tDrawFetcherHooks* gFetcher = nullptr;
int32_t gSceneOpen = 0;
intptr_t gCache[kCacheSlots] = {kUnsent, kUnsent, kUnsent, kUnsent, kUnsent,
                                kUnsent, kUnsent, kUnsent, kUnsent, kUnsent};
// Becomes 1 or 0 with the driver's answer in Draw_CanState6Mode2.
int32_t gState6Mode2 = 3;  // 3: not asked yet

// The cache slot of a state, -1 when it is not cached.
int CacheSlot(int32_t id) {
  // Each cached state needs a slot of its own below kCacheSlots; two states sharing one would hide
  // each other's changes.
  switch (id) {
    case kStateDepthMode: return 0;
    case kStateAlphaTest: return 1;
    case kStateFogDistance: return 2;
    case kStateFogColour: return 3;
    case kStateFog: return 4;
    case kStateBlend: return 5;
    case kStateDepthWrite: return 6;
    case 65: return 7;
    case 66: return 8;
    default: return -1;
  }
}

// Opens the scene: the driver finishes what it was given, then the texture manager shares out
// the driver's texture slots. The HTTP fetcher's lock comes before the driver lock, as in the
// widget drawing, so that the two never wait on each other in opposite orders.
void OpenScene() {
  // Callers have already checked that gLock exists. The flag is set after the priming and still
  // under the driver lock. Timer 19 brackets the window flush and timer 20 the wait for the
  // driver.
  Draw_LockFetcher();
  CRITSECT_enter(gLock);
  ProfTimer_Start(19);
  Display_FlushWindow();
  ProfTimer_Stop(19);
  ProfTimer_Start(20);
  PELTRO_sync(0);
  ProfTimer_Stop(20);
  DTEX_prime();
  gSceneOpen = 1;
  CRITSECT_leave(gLock);
  Draw_UnlockFetcher();
}

// What a new or changed texture does to the scene: every texture is made resident again.
void ResetResidency() {
  // Clearing the flag is what makes the next texture selection run OpenScene again. Without a lock
  // no scene can be open, so there is nothing to undo.
  if (!gLock) return;
  DTEX_reset();
  gSceneOpen = 0;
}

// Holds the driver lock to the end of the scope. The value of a return statement is worked out
// before the destructor runs, so a DTEX call made in one is still under the lock.
struct LockGuard {
  LockGuard() { CRITSECT_enter(gLock); }
  ~LockGuard() { CRITSECT_leave(gLock); }
};

float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// Corners top-left, top-right, bottom-right, bottom-left, just short of the far plane.
const float kRectDepth = FromBits(0x3F7FFF00u);
// Just above 2^-16, about 1/65535, while the depth above is 1 - 2^-16. The four corners share one
// value, so the texture is spread evenly with no perspective.
const float kRectW = FromBits(0x37800080u);
const float kRectUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

}  // namespace

// ---------------------------------------------------------------- lock and scene

void Draw_CreateLock() {
  // A second call keeps the lock already made, which other threads may be holding.
  if (!gLock) gLock = CRITSECT_create();
}

void Draw_DestroyLock() {
  // With the lock gone, Draw_BeginScene and ResetResidency do nothing. The flag is cleared so that
  // a lock made later starts with a closed scene.
  if (gLock) CRITSECT_destroy(gLock);
  gLock = nullptr;
  gSceneOpen = 0;
}

CRITSECT* Draw_GetLock() { return gLock; }
void Draw_Lock() { CRITSECT_enter(gLock); }
void Draw_Unlock() { CRITSECT_leave(gLock); }

// Keeps the pointer and not a copy, so the table must outlive its installation. Changing it
// between Draw_LockFetcher and Draw_UnlockFetcher would leave the lock and unlock calls unpaired.
void Draw_SetFetcherHooks(const tDrawFetcherHooks* hooks) { gFetcher = hooks; }
void Draw_LockFetcher() {
  if (gFetcher && gFetcher->lock) gFetcher->lock();
}
void Draw_UnlockFetcher() {
  if (gFetcher && gFetcher->unlock) gFetcher->unlock();
}

void Draw_BeginScene() {
  if (gLock && !gSceneOpen && PELTRO_sync) OpenScene();
}

int Draw_IsSceneOpen() { return gSceneOpen; }

void Draw_SyncDriver() {
  if (!PELTRO_sync) return;
  PELTRO_sync(0);
  PELTRO_window(2);
}

// The flush comes before the flip, so what the window still holds goes out with the frame being
// shown. The window is cleared at the end even when neither argument asks for anything.
void Draw_PresentFrame(int32_t flip, int32_t flush) {
  if (!PELTRO_window) return;
  PELTRO_window(2);
  if (flush) {
    ProfTimer_Start(19);
    Display_FlushWindow();
    ProfTimer_Stop(19);
  }
  if (flip) {
    ProfTimer_Start(20);
    PELTRO_pageflip();
    ProfTimer_Stop(20);
  }
  PELTRO_window(2);
  Display_ClearWindow();
}

void Draw_CountFrame() { ++gDrawFrameCount; }

// Selecting texture 0 does not open a scene, so this can be called with the scene closed.
void Draw_EndFrame() {
  Draw_SetRenderState(kStateTexture, 0);
  Draw_CountFrame();
  Parts_CacheEndFrame();
}

// ---------------------------------------------------------------- render states

int32_t Draw_SetRenderState(int32_t id, intptr_t value) {
  // The cache takes the new value before the driver answers. If the driver refuses a depth mode
  // with 0, the first call returns 0 and a repeat returns 1 without asking again. Code that calls
  // PELTRO_setstate directly must keep to uncached states such as kStateModulate, or the cache no
  // longer matches the driver.
  if (!PELTRO_setstate) return 0;
  if (id == kStateTexture) {
    if (value && !gSceneOpen && gLock) OpenScene();
    DTEX_settexture(reinterpret_cast<void*>(value));
    return 1;
  }
  const int slot = CacheSlot(id);
  if (slot < 0) return PELTRO_setstate(id, value);
  if (gCache[slot] == value) return 1;
  gCache[slot] = value;
  const int32_t result = PELTRO_setstate(id, value);
  const bool reportsDriver = id == kStateDepthMode || id == kStateFogDistance || id == kStateFogColour;
  return reportsDriver ? result : 1;
}

void Draw_ForgetStateCache() {
  for (intptr_t& v : gCache) v = kUnsent;
}

intptr_t Draw_CachedState(int32_t id) {
  const int slot = CacheSlot(id);
  return slot < 0 ? kUnsent : gCache[slot];
}

// The cache is emptied first, so each value below reaches the driver even if it equals the last
// one. Depth writing is not set here and reads as unsent afterwards.
void Draw_SetFlatStates() {
  Draw_ForgetStateCache();
  Draw_SetRenderState(kStateAlphaTest, 0);
  Draw_SetRenderState(kStateFog, 0);
  Draw_SetRenderState(kStateBlend, 0);
  Draw_SetRenderState(2, 0);
  Draw_SetRenderState(kStateDepthMode, 0);
  Draw_SetRenderState(kStateModulate, 1);
}

// Both globals are brought up to date before they are sent. The fog flag is used again by
// DrawAcc_ApplyNodeFlags for nodes that allow fog, so the two agree for the whole scene.
void Draw_SetSceneStates() {
  gDrawDepthMode = gDrawSceneDepthMode;
  gDrawSceneFog = gGameOptions.graphics.fogmode ? 1 : 0;
  Draw_ForgetStateCache();
  Draw_SetRenderState(kStateDepthMode, gDrawDepthMode);
  Draw_SetRenderState(kStateDepthWrite, 1);
  Draw_SetRenderState(kStateFog, gDrawSceneFog);
  Draw_SetRenderState(kStateBlend, 0);
  Draw_SetRenderState(2, 0);
  Draw_SetRenderState(kStateAlphaTest, 0);
  Draw_SetRenderState(kStateModulate, gLitningFlash ? 0 : 1);
}

// Each toggled pair reaches the driver whatever it held before.
void Draw_ResetRenderStates() {
  Draw_ForgetStateCache();
  Draw_SetRenderState(kStateAlphaTest, 0);
  Draw_SetRenderState(kStateFog, 0);
  Draw_SetRenderState(kStateBlend, 1);
  Draw_SetRenderState(kStateBlend, 0);
  Draw_SetRenderState(2, 0);
  // Two different values in a row both pass the cache. Depth mode and depth writing end at 0, so a
  // caller that needs depth has to set them again.
  Draw_SetRenderState(kStateDepthMode, 1);
  Draw_SetRenderState(kStateDepthMode, 0);
  Draw_SetRenderState(kStateModulate, 1);
  Draw_SetRenderState(kStateDepthWrite, 1);
  Draw_SetRenderState(kStateDepthWrite, 0);
}

// Asks the driver directly by trying the value, then puts the state back to 1. With no driver
// loaded it answers 0 but remembers nothing, so a later call still asks.
int32_t Draw_CanState6Mode2() {
  if (gState6Mode2 == 3 && PELTRO_setstate) {
    gState6Mode2 = PELTRO_setstate(kStateModulate, 2) ? 1 : 0;
    PELTRO_setstate(kStateModulate, 1);
  }
  return gState6Mode2 == 1 ? 1 : 0;
}

// Bytes 0x10, 0x20, 0x30 become 0xFF302010.
void Draw_SetClearColourFromSky(const uint8_t colour[3]) {
  const uint32_t argb = 0xFF000000u | (static_cast<uint32_t>(colour[2]) << 16) |
                        (static_cast<uint32_t>(colour[1]) << 8) | colour[0];
  Draw_SetRenderState(kStateClearColour, static_cast<intptr_t>(argb));
}

// ---------------------------------------------------------------- textures

tDtexTexture* Draw_CreateTexture(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                                 int32_t mipLevels, int32_t upperFlags) {
  // The flags travel in the upper 16 bits of the fifth argument, so mipLevels must fit in the
  // lower 16: 1 level with flags 2 gives 0x20001.
  LockGuard lock;
  ResetResidency();
  return DTEX_create(width, height, format, paletteKind, mipLevels | (upperFlags << 16), "DrwCreat");
}

tDtexTexture* Draw_CreateTextureWithData(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                                         int32_t fifth, const void* pixels, const void* palette,
                                         int32_t upperFlags) {
  LockGuard lock;
  ResetResidency();
  tDtexTexture* t = DTEX_create(width, height, format, paletteKind, fifth | (upperFlags << 16), "DrwCandS");
  // A failed creation skips the upload and returns null to the caller.
  if (t) DTEX_update(t, pixels, palette);
  return t;
}

tDtexTexture* Draw_AllocTexture(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t fifth) {
  // The fifth value is passed on as it is, so the caller packs any upper flags into it.
  LockGuard lock;
  ResetResidency();
  return DTEX_create(width, height, format, paletteKind, fifth, "DrwTaloc");
}

void Draw_UpdateTexture(tDtexTexture* texture, const void* pixels, const void* palette) {
  LockGuard lock;
  ResetResidency();
  DTEX_update(texture, pixels, palette);
}

void Draw_UpdateTextureInScene(tDtexTexture* texture, const void* pixels, const void* palette) {
  // Leaves the scene open, so textures can change between draws without a new OpenScene.
  LockGuard lock;
  DTEX_update(texture, pixels, palette);
}

void Draw_DestroyTexture(tDtexTexture* texture) {
  LockGuard lock;
  ResetResidency();
  DTEX_free(texture);
}

void Draw_ResetTextureManager() { ResetResidency(); }

// The texture manager's clear also moves on the generation counter that the fonts read.
void Draw_ReleaseAllTextures() {
  // Clears the scene flag itself instead of calling ResetResidency. The part cache and the fonts
  // are told last, under the same lock, since they hold textures the clear has emptied.
  LockGuard lock;
  DTEX_clear();
  if (PELTRO_treset) PELTRO_treset();
  gSceneOpen = 0;
  Parts_CacheEndFrame();
  TexFont_ReleaseTextures();
}

// ---------------------------------------------------------------- views, lists and 2D

void Draw_BeginView(const tRenderView* view) {
  // The two conditions cancel out: a mirror view gives 1 in a normal world and 0 in a mirrored
  // one.
  gDrawMirror = (view->kind == 1) != (GmeSetup_IsMirrored() == 1) ? 1 : 0;
  if (view->kind == 1) Display_ClearWindow();
}

void Draw_ExecuteRenderList(const tRenderView* view, tRenderNode* head) {
  gDrawMirror = (view->kind == 1) != (GmeSetup_IsMirrored() == 1) ? 1 : 0;
  DrawAcc_ExecuteList(head);
}

void Draw_ApplyMainViewport() { Screen_SetViewFromRecord(&gScreenMainView); }

void Draw_TexturedRect(tDtexTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                       float textureSize) {
  if (!PELTRO_setstate) return;
  const float xs[4] = {static_cast<float>(x), static_cast<float>(x + width), static_cast<float>(x + width),
                       static_cast<float>(x)};
  const float ys[4] = {static_cast<float>(y), static_cast<float>(y), static_cast<float>(y + height),
                       static_cast<float>(y + height)};
  tDriverVertex v[4];
  // A texture size of 256 gives a shift of 0.5 / 256 = 0.00195 on both coordinates of each corner.
  // Size 0 means no shift, which also avoids the division by zero.
  const float shift = textureSize != 0.0f && (Platform_GetDriverKindBit() & 1) ? 0.5f / textureSize : 0.0f;
  for (int i = 0; i < 4; ++i) {
    v[i] = tDriverVertex{xs[i], ys[i], kRectDepth, kRectW, colour, 0, kRectUv[i][0] + shift, kRectUv[i][1] + shift};
    uint8_t code = 0;
    CLIP_outcode(&v[i], &code);
    // The quad call takes no clip codes, so each vertex carries its own in colour2.
    v[i].colour2 = code;
  }
  Draw_SetRenderState(kStateTexture, reinterpret_cast<intptr_t>(texture));
  OzsClip_DrawQuad(&v[0], &v[1], &v[2], &v[3]);
}

// ---------------------------------------------------------------- screen colour probe

void Draw_ScheduleColourProbe() {
  tDrawColourProbe& p = gDrawColourProbe;
  if (gGameOptions.graphics.lensflare && p.request) {
    // True on ticks 7, 15, 23 and so on, so a request waits for at most eight ticks before it
    // becomes pending.
    if ((gRaceTicks & 7) == 7) p.pending = 1;
  } else {
    p.request = p.pending = 0;
    p.colour = 0;
  }
}

void Draw_ReadColourProbe() {
  tDrawColourProbe& p = gDrawColourProbe;
  if (!p.pending || !PELTRO_readrect) return;
  AudioLock audio;
  audio.Acquire();
  // Request and colour are cleared before the tests below, so a point outside the view, a failed
  // read or another pixel depth leaves the colour 0.
  p.request = p.pending = 0;
  p.colour = 0;
  int vx = 0, vy = 0, width = 0, height = 0;
  Screen_GetViewRect(&vx, &vy, &width, &height);
  // The limit of size - 2 leaves room for the 2 by 2 block: in a view 640 wide, x = 638 reads
  // columns 638 and 639. Written as a negated test, it also turns away a NaN.
  if (!(p.x >= 0.0f && p.y >= 0.0f && static_cast<float>(width - 2) >= p.x && static_cast<float>(height - 2) >= p.y))
    return;
  uint32_t block[4] = {};
  if (!PELTRO_readrect(static_cast<int32_t>(std::lrint(p.x)), static_cast<int32_t>(std::lrint(p.y)), 2, 2, block, 0))
    return;
  uint32_t red = 0, green = 0, blue = 0;
  const int bits = GFX_globals().depth;
  if (bits == 16 || bits == 15) {
    uint16_t px[4];
    std::memcpy(px, block, sizeof px);
    // Each channel's top five bits, doubled: green is bits 6-10 of 5-6-5 and bits 5-9 of 5-5-5.
    const int redShift = bits == 16 ? 10 : 9, greenShift = bits == 16 ? 5 : 4;
    // Four doubled five-bit values sum to at most 4 * 62 = 248, so the total fits a byte with no
    // division.
    for (uint16_t q : px) {
      red += (q >> redShift) & 0x3E;
      green += (q >> greenShift) & 0x3E;
      blue += 2u * (q & 0x1F);
    }
  } else if (bits == 32) {
    for (uint32_t q : block) {
      red += (q >> 16) & 0xFF;
      green += (q >> 8) & 0xFF;
      blue += q & 0xFF;
    }
    // Four bytes sum to at most 1020; the shift makes this the average, 255 for white.
    red >>= 2;
    green >>= 2;
    blue >>= 2;
  } else {
    return;
  }
  p.colour = ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF);
}

void Draw_ClearColourProbe() {
  gDrawColourProbe.request = gDrawColourProbe.pending = 0;
  gDrawColourProbe.colour = 0;
}
