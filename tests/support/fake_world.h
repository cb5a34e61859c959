// Stand-ins for the track world, the cars and the race as the scene renderer asks them (frame
// renderer, cameras, sky, effects), for the tests of those modules before the real ones exist.
// Each call is logged by name in order and answers what the test put into the script; the calls
// that draw run the test's hook (to build nodes into a list, say). A test program links the whole
// game, so only names that nothing in src/ defines yet live here: the module that brings one
// takes its fake away (the road queries went with the track module, the game-state queries and
// the cars' start times with the race loop, the environment map's create and release, the
// mirror's area, the cockpit's eye point, the replay's play state, the cars' slice difference and
// the track's camera paths with the screen module and the cameras, the slice steps with the
// camera director).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/math.h"

struct tRenderView;

namespace fakeworld {

struct Script {
  std::vector<std::string> calls;

  // Track world.
  std::set<int> drawnSections;
  std::set<int> visibleSections[2];  // by view kind
  std::function<void(const tRenderView*)> onDrawView;  // BWorld_DrawView and both env views
  int32_t animMirror = 0;  // what Anim_SetMirror stored

  // Cars.
  int envMapPassA = 0, envMapPassB = 0;
  std::function<void(const tRenderView*)> onDrawCars;  // R3dCar_DrawView

  // Race.
  bool cockpitLoaded = false;
  std::map<int, int> startLights[2];  // by lane flag: light -> lit
};

// The script of the running test; Reset gives a fresh one.
Script& Get();
void Reset();

}  // namespace fakeworld

// --- Track world ---
void BWorld_SetupView(const tRenderView* view);
void BWorld_DrawView(const tRenderView* view);
void BWorld_DrawEnvView(const tRenderView* view);
void BWorld_DrawEnvView2(const tRenderView* view);
void BWorld_CloseLists();
void BWorld_SetEnvMapDistances();
void BWorld_SetViewDistances();
int BWorld_IsSectionDrawn(int section);
int BWorld_IsSectionVisible(int viewKind, int section);
void Anim_DrawView(const tRenderView* view);
void Anim_SetMirror(int32_t flag);
void TrackFx_ReadEffects();
int32_t DecalSg_FlagsGroup(int32_t flags);
int32_t DecalSg_FlagsIsKind(int32_t flags);

// --- Cars ---
void EnvMap_Render();
int EnvMap_SelectPassATexture();
int EnvMap_SelectPassBTexture();
void Cars_ApplyPending();
void R3dCar_DrawView(const tRenderView* view);

// --- Race ---
void Hud_DrawCockpit(const tRenderView* view);
void Hud_DrawDebugOverlay();
void Hud_DrawMirrorFrame();
bool Cockpit_IsLoaded();
int Race_IsStartLightLit(int laneFlag, int light);
