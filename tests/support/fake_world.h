// Stand-ins for the track world, the cars, the race, the sky and the texture fonts as the scene
// renderer asks them (frame renderer, cameras, sky, effects), for the tests of those modules
// before the real ones exist. Each call is logged by name in order and answers what the test put
// into the script; the calls that draw run the test's hook (to build nodes into a list, say).
// Where src/ already has the call as an empty weak definition (hooks whose owners are not
// written), the definition here takes its place; the other names are defined nowhere else; the
// world's drawing of a view goes through the frame renderer's track-world table, and the HUD's
// passes through its HUD table, which Reset fills with the scripted ones. The module that brings a real one
// takes its fake away (the world's visibility flags and decal bits with the world drawing, the road queries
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
#include "render/hrz.h"
#include "render/hudpasses.h"
#include "render/texfont.h"
#include "track/bwdraw.h"
#include "track/trackfx.h"

struct tRenderView;

namespace fakeworld {

struct Script {
  std::vector<std::string> calls;

  // Track world.
  std::set<int> drawnSections;  // in range of the main view
  std::function<void(const tRenderView*)> onDrawView;  // the world's drawing of a view and both env views
  std::function<tRenderList(const tRenderView*)> onDrawSky;  // Hrz_Draw
  int32_t animMirror = 0;  // what SceneAnim_SetMirror stored

  // Cars.
  int envMapPassA = 0, envMapPassB = 0;
  std::function<void(const tRenderView*)> onDrawCars;  // R3dCar_DrawCars

  // Race.
  bool cockpitLoaded = false;
  bool mirrorShown = false;
  std::map<int, int> startLights[2];  // by lane flag: light -> lit
};

// The script of the running test; Reset gives a fresh one and puts the scripted world in the
// frame renderer's track-world and HUD tables.
Script& Get();
void Reset();

}  // namespace fakeworld

// --- Track world (the rest are in track/trackfx.h and through the frame renderer's table) ---
void TrackFx_ReadEffects();

// --- Race (the HUD's passes are in render/hudpasses.h) ---
bool Cockpit_IsLoaded();
int Race_IsStartLightLit(int laneFlag, int light);
