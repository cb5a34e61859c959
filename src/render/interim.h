// Scene rendering services called before their modules are written: each does the least its
// callers need (most nothing; the comments say where more), and the view is 800 x 600.
#pragma once
#include <cstdint>

// Until the frame renderer's start-up and shutdown exist, these make and destroy the driver lock.
void Render_AllocScratch();
void Render_FreeScratch();
void TexFont_Init();
void TexFont_Free();
// Drops every texture font's texture after the texture manager was emptied; no fonts load yet.
void TexFont_ReleaseTextures();
int Texture_LoadRace();
void Weather_LoadArt();
void Smack_Reset();
void FrameRender_Setup();
void FrameRender_LoadTextures();
void FrameRender_Reset();
void FrameRender_Free();
void Lightning_Reset();
void RaceMarkers_Create();
void RaceMarkers_Reset();
void RaceMarkers_Free();
void SkyHorizon_Free();
void RoadSurfaceTables_Setup();
// The renderer's per-race state, set up by the track loading once the track is in memory.
void Render_LoadForRace();

// ---- The race's calls into the scene renderer, cameras and screen ----
// The race's frame; nothing is drawn yet.
void Render_Frame();
// The effects' tasks of the race schedules (32 Hz and 64 Hz); no effects exist yet.
void Render_TickEffects();
void Render_TickSky();
// Writes a shape (of any pixel type the converter reads) as a 32-bit BMP picture; 1 when
// written. The game textures' saving replaces it.
int Texture_SaveShapeAsBmp(const char* fileName, uint8_t* shape);
// The knock-about objects that cars can push around (at most 256), with their 32 Hz task. No
// track places any yet.
struct Newton_tObject;
constexpr int kSmackMaxObjects = 256;
extern Newton_tObject* gSmackObjects[kSmackMaxObjects];
extern int32_t gSmackObjectCount;
void Smack_SettleObject(Newton_tObject* object);

// What the render-list executor asks of the frame renderer, the sky and the lightning. There is
// no car environment map yet: reflection pass A draws with the sky's shared reflection texture,
// pass B never draws, and no sky publishes a reflection texture (null: none is selected).
int Render_ReflectionPassA();
int Render_ReflectionPassB();
int Render_SelectEnvMapPassB();
void Render_SelectReflectionTexture();
// The sky's shared reflection texture: the address of its texture pointer, or null.
extern void* const* gHrzReflectionTexture;
// 1 while the lightning's screen flash is drawn; the scene then keeps state 6 at 0.
extern int32_t gLitningFlash;
