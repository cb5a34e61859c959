/*
 * Draws a race frame in a fixed order: the car environment map when it is usable, then the main
 * view, then the mirror. Builders take nodes from one bump arena and link them into lists, and the
 * passes execute and empty those lists before the next reset hands the same memory out again.
 * Views and faces share one view record, one main list and one set of far buckets, so their
 * drawing must not be interleaved. Device decisions are cached until Render_ForgetDevice, and
 * together with the chrome level they pick the reflection passes. No node can be built before
 * Render_Init has given the arena its block.
 */
#include "render/render.h"

#include <cfenv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "cars/cars.h"
#include "cars/envmap.h"
#include "graphics/peltrodevice.h"
#include "graphics/set3d.h"
#include "mesh/mrcstate.h"
#include "audio/audio.h"
#include "platform/math.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "platform/transform.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/racemarkers.h"
#include "render/skidmark.h"
#include "render/litning.h"
#include "render/weather.h"
#include "render/particle.h"
#include "render/spray.h"
#include "render/hrz.h"
#include "render/hudpasses.h"
#include "render/screen.h"
#include "render/sort.h"
#include "render/texfont.h"
#include "render/texture.h"
#include "render/trackcam.h"
#include "render/trsproj.h"
#include "shell/amf.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "shell/loading.h"
#include "shell/platform.h"
#include "track/blkade.h"
#include "track/bwdraw.h"
#include "track/bworld.h"
#include "track/trackfx.h"
#include "track/sceneanim.h"
#include "track/trgsfx.h"

AMF_MODULE();

tRenderArena gRenderArena;
tRenderList gRenderAppendList{};
tRenderList gRenderMainList{};
tRenderView gRenderView;
tRenderViewCamera gRenderViewCameras[1]{};
// Filled by position, so the entries must keep the order of the members in tRenderWorld; several
// share a signature, and swapping those would still compile.
tRenderWorld gRenderWorld = {BWorld_MarkVisibleSections,   BWorld_DrawSectionsCulled,    BWorld_DrawSections,
                             BWorld_DrawSectionLights,     BWorld_EndRenderLists,        BWorld_SetShortViewDistances,
                             BWorld_ApplyViewDistances,    BWorld_IsSectionInRange};
uint32_t (*gRenderTickSource)() = TIMER_getticks;

namespace {

// The frame-rate measure: 3840 = 30 frames x 128 timer ticks a second.
struct tFrameRate {
  float rate = 30.0f;
  uint32_t frames = 0;
  uint32_t last = 0;
} gFrameRate;

// These three caches hold -1 while undecided, then 0 or 1. A negative answer is cached too, so a
// failed check is not repeated for every car or frame.
int32_t gHardwareUsable = -1;
int32_t gCardExcluded = -1;
int32_t gNoDirectDevice = -1;
int32_t gEnvMapDrawing = 0;

// Taking the current tick as the last one keeps the time spent loading out of the next
// measurement.
void RestartFrameRate() { gFrameRate = {30.0f, 0, gRenderTickSource()}; }

// The game computes in single precision, rounding to nearest, between frames; the frame's own
// work runs in the same mode (the x87 precision word has no counterpart on x86-64).
void ResetFpu() { std::fesetround(FE_TONEAREST); }

int CarChrome() { return gGameOptions.graphics.carChrome; }
bool Night() { return GmeSetup_Get32(kRsNight) != 0; }

// The view-space transform of the view's camera.
void SetViewTransform(tRenderView* view) {
  // For a rotation the transpose is the inverse, so it turns world directions into view
  // directions. The translation is the negated camera position turned the same way: with an
  // unturned camera at z = 10 it is z = -10, and a world point at z = 25 lands at view z = 15.
  MATRIX_transpose(&view->orientation, &view->transposed);
  const tVector3 negated{-view->position.x, -view->position.y, -view->position.z};
  VEC3_mulmatrix(&negated, &view->transposed, &view->translation);
}

// The table has a single entry, for kind 0 and index 0. The mirror is turned away here, and the
// environment faces never come through this function, so the entry keeps the main camera while
// they are drawn.
void CopyViewCamera(const tRenderView* view) {
  if (view->kind != 0 || view->index != 0) return;
  gRenderViewCameras[0] = {view->position, view->orientation, view->translation, view->transposed, view->zoom};
}

// The depth buffer is cleared after the sky.
void ClearDepth() {
  // The clear is done with window 3 selected; window 2 has to be selected again before the world
  // is drawn.
  Display_SelectWindow(3);
  Display_ClearWindow();
  Display_SelectWindow(2);
}

void ExecuteWorldPlain(const tRenderView* view) { Render_ExecuteAndEmpty(view, &gBWorldPlainList); }

void ExecuteWorldSorted(const tRenderView* view) {
  // The sorted result links the same arena nodes, so the global list can be emptied before they
  // are drawn.
  tRenderList sorted = Sort_DepthSortList(gBWorldSortedList.head, gBWorldSortedList.tail, 0);
  gBWorldSortedList = {};
  Render_ExecuteAndEmpty(view, &sorted);
}

void ExecuteFar(const tRenderView* view) {
  // The world's far nodes join whatever the buckets already hold for this view, and the collected
  // whole is drawn as one list through the main list.
  Sort_InsertFar(gBWorldFarList.head);
  gBWorldFarList = {};
  gRenderMainList = Sort_CollectFar();
  Render_ExecuteAndEmpty(view, &gRenderMainList);
}

// The sky, the depth clear after it, and the track world's plain and depth-sorted lists.
void DrawSkyAndWorld(const tRenderView* view) {
  gRenderMainList = Hrz_Draw(view);
  // The sky must be executed, not just built, before the depth clear; otherwise its depth values
  // would be written after the clear and could hide the world.
  Render_ExecuteAndEmpty(view, &gRenderMainList);
  ClearDepth();
  gRenderWorld.drawView(view);
  // The world's lists are ended here, between being filled and being executed.
  gRenderWorld.endLists();
  ExecuteWorldPlain(view);
  ExecuteWorldSorted(view);
}

// Resetting the arena invalidates every node of the view before, so that view's lists must have
// been executed by now. Visibility is marked only after the view's matrices are set, as it is
// judged from the view record.
void DrawView(int which) {
  Render_ResetArena();
  gRenderView.kind = which;
  gRenderView.index = 0;
  Render_SetupView(&gRenderView);
  Draw_BeginView(&gRenderView);
  gRenderWorld.markVisible(&gRenderView);
  Render_DrawViewPasses(which);
  // The passes end by selecting another screen record, so the projection is set up again before
  // anything left in the main list is drawn.
  Proj_SetupView(&gRenderView);
  Render_ExecuteAndEmpty(&gRenderView, &gRenderMainList);
}

// Both reflection gates first need a ready map on a usable path.
bool EnvMapPath() { return gCarEnvMap.ready && Render_IsHardwareUsable(); }

// The card descriptions whose render-to-texture is known to misbehave.
bool ExcludedCard(const char* description) {
  static const char* const kExcluded[] = {"3dfx Voodoo Banshee", "3dfx Voodoo3", "3dfx Voodoo4"};
  // Only the start of the description is compared, ignoring case, so a model suffix after the
  // prefix still matches.
  for (const char* prefix : kExcluded)
    if (strncasecmp(description, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

int CardCheckPasses(tPeltroDevice* device) {
  if (gCardExcluded < 0) {
    const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
    // One byte longer than the driver's field and zeroed, so a description that fills its field
    // still ends in a terminator.
    char description[sizeof info->description + 1] = {};
    if (info) std::memcpy(description, info->description, sizeof info->description);
    if (ExcludedCard(description)) {
      gCardExcluded = 1;
    } else {
      AudioLock lock;
      lock.Acquire();
      // A missing entry point counts as a failure: without a target format, or without the check
      // function, the card is excluded.
      const int32_t format = device->targetFormat ? device->targetFormat() : 0;
      const bool ok = format != 0 && device->checkTargetFormat && device->checkTargetFormat(format, 1);
      gCardExcluded = ok ? 0 : 1;
    }
  }
  return gCardExcluded == 0;
}

}  // namespace

// --- Arena ---

int Render_GetTm(void** block, int32_t size) {
  *block = nullptr;
  // Each block starts at the top, and the top then moves to the next multiple of 32. From 0, a
  // request of 40 bytes gets offset 0 and leaves the top at 64; one of 32 bytes then gets offset
  // 64 and leaves it at 96.
  tRenderArena& a = gRenderArena;
  if (!a.base || size < 0) return 0;
  const size_t at = a.top;
  a.top = (at + static_cast<size_t>(size) + 31) & ~static_cast<size_t>(31);
  // Judged on the request's own end, so that one ending exactly at the capacity fits; the
  // rounding above stays inside the block's last 100 bytes.
  if (at + static_cast<size_t>(size) > static_cast<size_t>(a.capacity)) {
    // A full arena drops the primitive instead of ending the game; the top stays past the
    // capacity, so the rest of the view's requests fail as well.
    ++a.failures;
    if (!a.fullLogged) {
      a.fullLogged = 1;
      KrvPc_LogLine(kRenderArenaFull);
    }
    // A fixed place past the capacity makes even a zero-byte request fail, and keeps the top from
    // growing with repeated refusals.
    a.top = static_cast<size_t>(a.capacity) + 32;
    return 0;
  }
  *block = a.base + at;
  return 1;
}

// Nothing is cleared or freed; every pointer handed out earlier becomes stale, and a full arena
// serves requests again.
void Render_ResetArena() { gRenderArena.top = 0; }

void* Render_FreeSpace(size_t bytes) {
  const tRenderArena& a = gRenderArena;
  if (!a.base) return nullptr;
  // The nodes laid there hold pointers: the free space starts at the next aligned place.
  const size_t start = (a.top + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  // The top can pass the capacity without a refusal, when the rounding after a last fitting
  // request carries it over. Testing this first also keeps the unsigned subtraction below from
  // wrapping.
  if (a.top > static_cast<size_t>(a.capacity) || start > static_cast<size_t>(a.capacity)) return nullptr;
  if (static_cast<size_t>(a.capacity) - start < bytes) return nullptr;
  return a.base + start;
}

// --- Lists ---

int Render_AllocListNode(void** block, int32_t size) {
  // The block must begin with a tRenderNode. On failure the list is left as it was. The new node's
  // next is not set here; the following append or Render_CloseList does that, so an unclosed list
  // must not be walked.
  if (!Render_GetTm(block, size)) return 0;
  auto* node = static_cast<tRenderNode*>(*block);
  if (gRenderAppendList.tail)
    gRenderAppendList.tail->next = node;
  else
    gRenderAppendList.head = node;
  gRenderAppendList.tail = node;
  return 1;
}

// Forgets the nodes without touching them; their memory belongs to the arena.
void Render_StartList() { gRenderAppendList = {}; }

tRenderNode* Render_AppendList(tRenderNode* head, tRenderNode* tail) {
  // A head without a tail is handed back but not linked, so the returned pointer does not prove
  // that anything was appended.
  if (!head || !tail) return head;
  if (gRenderAppendList.tail)
    gRenderAppendList.tail->next = head;
  else
    gRenderAppendList.head = head;
  gRenderAppendList.tail = tail;
  return head;
}

// The answer shares its nodes with the appended list, which stays as it is. Without
// Render_StartList, a later append would link onto the tail of the list already handed out.
tRenderList Render_CloseList() {
  if (gRenderAppendList.tail) gRenderAppendList.tail->next = nullptr;
  return gRenderAppendList;
}

tRenderList Render_EmptyList(tRenderNode* slot) {
  if (slot) slot->next = nullptr;
  return {slot, slot};
}

// Constant time: only the first tail's next changes. The end of the result is the second list's
// own, so that list must already be terminated, and the two must not share nodes.
tRenderList Render_JoinLists(tRenderList first, tRenderList second) {
  if (!first.head) return second;
  if (!second.head) return first;
  first.tail->next = second.head;
  return {first.head, second.tail};
}

// Emptying the list keeps a later pass from drawing the nodes again, or from following them after
// the arena was reset.
void Render_ExecuteAndEmpty(const tRenderView* view, tRenderList* list) {
  Draw_ExecuteRenderList(view, list->head);
  *list = {};
}

// --- Frames ---

void Render_Frame() {
  // Measured once every 30 frames: 128 ticks give 3840 / 128 = 30 frames a second, 64 ticks give
  // 60. Between measurements the rate stays the same.
  if (gFrameRate.frames % 30 == 0) {
    const uint32_t now = gRenderTickSource();
    // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF6 to 10 it gives 20.
    // No elapsed time gives a rate of 0 instead of a division by zero.
    const int32_t elapsed = static_cast<int32_t>(now - gFrameRate.last);
    gFrameRate.rate = elapsed > 0 ? 3840.0f / static_cast<float>(elapsed) : 0.0f;
    gFrameRate.last = now;
  }
  ++gFrameRate.frames;
  gRenderArena.fullLogged = 0;
  ResetFpu();

  // The map comes before the views because its faces overwrite the shared view record and reset
  // the arena, and because the cars drawn later reflect it. Chrome levels below 4 skip it.
  if (gCarEnvMap.ready && Render_IsHardwareUsable() && CarChrome() >= 4) {
    gRenderWorld.shortDistances();
    gEnvMapDrawing = 1;
    EnvMap_Render();
    gEnvMapDrawing = 0;
    // The player's distances must be back before the main view marks its sections.
    gRenderWorld.viewDistances();
  }

  Draw_SetSceneStates();
  gRenderWorld.viewDistances();
  Draw_PresentFrame(0, 0);
  Cars_ApplyPendingTextures();
  Screen_SetViewFromRecord(&gScreenMainView);
  Screen_DrawBorders();

  DrawView(0);
  // The mirror comes second, and its arena reset discards the main view's nodes, which have been
  // executed by then.
  if (Camera_IsDrivingView() && Hud_IsMirrorShown()) DrawView(1);

  Draw_ApplyMainViewport();
  Draw_CountFrame();
  ResetFpu();
  Camera_ClearCut();
}

// The world comes before skid marks, markers and cars, which lie on or stand in it; the far list
// and the weather follow, and the screen overlays come last.
void Render_DrawViewPasses(int which) {
  tRenderView* view = &gRenderView;
  Draw_ForgetStateCache();
  // Nodes left in a bucket from an earlier view would point into arena memory that has since been
  // reused.
  Sort_ClearFarBuckets();

  DrawSkyAndWorld(view);

  SkidMark_DrawView(view);
  RaceMarkers_DrawView(view);
  if (Render_AnimationsAllowed()) SceneAnim_DrawAll(view);

  // Enabled for the building of the car nodes alone. Render_MarkHardwarePath answers 1 each time,
  // so the chrome level decides: 3 and above turn it on.
  Mrc_SetEnvMapEnable(Render_MarkHardwarePath() && CarChrome() > 2 ? 1 : 0);
  // Joining keeps whatever the main list already holds, ahead of the cars.
  gRenderMainList = Render_JoinLists(gRenderMainList, R3dCar_DrawCars(view));
  Mrc_SetEnvMapEnable(0);
  Render_ExecuteAndEmpty(view, &gRenderMainList);

  Particle_DrawView(view);
  ExecuteFar(view);

  Weather_DrawView(view);
  Weather_DrawViewSplashes(view);
  Splatter_DrawView(view);

  // Only the main view gets the cockpit, the lightning flash and the race texts; the mirror gets
  // its backdrop alone. Any other value leaves before the scene states and the 3D view are put
  // back.
  if (which == 0) {
    Draw_SetFlatStates();
    Hud_DrawCockpit(view);
    Draw_SetSceneStates();
    Litning_DrawFlash(view);
    Screen_SetViewFromRecord(&gScreenMainView);
    Draw_SetFlatStates();
    Hud_DrawRaceTexts();
  } else if (which == 1) {
    Screen_SetViewFromRecord(&gScreenMainView);
    Draw_SetFlatStates();
    Hud_DrawElement0Backdrop();
  } else {
    return;
  }
  Draw_SetSceneStates();
  Screen_SetViewFromRecord(&gScreen3DView);
}

void Render_SetupView(tRenderView* view) {
  Camera_GetView(view->kind, &view->position, &view->orientation, &view->zoom);
  SetViewTransform(view);
  CopyViewCamera(view);
  // The image is flipped when exactly one of the two holds, a rear view or a mirrored race. In a
  // mirrored race the main view gets 1 and the rear view 0, as its two flips cancel out.
  view->mirror = (view->kind == 1) != (GmeSetup_IsMirrored() == 1) ? 1 : 0;
  Proj_SetupView(view);
}

namespace {

// The face's turn of the camera, then the face's projection and a fresh arena.
void SetupEnvFace(int face, const int32_t* reach) {
  tRenderView* view = &gRenderView;
  view->kind = 0;
  view->index = 0;
  Camera_GetView(0, &view->position, &view->orientation, &view->zoom);
  // The faces are seen from the first car's position but keep the camera's orientation; without a
  // car the camera's position stays.
  if (gRaceCars.cars[0]) view->position = gRaceCars.cars[0]->body.position;
  tMatrix3 turn;
  switch (face) {
    case 0: MATRIX_roty(&turn, 0.25f); break;
    case 1: MATRIX_roty(&turn, -0.25f); break;
    case 2: MATRIX_rotx(&turn, -0.25f); break;
    case 3: MATRIX_rotx(&turn, 0.25f); break;
    case 5: MATRIX_roty(&turn, -0.5f); break;
    // Face 4 has no case of its own and lands here, looking along the unturned camera.
    default: MATRIX_roty(&turn, 0.0f); break;
  }
  // The turn must be in the orientation before SetViewTransform derives the transposed matrix and
  // the translation from it.
  MATRIX_mult(&turn, &view->orientation, &view->orientation);
  SetViewTransform(view);
  view->mirror = GmeSetup_IsMirrored() == 1 ? 1 : 0;
  Proj_SetupEnvFace();
  // The driver draws within the reach alone; the projection and the clipping of the geometry
  // stay those of the whole face, so what is drawn there does not change.
  if (reach && PELTRO_clip) PELTRO_clip(reach[0], reach[1], reach[2], reach[3]);
  // Each face starts with an empty arena, so the face before it must have executed its lists.
  Render_ResetArena();
  gRenderWorld.markVisible(view);
  Draw_ForgetStateCache();
  Sort_ClearFarBuckets();
}

}  // namespace

void Render_DrawEnvFace(int face, const int32_t* reach) {
  SetupEnvFace(face, reach);
  tRenderView* view = &gRenderView;
  // The larger sun applies only while the sky list is built; it is put back at once so that the
  // main view's sky is not affected.
  Hrz_SetSunScale(5.0f);
  gRenderMainList = Hrz_Draw(view);
  Hrz_SetSunScale(1.0f);
  Render_ExecuteAndEmpty(view, &gRenderMainList);
  gRenderWorld.drawEnvFace(view);
  gRenderWorld.endLists();
  ExecuteWorldPlain(view);
  // Unlike in the main view, this list is drawn in the order it was built, without a depth sort.
  Render_ExecuteAndEmpty(view, &gBWorldSortedList);
  Display_FlushWindow();
}

void Render_DrawEnvFaceNoSky(int face, const int32_t* reach) {
  SetupEnvFace(face, reach);
  tRenderView* view = &gRenderView;
  Render_ExecuteAndEmpty(view, &gRenderMainList);
  gRenderWorld.drawEnvLights(view);
  gRenderWorld.endLists();
  // SetupEnvFace emptied the buckets, so this collects only what was added for this face.
  gRenderMainList = Sort_CollectFar();
  Render_ExecuteAndEmpty(view, &gRenderMainList);
  Display_FlushWindow();
}

void Render_LoadingFrame(const char* text) {
  const char* title = Camera_SetLoadingView();
  ResetFpu();
  gRenderArena.fullLogged = 0;
  Draw_SetSceneStates();
  Screen_DrawBorders();
  Screen_SetViewFromRecord(&gScreenMainView);

  // The layout is laid out on a 640 x 480 screen.
  const float sx = static_cast<float>(gScreenRect.width) * 0.0015625f;
  const float sy = static_cast<float>(gScreenRect.height) * 0.0020833334f;
  struct Line {
    const char* text;
    float x, y, scale;
    int32_t flags;
  };
  const Line lines[3] = {
      {text, 5, 60, 0.6f, 0}, {title, 600, 410, 1.0f, 1}, {Loading_CurrentTip(), 600, 445, 1.0f, 1}};
  // The scene states leave the blend normal, which draws the glyphs by the alpha holding the letters.
  for (int i = 0; i < 3; ++i) {
    const Line& l = lines[i];
    // The caller's text may be null; null and empty lines are both skipped.
    if (!l.text || !*l.text) continue;
    TexFont_SetState(6, l.scale * sx, l.scale * sy, 0xFFFFFFFFu, l.flags);
    TexFont_DrawText(l.text, l.x * sx, l.y * sy, 1);
    if (i > 0) TexFont_ResetState();
  }

  // From here it follows the path of a main view, reduced to the sky, the world and the far list:
  // no cars, effects or cockpit.
  Render_ResetArena();
  tRenderView* view = &gRenderView;
  view->kind = 0;
  view->index = 0;
  Render_SetupView(view);
  Draw_BeginView(view);
  Draw_ForgetStateCache();
  Sort_ClearFarBuckets();
  DrawSkyAndWorld(view);
  ExecuteFar(view);
  Proj_SetupView(view);
  Render_ExecuteAndEmpty(view, &gRenderMainList);
  ResetFpu();
}

float Render_GetFps() { return gFrameRate.rate; }

// --- Hardware path ---

tPeltroDevice* Render_GetD3DDevice() {
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  if (!info || info->renderLevel < 8 || Platform_GetDriverId() == 7 || !PELTRO_setstate) return nullptr;
  tPeltroDevice* device = nullptr;
  // The state call serves as a query here: it is given the address of the local pointer, and a
  // zero answer is taken as no device.
  if (!PELTRO_setstate(kStateDevice, reinterpret_cast<intptr_t>(&device))) return nullptr;
  return device;
}

int Render_HasNoDirectDevice() {
  if (gNoDirectDevice < 0) gNoDirectDevice = Render_GetD3DDevice() ? 0 : 1;
  return gNoDirectDevice;
}

// All three go together, since the hardware answer is built on the card check; clearing only the
// first would bring back the old card's verdict.
void Render_ForgetDevice() {
  gNoDirectDevice = -1;
  gHardwareUsable = -1;
  gCardExcluded = -1;
}

int Render_IsHardwareUsable() {
  if (gHardwareUsable >= 0) return gHardwareUsable;
  int usable = 0;
  if (!Platform_HasCardQuirk()) {
    tPeltroDevice* device = Render_GetD3DDevice();
    // The comparison is strict: a card with exactly 2 MB (0x200000 bytes) is refused.
    if (device && Platform_GetVideoMemory() > 0x200000u) {
      // The hardware flag is set before the card check and stays set even when that check then
      // fails.
      Render_MarkHardwarePath();
      usable = CardCheckPasses(device) ? 1 : 0;
    }
  }
  gHardwareUsable = usable;
  return gHardwareUsable;
}

int FrameRender_CapabilityA() { return Render_IsHardwareUsable(); }
int FrameRender_CapabilityB() { return Render_IsHardwareUsable(); }

int Render_GetHardwareMode() {
  if (!EnvMapPath()) return 0;
  return CarChrome() == 4 ? 1 : CarChrome() == 5 ? 2 : 0;
}

// Answers 1 only when the second map was actually bound, so the caller must ask before drawing its
// pass.
int Render_SelectEnvMapPassB() {
  if (!EnvMapPath() || (CarChrome() != 4 && CarChrome() != 5)) return 0;
  return EnvMap_BindSecond() ? 1 : 0;
}

// With a usable map, level 4 draws pass A by day and pass B by night, and level 5 draws both. At
// other levels, or without the map, pass A runs alone.
int Render_ReflectionPassA() {
  if (EnvMapPath() && CarChrome() == 4) return Night() ? 0 : 1;
  return 1;
}

int Render_ReflectionPassB() {
  if (!EnvMapPath()) return 0;
  if (CarChrome() == 4) return Night() ? 1 : 0;
  return CarChrome() == 5 ? 1 : 0;
}

void Render_SelectReflectionTexture() {
  if (EnvMapPath() && (CarChrome() == 4 || CarChrome() == 5)) {
    EnvMap_BindFirst();
    return;
  }
  // Without the map the sky's reflection texture is used; if there is none either, the texture
  // state is left alone.
  if (gHrzReflectionTexture) Draw_SetRenderState(kStateTexture, reinterpret_cast<intptr_t>(*gHrzReflectionTexture));
}

int Render_IsEnvMapDrawing() { return gEnvMapDrawing; }

int Render_MarkHardwarePath() {
  Mrc_SetHardwareFlag();
  return 1;
}

int Render_AnimationsAllowed() {
  return gGameOptions.graphics.trackDetail <= 2 && gGameOptions.graphics.specialFXlevel != 2 ? 1 : 0;
}

void Render_TransformPoints(const tRenderView* view, int32_t count, const tVector3* points, tDriverVertex* out,
                            uint8_t* codes) {
  // The transform library keeps its matrix, translation, code buffer and strides as global state.
  // Each setter returns the previous value, which is put back below so that a caller's own set-up
  // survives.
  const tMatrix3* matrix = TRANSFORM_setmatrix(&view->transposed);
  const tVector3* translation = TRANSFORM_settranslation(&view->translation);
  uint8_t* previousCodes = TRANSFORM_setclipcodes(codes);
  const int32_t inStride = TRANSFORM_setinstride(sizeof(tVector3));
  const int32_t outStride = TRANSFORM_setoutstride(sizeof(tDriverVertex));
  TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject | kTransformClipCodes, count, points,
                     out);
  TRANSFORM_setclipcodes(previousCodes);
  TRANSFORM_setinstride(inStride);
  TRANSFORM_setoutstride(outStride);
  TRANSFORM_setmatrix(matrix);
  TRANSFORM_settranslation(translation);
  // The library writes the codes to their own array, so they are copied into the vertices
  // afterwards; `codes` needs room for `count` entries.
  for (int32_t i = 0; i < count; ++i) out[i].colour2 = codes[i];
}

// Section -1 answers 0 without asking the track world.
int Render_IsSectionDrawn(int section) { return section == -1 ? 0 : gRenderWorld.isSectionInRange(section); }

// --- Lifecycle ---

void Render_Init() {
  Draw_CreateLock();
  // A second call keeps the existing arena, along with the pointers handed out from it.
  if (gRenderArena.block) return;
  auto* block = static_cast<uint8_t*>(MEM_alloc("", kRenderArenaSize, 0));
  if (!block) return;  // every request then fails: nothing is drawn, nothing breaks
  gRenderArena.block = block;
  // The outer remainder makes an aligned block add 0 instead of 32. A block 8 bytes past a
  // boundary adds 24, and the capacity below drops from 1048476 to 1048452.
  gRenderArena.base = block + ((32 - reinterpret_cast<uintptr_t>(block) % 32) % 32);
  // The base's rounding comes out of the block's last 100 bytes.
  gRenderArena.capacity = kRenderArenaCapacity - static_cast<int32_t>(gRenderArena.base - block);
  gRenderArena.top = 0;
  gRenderArena.fullLogged = 0;
}

void Render_Shutdown() {
  MEM_free(gRenderArena.block);
  // The null base makes every later request fail cleanly, and the null block lets Render_Init
  // allocate again.
  gRenderArena = tRenderArena{};
  Draw_DestroyLock();
}

void Render_LoadForRace() {
  Texture_SetClearColour();
  Krv_CheckLoadAbort();
  Krv_CheckLoadAbort();
  Render_ResetArena();
}

void Render_LoadRaceEffects() {
  SkidMark_Init();
  Krv_CheckLoadAbort();
  TrackFx_ResetCounts();
  TrgSfx_Load();
  Hud_InitRace();
  Krv_CheckLoadAbort();
  Particle_Reset();
  Krv_CheckLoadAbort();
  Spray_ReadSettings();
}

namespace {

// What the race's sky and weather will show, for the log: the weather kind with its drops, and
// whether lightning, meteors and fireworks are on.
void LogWeather() {
  static const char* const kKinds[3] = {"none", "rain", "snow"};
  const tTrackEnv& e = gTrackEnv;
  const bool night = GmeSetup_Get32(kRsNight) != 0;
  // Both values must be nonzero for lightning to count as on.
  const bool lightning = e.lightningChance != 0 && e.lightningOffTicks != 0;
  const bool meteors = night && e.meteor != 0;
  // Fireworks need night, a positive setting and special-effects level 0; meteors do not depend on
  // that level.
  const bool fireworks = night && e.fireworks > 0 && gGameOptions.graphics.specialFXlevel == 0;
  char line[160];
  std::snprintf(line, sizeof line, "Weather: %s, %d drops; lightning %s, meteors %s, fireworks %s",
                kKinds[gWeather.kind], gWeather.dropCount, lightning ? "on" : "off", meteors ? "on" : "off",
                fireworks ? "on" : "off");
  KrvPc_LogLine(line);
}

}  // namespace

void Render_StartRace() {
  Draw_ClearColourProbe();
  SkidMark_Reset();
  TrackFx_ResetCounts();
  Particle_Reset();
  Hrz_ResetSky();
  Weather_Restart();
  // Logged after the weather restart, so the line shows the kind and drop count this run begins
  // with.
  LogWeather();
  TrgSfx_Reset();
  EnvMap_Create();
  // Last, so that the time spent creating the environment map is not counted as frame time.
  RestartFrameRate();
}

void Render_ResetRace() {
  Draw_ClearColourProbe();
  Krv_CheckLoadAbort();
  Hrz_ResetSky();
  Krv_CheckLoadAbort();
  Weather_Init();
  Krv_CheckLoadAbort();
  TrgSfx_Reset();
  Krv_CheckLoadAbort();
  Render_ResetArena();
  // The frame-rate measure restarts after the reset work, for the same reason as at the run start.
  RestartFrameRate();
}

void Render_EndRace() {
  // Counterpart of the EnvMap_Create in Render_StartRace.
  EnvMap_Release();
  Draw_ClearColourProbe();
  SkidMark_Free();
  TrgSfx_EndRace();
  TrackFx_EndRace();
  Particle_ClearPool();
}

// Stepped by its task and not by Render_Frame, so fading and particle motion do not speed up with
// the frame rate.
void Render_TickEffects() {
  TrackFx_RunTick();
  Blkade_Update32();
  SkidMark_Fade();
  Particle_Update();
}

// Kept apart from Render_TickEffects because its task runs at twice the rate.
void Render_TickSky() {
  Draw_ScheduleColourProbe();
  Hrz_Tick();
  Litning_Tick();
}
