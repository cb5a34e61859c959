#include "support/fake_world.h"

#include <algorithm>

#include "render/render.h"

namespace fakeworld {

Script& Get() {
  static Script script;
  return script;
}

}  // namespace fakeworld

namespace {

fakeworld::Script& Log(const char* name) {
  fakeworld::Script& s = fakeworld::Get();
  s.calls.push_back(name);
  return s;
}

void RunHook(const std::function<void(const tRenderView*)>& hook, const tRenderView* view) {
  // Calling an empty std::function throws, so a hook the test did not set is skipped.
  if (hook) hook(view);
}

void MarkVisible(const tRenderView*) { Log("BWorld_MarkVisibleSections"); }
void DrawView(const tRenderView* view) { RunHook(Log("BWorld_DrawSectionsCulled").onDrawView, view); }
void DrawEnvFace(const tRenderView* view) { RunHook(Log("BWorld_DrawSections").onDrawView, view); }
void DrawEnvLights(const tRenderView* view) { RunHook(Log("BWorld_DrawSectionLights").onDrawView, view); }
void EndLists() { Log("BWorld_EndRenderLists"); }
void ShortDistances() { Log("BWorld_SetShortViewDistances"); }
void ViewDistances() { Log("BWorld_ApplyViewDistances"); }
int IsSectionInRange(int section) {
  // The range test comes first, so a negative section gives 0 and leaves no log entry.
  return section >= 0 && Log("BWorld_IsSectionInRange").drawnSections.count(section);
}

void DrawCockpit(const tRenderView*) { Log("Hud_DrawCockpit"); }
void DrawRaceTexts() { Log("Hud_DrawRaceTexts"); }
void DrawElement0Backdrop() { Log("Hud_DrawElement0Backdrop"); }
int IsMirrorShown() { return Log("Hud_IsMirrorShown").mirrorShown ? 1 : 0; }
const tHudHooks kHud = {DrawCockpit, DrawRaceTexts, DrawElement0Backdrop, IsMirrorShown, nullptr, nullptr};

}  // namespace

// The scripted world takes the track world's and the HUD's places in the frame renderer.
void fakeworld::Reset() {
  // This drops the log, answers and hooks together, so a test has to fill its script after Reset.
  Get() = Script{};
  gRenderWorld = {MarkVisible, DrawView, DrawEnvFace, DrawEnvLights, EndLists, ShortDistances, ViewDistances,
                  IsSectionInRange};
  Hud_SetHooks(&kHud);
}

void SceneAnim_DrawAll(const tRenderView*) { Log("SceneAnim_DrawAll"); }
void SceneAnim_SetMirror(int32_t flag) { Log("SceneAnim_SetMirror").animMirror = flag; }
void TrackFx_ReadEffects() { Log("TrackFx_ReadEffects"); }

void EnvMap_Render() { Log("EnvMap_Render"); }
void EnvMap_BindFirst() { Log("EnvMap_BindFirst"); }
int EnvMap_BindSecond() { return Log("EnvMap_BindSecond").envMapPassB; }
tRenderList R3dCar_DrawCars(const tRenderView* view) {
  RunHook(Log("R3dCar_DrawCars").onDrawCars, view);
  return {};
}

bool Cockpit_IsLoaded() { return fakeworld::Get().cockpitLoaded; }
int Race_IsStartLightLit(int laneFlag, int light) {
  // Any nonzero flag picks the second set. A light the test did not list counts as unlit, and find
  // does not insert it.
  const auto& lights = fakeworld::Get().startLights[laneFlag ? 1 : 0];
  auto it = lights.find(light);
  return it == lights.end() ? 0 : it->second;
}

tRenderList Hrz_Draw(const tRenderView* view) {
  auto& s = Log("Hrz_Draw");
  return s.onDrawSky ? s.onDrawSky(view) : tRenderList{};
}

