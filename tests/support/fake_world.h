// Stand-ins for the track world, the cars, the race, the sky and the texture fonts as the scene
// renderer asks them (frame renderer, cameras, sky, effects), for the tests of those modules
// before the real ones exist. Each call is logged by name in order and answers what the test put
// into the script; the calls that draw run the test's hook (to build nodes into a list, say).
// Where src/ already has the call as an empty weak definition (the frame renderer's passes and
// hooks whose owners are not written), the definition here takes its place; the other names are
// defined nowhere else. The module that brings a real one takes its fake away (the road queries
// went with the track module, the game-state queries and the cars' start times with the race
// loop, the mirror's area, the cockpit's eye point, the replay's play state, the cars' slice
// difference and the track's camera paths with the screen module and the cameras, the slice
// steps with the camera director).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cars/envmap.h"
#include "platform/math.h"
#include "race/hudpasses.h"
#include "render/hrz.h"
#include "render/texfont.h"
#include "track/bwview.h"

struct tRenderView;

namespace fakeworld {

struct Script {
  std::vector<std::string> calls;

  // Track world.
  std::set<int> drawnSections;
  std::set<int> visibleSections[2];  // by view kind
  std::function<void(const tRenderView*)> onDrawView;  // BWorld_DrawView and both env views
  std::function<tRenderList(const tRenderView*)> onDrawSky;  // Hrz_Draw
  int32_t animMirror = 0;  // what Anim_SetMirror stored

  // Cars.
  int envMapPassA = 0, envMapPassB = 0;
  std::function<void(const tRenderView*)> onDrawCars;  // R3dCar_DrawView

  // Race.
  bool cockpitLoaded = false;
  bool mirrorShown = false;
  std::map<int, int> startLights[2];  // by lane flag: light -> lit
};

// The script of the running test; Reset gives a fresh one.
Script& Get();
void Reset();

}  // namespace fakeworld

// --- Track world (the rest are in track/bwview.h) ---
void TrackFx_ReadEffects();
int32_t DecalSg_FlagsGroup(int32_t flags);
int32_t DecalSg_FlagsIsKind(int32_t flags);

// --- Race (the rest are in race/hudpasses.h) ---
bool Cockpit_IsLoaded();
int Race_IsStartLightLit(int laneFlag, int light);
