#include "support/fake_world.h"

#include <algorithm>

namespace fakeworld {

Script& Get() {
  static Script script;
  return script;
}

void Reset() { Get() = Script{}; }

}  // namespace fakeworld

namespace {

fakeworld::Script& Log(const char* name) {
  fakeworld::Script& s = fakeworld::Get();
  s.calls.push_back(name);
  return s;
}

void RunHook(const std::function<void(const tRenderView*)>& hook, const tRenderView* view) {
  if (hook) hook(view);
}

}  // namespace

void BWorld_SetupView(const tRenderView*) { Log("BWorld_SetupView"); }
void BWorld_DrawView(const tRenderView* view) { RunHook(Log("BWorld_DrawView").onDrawView, view); }
void BWorld_DrawEnvView(const tRenderView* view) { RunHook(Log("BWorld_DrawEnvView").onDrawView, view); }
void BWorld_DrawEnvView2(const tRenderView* view) { RunHook(Log("BWorld_DrawEnvView2").onDrawView, view); }
void BWorld_CloseLists() { Log("BWorld_CloseLists"); }
void BWorld_SetEnvMapDistances() { Log("BWorld_SetEnvMapDistances"); }
void BWorld_SetViewDistances() { Log("BWorld_SetViewDistances"); }
int BWorld_IsSectionDrawn(int section) { return section >= 0 && Log("BWorld_IsSectionDrawn").drawnSections.count(section); }
int BWorld_IsSectionVisible(int viewKind, int section) {
  auto& s = Log("BWorld_IsSectionVisible");
  return section >= 0 && viewKind >= 0 && viewKind <= 1 && s.visibleSections[viewKind].count(section);
}
void Anim_DrawView(const tRenderView*) { Log("Anim_DrawView"); }
void Anim_SetMirror(int32_t flag) { Log("Anim_SetMirror").animMirror = flag; }
void TrackFx_ReadEffects() { Log("TrackFx_ReadEffects"); }
int32_t DecalSg_FlagsGroup(int32_t flags) { return flags & 0x1F; }
int32_t DecalSg_FlagsIsKind(int32_t flags) { return (flags & 0x2FC0000) == 0x2380000 ? 1 : 0; }

void EnvMap_Render() { Log("EnvMap_Render"); }
int EnvMap_SelectPassATexture() { return Log("EnvMap_SelectPassATexture").envMapPassA; }
int EnvMap_SelectPassBTexture() { return Log("EnvMap_SelectPassBTexture").envMapPassB; }
void Cars_ApplyPending() { Log("Cars_ApplyPending"); }
void R3dCar_DrawView(const tRenderView* view) { RunHook(Log("R3dCar_DrawView").onDrawCars, view); }

void Hud_DrawCockpit(const tRenderView*) { Log("Hud_DrawCockpit"); }
void Hud_DrawDebugOverlay() { Log("Hud_DrawDebugOverlay"); }
void Hud_DrawMirrorFrame() { Log("Hud_DrawMirrorFrame"); }
int Hud_IsMirrorShown() { return Log("Hud_IsMirrorShown").mirrorShown ? 1 : 0; }
bool Cockpit_IsLoaded() { return fakeworld::Get().cockpitLoaded; }
int Race_IsStartLightLit(int laneFlag, int light) {
  const auto& lights = fakeworld::Get().startLights[laneFlag ? 1 : 0];
  auto it = lights.find(light);
  return it == lights.end() ? 0 : it->second;
}

tRenderList Hrz_Draw(const tRenderView* view) {
  auto& s = Log("Hrz_Draw");
  return s.onDrawSky ? s.onDrawSky(view) : tRenderList{};
}

