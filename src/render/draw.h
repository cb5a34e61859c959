// The scene renderer's one door to the 3D driver: the driver lock, the cache of render states,
// the flag that the texture manager's textures are resident for the current scene, texture
// operations under the lock, the three fixed state sets, the frame's presentation, the screen
// colour probe the lens flare reads, and a screen-space textured rectangle.
//
// Main thread only, except the lock: the audio, speech, car-model and movie code and the
// toolkit's drawing take it (Draw_Lock) around their own driver work from other threads. When
// both are needed the HTTP fetcher's lock is taken first, then this one.
// Every call is safe before a driver is loaded or after it is gone: it then sends nothing.
#pragma once
#include <cstdint>

struct CRITSECT;
struct tDtexTexture;
struct tRenderNode;
struct tRenderView;

// Scene defaults. The graphics start sets the scene depth mode to 1 and the scene fog flag to the
// driver's answer to state 21 = 4; each video-mode switch sets the depth mode to 1 when the mode
// has a depth buffer, else 0. Draw_SetSceneStates copies the scene depth mode into the current
// one (the 2D code lowers it) and takes the fog flag from the fog option.
extern int32_t gDrawSceneDepthMode;
extern int32_t gDrawDepthMode;
extern int32_t gDrawSceneFog;
// Set per view: 1 when the view's triangles wind the other way (the mirror view, or a mirrored
// world). The builders of nodes read it; the executor never does.
extern int32_t gDrawMirror;
// Presented game frames; the track world reads it.
extern int32_t gDrawFrameCount;
// A display gamma waiting for the front end's next frame start, which sets it as driver state 46;
// 0 when none waits.
extern float gDrawPendingGamma;

// The screen colour probe. The sky code writes the point and raises the request once per frame;
// the colour (0x00RRGGBB, 0 when nothing was read) is what the light flares read.
struct tDrawColourProbe {
  float x = 0, y = 0;
  int32_t request = 0;
  int32_t pending = 0;
  uint32_t colour = 0;
};
extern tDrawColourProbe gDrawColourProbe;

// --- Lock and scene ---
// At game start and end (the frame renderer's start-up and shutdown).
void Draw_CreateLock();
void Draw_DestroyLock();
// Null before the lock is made.
CRITSECT* Draw_GetLock();
void Draw_Lock();
void Draw_Unlock();
// The HTTP fetcher's lock, which the widget toolkit installs when the game starts
// (GInetIO_Install): opening the scene and switching to or from a window take it before the driver
// lock, as the toolkit's drawing does, so that the two are never taken in opposite orders. With
// nothing installed (or an empty entry) there is no fetcher to hold back: only the driver lock is
// taken.
struct tDrawFetcherHooks {
  void (*lock)();
  void (*unlock)();
};
// Null takes the fetcher's lock away again.
void Draw_SetFetcherHooks(const tDrawFetcherHooks* hooks);
void Draw_LockFetcher();
void Draw_UnlockFetcher();
// Makes the texture manager's textures resident for the scene, once until the manager is next
// reset; nothing without the lock. Drawing a non-null texture runs it when needed.
void Draw_BeginScene();
int Draw_IsSceneOpen();
void Draw_SyncDriver();
void Draw_PresentFrame(int32_t flip, int32_t flush);
void Draw_CountFrame();
// The frame end that the loading screen, the movie player and the toolkit's cache flush call:
// no texture selected, the frame counted, the car-part texture cache's frame ended.
void Draw_EndFrame();

// --- Render states ---
// States 4, 14 and 15 are cached and answer the driver's result on a change, 1 on a repeat;
// 13, 21, 56, 57, 65 and 66 are cached and always answer 1; state 1 selects a texture through
// the texture manager (opening the scene for a non-null one); any other goes to the driver.
int32_t Draw_SetRenderState(int32_t id, intptr_t value);
// Makes the next set of every cached state reach the driver.
void Draw_ForgetStateCache();
// The last value sent of a cached state, -1 when none was (or the state is not cached).
intptr_t Draw_CachedState(int32_t id);
void Draw_SetFlatStates();
void Draw_SetSceneStates();
void Draw_ResetRenderStates();
// Whether the driver takes state 6 = 2 (texture plus colour): asked once, then remembered. The
// platform set-up keeps it as the machine's one-pass specular answer.
int32_t Draw_CanState6Mode2();
// Clear colour := opaque, from the sky's background colour bytes (first byte blue, third red).
void Draw_SetClearColourFromSky(const uint8_t colour[3]);

// --- Textures, each under the driver lock ---
// Each of the first four resets the texture manager (when the lock exists) so that the next scene
// makes every texture resident again; Draw_UpdateTextureInScene does not.
tDtexTexture* Draw_CreateTexture(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                                 int32_t mipLevels, int32_t upperFlags);
tDtexTexture* Draw_CreateTextureWithData(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                                         int32_t fifth, const void* pixels, const void* palette,
                                         int32_t upperFlags);
// The font driver's texture allocation routine.
tDtexTexture* Draw_AllocTexture(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t fifth);
void Draw_UpdateTexture(tDtexTexture* texture, const void* pixels, const void* palette);
void Draw_UpdateTextureInScene(tDtexTexture* texture, const void* pixels, const void* palette);
void Draw_DestroyTexture(tDtexTexture* texture);
// Only when the lock exists, and without taking it.
void Draw_ResetTextureManager();
// Empties the texture manager and the driver's textures, and every holder of textures made before
// (car parts, texture fonts): display changes, movies, the race set-up, the toolkit's cache flush.
void Draw_ReleaseAllTextures();

// --- Views, lists and 2D ---
// Sets the mirror flag for the view; the mirror view (kind 1) also clears its window.
void Draw_BeginView(const tRenderView* view);
// Sets the mirror flag as Draw_BeginView does, without clearing, and draws the list.
void Draw_ExecuteRenderList(const tRenderView* view, tRenderNode* head);
void Draw_ApplyMainViewport();
// A screen rectangle in the colour, textured when texture is not null; with a texture size the
// Direct3D-kind drivers get the half-texel shift 0.5 / size.
void Draw_TexturedRect(tDtexTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                       float textureSize);

// --- Screen colour probe ---
void Draw_ScheduleColourProbe();  // once per race tick
void Draw_ReadColourProbe();      // once per frame after the scene
void Draw_ClearColourProbe();     // race start, end and reset
