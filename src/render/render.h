// The frame renderer: one race frame through its fixed order of passes for the main view and the
// rear-view mirror, the faces of the car environment map, the frame behind the loading screen,
// the frame-rate measure, and the race lifecycle hooks of the scene effects. It owns the render
// arena every builder of render-list nodes takes its blocks from (valid until the next view, face
// or reset), and the decision whether the driver's device path (car reflections through a
// rendered environment map) is usable.
//
// Main thread only. The arena exists from Render_Init to Render_Shutdown.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/renderlist.h"
#include "render/view.h"

struct tPeltroDevice;

// --- Render arena ---
constexpr int32_t kRenderArenaSize = 0x100000;
constexpr int32_t kRenderArenaCapacity = kRenderArenaSize - 100;
// What a full arena writes to the client log, once a frame.
constexpr const char* kRenderArenaFull = "Render_GetTm() raM out of raN\n";

struct tRenderArena {
  uint8_t* block = nullptr;  // from the memory manager, kRenderArenaSize bytes
  uint8_t* base = nullptr;   // the block's start rounded up to 32 bytes
  size_t top = 0;            // offset of the next request from base; past the capacity once full
  int32_t capacity = kRenderArenaCapacity;
  int32_t fullLogged = 0;    // the message was written this frame
  int32_t failures = 0;      // requests refused since Render_Init
};
extern tRenderArena gRenderArena;

// A block of `size` bytes, 32-byte aligned, valid until the next arena reset; 1 and the block,
// or 0 and null once a request would end past the capacity (the caller drops the primitive it
// was building). After a refusal every later request fails until the next reset.
int Render_GetTm(void** block, int32_t size);
// A block for one T. The track world takes one per quad it draws, so a request that fits is
// served here; anything else (no arena, a full one) goes the long way, which answers alike.
template <class T>
[[gnu::always_inline]] inline T* Render_GetTm() {
  tRenderArena& a = gRenderArena;
  const size_t at = a.top;
  if (a.base && at + sizeof(T) <= static_cast<size_t>(a.capacity)) {
    a.top = (at + sizeof(T) + 31) & ~static_cast<size_t>(31);
    return reinterpret_cast<T*>(a.base + at);
  }
  void* block = nullptr;
  return Render_GetTm(&block, static_cast<int32_t>(sizeof(T))) ? static_cast<T*>(block) : nullptr;
}
void Render_ResetArena();
// The arena's free space from its next block when it holds `bytes`, else null (also when full).
// Nothing is taken: the effects lay their nodes there and draw them before anything else asks.
void* Render_FreeSpace(size_t bytes);
// A polygon node with its vertices beside it, as the effects lay them in the free space.
template <int N>
struct tRenderPoly {
  tPolyNode node;
  tDriverVertex v[N];
};

// Transforms and projects `count` world points through the view's matrix and translation into
// screen vertices, each with its clip code in `codes` and in its second colour word; the
// transform's state is put back afterwards (the effects call it between list executions).
void Render_TransformPoints(const tRenderView* view, int32_t count, const tVector3* points, tDriverVertex* out,
                            uint8_t* codes);

// --- Lists ---
// The appended list (the sky and the lightning add to it) and the main list (what the current
// pass executes; the cars put their nodes there). Both (null, null) when empty.
extern tRenderList gRenderAppendList;
extern tRenderList gRenderMainList;
// Takes a block as Render_GetTm and links it after the appended list's tail.
int Render_AllocListNode(void** block, int32_t size);
void Render_StartList();
// Links (head .. tail) after the appended list when both are non-null; answers head.
tRenderNode* Render_AppendList(tRenderNode* head, tRenderNode* tail);
// Ends the appended list (tail's next := null) and answers it.
tRenderList Render_CloseList();
// A list of the one node `slot` (its next cleared), or the empty list for null.
tRenderList Render_EmptyList(tRenderNode* slot);
tRenderList Render_JoinLists(tRenderList first, tRenderList second);
// Draws the list (Draw_ExecuteRenderList) and sets it to the empty list.
void Render_ExecuteAndEmpty(const tRenderView* view, tRenderList* list);

// --- The track world ---
// What a view asks of the track world, through one table so that the scene's tests, tools and
// benchmarks can draw a world of their own; it holds the track world's entries (bwdraw.h).
struct tRenderWorld {
  void (*markVisible)(const tRenderView* view);    // each view's set-up
  void (*drawView)(const tRenderView* view);       // the main view and the mirror
  void (*drawEnvFace)(const tRenderView* view);    // a face of the car environment map
  void (*drawEnvLights)(const tRenderView* view);  // a face drawn without its sky
  void (*endLists)();
  void (*shortDistances)();  // while the environment map is drawn
  void (*viewDistances)();   // from the player's option
  int (*isSectionInRange)(int section);
};
extern tRenderWorld gRenderWorld;

// --- Frames ---
// The view record of the frame (reused by every view and face) and the per-view camera table.
extern tRenderView gRenderView;
struct tRenderViewCamera {
  tVector3 position;
  tMatrix3 orientation;
  tVector3 translation;
  tMatrix3 transposed;
  float zoom;
};
extern tRenderViewCamera gRenderViewCameras[1];

void Render_Frame();
// The passes of one view: 0 the main view, 1 the mirror.
void Render_DrawViewPasses(int which);
void Render_SetupView(tRenderView* view);
// The frame behind the loading screen, with `text` (may be null) at its top left.
void Render_LoadingFrame(const char* text);
// Faces 0 to 5 of the car environment map, for the map's own drawing.
// A face drawn into the current target (256 x 256, projected as a whole), its pixels within
// `reach` (left, top, right, bottom; null for the whole face) alone: they are the ones the
// caller reads, and each comes out as it does when the whole face is drawn.
void Render_DrawEnvFace(int face, const int32_t* reach = nullptr);
void Render_DrawEnvFaceNoSky(int face, const int32_t* reach = nullptr);
// Frames per second, measured over 30 frames of the tick source (the platform timer, 128 Hz).
float Render_GetFps();
extern uint32_t (*gRenderTickSource)();

// --- Hardware path ---
// The driver's device when the driver reports render level 8 or more and the chosen driver's
// generation is not 7; else null. Asked of the driver each time (the driver keeps one device).
tPeltroDevice* Render_GetD3DDevice();
// 1 when there is no device, decided once per driver.
int Render_HasNoDirectDevice();
// Forgets every cached decision (device, card check, hardware path): a driver was loaded anew, or
// a test starts.
void Render_ForgetDevice();
// Decided once: no card quirk, a device, more than 2 MB of video memory, a card that is not an
// excluded 3dfx one, and the device can render into a texture of its target's format.
int Render_IsHardwareUsable();
// What the platform set-up copies into the machine record as its two chrome capability tests.
int FrameRender_CapabilityA();
int FrameRender_CapabilityB();
// 0 no hardware reflections, 1 or 2 the car-chrome levels 4 and 5 on a ready environment map.
int Render_GetHardwareMode();
int Render_SelectEnvMapPassB();
int Render_ReflectionPassA();
int Render_ReflectionPassB();
void Render_SelectReflectionTexture();
// 1 while a face of the car environment map is drawn.
int Render_IsEnvMapDrawing();
int Render_MarkHardwarePath();
// 1 when the track-detail option is at most 2 and the special-effects option is not 2.
int Render_AnimationsAllowed();
int Render_IsSectionDrawn(int section);

// --- Lifecycle ---
void Render_Init();      // game start: the driver lock, the arena
void Render_Shutdown();  // game end
void Render_LoadForRace();      // the track loading, once the track is in memory
void Render_LoadRaceEffects();  // the race load's effects step
void Render_StartRace();        // the run start
void Render_ResetRace();        // the race reset after a track load
void Render_EndRace();          // the race teardown
void Render_TickEffects();      // the 32 Hz effects task
void Render_TickSky();          // the 64 Hz sky task
