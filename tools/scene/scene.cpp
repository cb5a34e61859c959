// Draws one race frame of a made-up scene with the frame renderer, headless, through the software
// driver (softz.so) at 800 x 600 x 32, and writes it as a BMP picture: the sky of a track, a
// textured and plain track world, two translucent quads the depth sort puts in order, a far quad,
// the demo's box car when an installation is given (through its level-of-detail set, and a copy
// through the software path), and the rear-view mirror repeating the passes in its own strip. Stand-ins for the track
// world, the cars and the HUD build those nodes in the render arena; the rest of the passes are
// the game's own (still empty where their modules are not written).
//
//   scene DRIVERS SHAPES OUT.bmp [INSTALL NIGHT WET [TICKS [world POINT [run RACETICKS | copter |
//                                                                       envmap SECOND.bmp] |
//                                                          hud RACETICK [drag|race [cockpit]] |
//                                                          spray SPRAYTICKS | kit LEVEL |
//                                                          envmap SECOND.bmp |
//                                                          race results | race pause [TAB]]]
//
// DRIVERS is the folder of softz.so, SHAPES the effects shape file (its "xmas" shape textures
// the road), OUT the picture to write. With INSTALL, a game installation, the sky is its first
// track's: the environment file and sky shapes of the night and wet variant given (0 or 1 each),
// with its weather art loaded as the race set-up loads it, its clouds, lightning, meteors and
// fireworks moved on by TICKS sky ticks of the race clock (the random numbers seeded alike every
// run), and the car is its "Data/Cars/boxcar.viv"; without it the sky is empty (the clear colour
// only) and there is no car.
// With "world", the installation's first track itself is drawn by the track world instead of the
// made-up scene, seen from camera point POINT (0, 1 or 2: a third of the way round the track each),
// without the box car; at night a car with its headlights on stands ahead of the camera and its
// lamps' beams (and on a wet road their pools) are drawn as the car drawing will draw them. The
// race's start and finish bands lie on the road ahead, a stand-in car's wheels have laid skid
// marks there (wet ones on a wet road), and by day the first point looks at the sun.
// With "hud", the car races under lapped rules (drag rules with "drag") at race tick RACETICK,
// its start at tick 1024, and the HUD's own passes draw over the frame: the start lights (or the
// drag tree) and the mirror's backdrop.
// With "race" after it ("hud RACETICK race"), the in-race interface is built over the frame as the
// race builds it (SimGUI_Create, from the installation's layouts), the scene's car is the local
// player's, racing second of four on lap 2 of 3 with fixture race data (places, laps, gaps, one
// network car whose last state is 45 ticks old), and the HUD is updated before the picture is
// taken: lap, lap time, split, place, car ahead, opponent list, the mini-map in its corner, the
// gauge cluster and the damage meter (see SetUpGauges for the styles). With "cockpit" after it
// ("hud RACETICK race cockpit"), the camera sits in the car at the demo cockpit's eye point and
// the cockpit pass draws the demo cockpit with its needles, wheel, lever and dice.
// With "copter" after it ("world POINT copter"), the installation's helicopter
// ("Data/Cars/copter.viv") is placed by the helicopter's own placing on the road a few slices
// ahead of the camera, lifted to hover and flown TICKS passes holding its altitude, and drawn with
// its rotors turned (at night with its lights and searchlight). The game itself places none.
// With "run", the track's animated figures (its environment file's) are placed as a race loads
// them and stepped RACETICKS race ticks, and the kit's car (as "kit" assembles it, drawn by the
// game's car drawing) stands ahead of the camera, beside the first knock-over track object ahead,
// going 20 m/s towards the right wall: RACETICKS 32 Hz passes of the track world's tasks (body
// step, collision, road keeping, key-animated objects) run before the frame is drawn.
// SCENE_CAR_MEMBER names one routine of the mesh-draw family (DrawMeshC0, DrawMeshD0 ...): the
// box car's level-of-detail set is then drawn part by part through it, whatever the renderer
// would choose.
// With "kit", the demo car kit's car (chassis ch1 on four t01 tyres and w01 rims, the default skin, race number
// 7) is assembled from the installation's archives and drawn by the game's own 3D car drawing at
// detail level LEVEL (0 to 3: 8, 35, 75 and 150 m ahead of the camera), braking, with its shadow,
// turned to show its side and tail; at night its lamps are on and it shows its front. It carries
// a licence plate on its plate point, from the race's plate texture.
// With "envmap", the car-chrome option is raised to 5, at which the frame renders both sphere maps
// of the car reflection (the sky and world, and the world's lights alone) from the camera's car,
// and the maps are written in the frame's place: the first as OUT.bmp, the second as SECOND.bmp,
// each 256 x 256; "world POINT envmap SECOND.bmp" makes them round that point of the installation's
// track (at night with the lit car of "world" standing there).
// With "spray", a stand-in car 8 m ahead of the camera throws wheel dust and gravel, exhaust smoke,
// engine steam, sparks where it scrapes and water that lands on the lens, over SPRAYTICKS 32 Hz effects updates
// (a frame drawn every fourth) with the random numbers seeded alike every run; the spray settings
// and shapes are the installation's, the track's own "TrSfx.fsh" before them.
// With "race", the in-race interface is made from the installation's layouts and drawn over the
// frame: "results" fills the results overlay from fixture results of the scene's car and two
// rivals, "pause" shows the pause menu on the tab button named TAB ("<TAB_HUD>", "AudioTab" ...;
// its first tab otherwise).
// Exit status 0 when the picture was written.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cars/cars.h"
#include "cars/envmap.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/plates.h"
#include "cars/r3dcar.h"
#include "catalog/apttypes.h"
#include "graphics/clip.h"
#include "mesh/damage.h"
#include "mesh/drawmesh.h"
#include "graphics/dtex.h"
#include "graphics/gfxstart.h"
#include "graphics/loadshp.h"
#include "graphics/set3d.h"
#include "host/crand.h"
#include "host/registry.h"
#include "mesh/fce.h"
#include "mesh/lod.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "platform/nfile.h"
#include "platform/mem.h"
#include "gui/gbutton.h"
#include "gui/gsystem.h"
#include "gui/gtogglebutton.h"
#include "cars/carload.h"
#include "gui/fesystem.h"
#include "race/cockpit.h"
#include "race/hud.h"
#include "race/hudopts.h"
#include "race/hudpasses.h"
#include "race/racerules.h"
#include "race/replay.h"
#include "race/results.h"
#include "race/resultsui.h"
#include "race/sim.h"
#include "race/simgui.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/hrz.h"
#include "render/hudpasses.h"
#include "render/lightfx.h"
#include "render/ozsclip.h"
#include "render/particle.h"
#include "render/racemarkers.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/skidmark.h"
#include "render/sort.h"
#include "render/spray.h"
#include "render/texfont.h"
#include "render/texture.h"
#include "render/weather.h"
#include "shell/cockpit.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "shell/sim.h"
#include "support/ring_road.h"
#include "track/boom.h"
#include "track/bwdraw.h"
#include "track/bworld.h"
#include "track/bworldsm.h"
#include "track/collide.h"
#include "track/copter.h"
#include "physics/newton.h"
#include "physics/psimsuspension.h"
#include "track/trackfx.h"
#include "track/lights.h"
#include "track/sceneanim.h"
#include "track/track.h"
#include "track/trgsfx.h"

namespace {

Texture_tTexture gRoad{};

// The rectangle of the view being drawn: the 3D view, or the mirror's strip.
Screen_tRect ViewRect(const tRenderView* view) {
  return view->kind == 1 ? gScreenMirrorView.view : gScreen3DView.view;
}

// A screen quad in the arena over the part (fx0, fy0)..(fx1, fy1) of the view's rectangle, at
// depth w, with a colour per corner; textured by `texture` (the address of a texture pointer).
tRenderNode* Quad(const tRenderView* view, float fx0, float fy0, float fx1, float fy1, float w,
                  const uint32_t colours[4], void* const* texture = nullptr, uint16_t flags = 0) {
  auto* node = Render_GetTm<tPolyNode>();
  void* block = nullptr;
  if (!node || !Render_GetTm(&block, 4 * sizeof(tDriverVertex))) return nullptr;
  auto* v = static_cast<tDriverVertex*>(block);
  const Screen_tRect r = ViewRect(view);
  const float xs[4] = {fx0, fx1, fx1, fx0}, ys[4] = {fy0, fy0, fy1, fy1};
  const float us[4] = {0, 4, 4, 0}, vs[4] = {0, 0, 4, 4};
  for (int i = 0; i < 4; ++i) {
    // Nearer quads (larger w) get smaller z, as the transform leaves them.
    v[i] = {r.x + xs[i] * r.width, r.y + ys[i] * r.height, 1.0f - 0.25f * w, w, colours[i], 0, us[i], vs[i]};
    uint8_t code = 0;
    CLIP_outcode(&v[i], &code);
    v[i].colour2 = code;
  }
  *node = {};
  node->head.type = kNodeQuad;
  node->head.key = w;
  node->flags = flags;
  node->texture = texture;
  for (int i = 0; i < 4; ++i) node->v[i] = &v[i];
  return &node->head;
}

tRenderList One(tRenderNode* n) { return Render_EmptyList(n); }

tRenderList Join(tRenderList a, tRenderNode* b) { return b ? Render_JoinLists(a, One(b)) : a; }

}  // namespace

// --- The stand-ins ---

// Drawn in the track world's place.
void SceneWorld(const tRenderView* view) {
  const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const uint32_t grass[4] = {0xFF306020u, 0xFF306020u, 0xFF508030u, 0xFF508030u};
  const uint32_t glassA[4] = {0x80FF4040u, 0x80FF4040u, 0x80FF4040u, 0x80FF4040u};
  const uint32_t glassB[4] = {0x804040FFu, 0x804040FFu, 0x804040FFu, 0x804040FFu};
  const uint32_t tower[4] = {0xFF808080u, 0xFF808080u, 0xFF404040u, 0xFF404040u};
  // Far enough for the box car, a few metres ahead, to stand on them.
  gBWorldPlainList = Join(One(Quad(view, 0, 0.55f, 1, 1, 0.05f, grass)),
                          Quad(view, 0.3f, 0.55f, 0.7f, 1, 0.06f, white, reinterpret_cast<void* const*>(&gRoad.texture)));
  // Listed near first: the sort draws the far one (blue) first.
  gBWorldSortedList = Join(One(Quad(view, 0.35f, 0.3f, 0.6f, 0.7f, 0.9f, glassA, nullptr, kNodeNoDepthWrite)),
                           Quad(view, 0.45f, 0.2f, 0.75f, 0.6f, 0.6f, glassB, nullptr, kNodeNoDepthWrite));
  tRenderNode* far = Quad(view, 0.8f, 0.25f, 0.9f, 0.56f, 0.2f, tower);
  if (far) far->key = 50.0f;
  gBWorldFarList = One(far);
}

// The box car of the demo installation, twice: the viewed car through its level-of-detail set
// (lit, with its highlights and the sky's reflection) and a copy parked ahead on the left through
// the software path, turned to face the camera and lit from behind it, its front dented by a deformation block and
// drawn there with the damage texture (the road's).
Mrc_tModel* gLodCar = nullptr;
Mrc_tModel* gSoftCar = nullptr;

// The routine SCENE_CAR_MEMBER names, or null.
Mrc_DrawRoutine ChosenMember() {
  const char* name = std::getenv("SCENE_CAR_MEMBER");
  if (!name) return nullptr;
  for (const tMrcMember& m : kMrcMembers)
    if (std::string(name) == m.name) return m.routine;
  std::fprintf(stderr, "scene: SCENE_CAR_MEMBER names no routine: %s\n", name);
  return nullptr;
}

// The car as the renderer draws a model, or part by part through the chosen routine.
void DrawLodCar(Mrc_tModel* m, const tMatrix3* m2, const tVector3* t2, const tMatrix3* m3, const tVector3* t3,
                void* reflection) {
  const Mrc_DrawRoutine member = ChosenMember();
  if (!member || !m->lod) {
    Mrc_DrawModel(m, m2, t2, m3, t3, reflection);
    return;
  }
  for (int32_t p = 0; p < m->partCount; ++p) {
    const tVector3 at = Mrc_PartPosition(m, p);
    member(m->lod, p, nullptr, &at, m2, t2, m3, t3, reflection, 0);
  }
}

bool gKitCar = false;  // the kit's car: the game's own drawing of the race's cars

// The helicopter of "copter": its record, and whether it flies in this picture.
tCopter gCopter{};
bool gCopterShown = false;

// The helicopter drawn as the car pass draws a model: its mesh lists, with its lights' glows and
// the searchlight's cone in the far buckets.
tRenderList DrawCopter(const tRenderView* view) {
  Mrc_ResetBuffers();
  Mrc_BeginList();
  Mrc_ResetState();
  Mrc_SetMirror(view->mirror);
  Mrc_SetCameraDistance(VEC3_distance(&view->position, &gCopter.body.position));
  Mrc_SetDrawMode(2);
  Copter_Draw(&gCopter, view);
  Mrc_SetMirror(0);
  return Render_JoinLists(Mrc_EndDeferredList(), Mrc_EndList());
}

tRenderList R3dCar_DrawCars(const tRenderView* view) {
  if (gCopterShown) return DrawCopter(view);
  if (gKitCar) return R3dCar_DrawRaceCars(view);
  const Cars_tCar* car = gRaceCars.count ? gRaceCars.cars[0] : nullptr;
  if (!car || !gLodCar || !gSoftCar) return {};
  Mrc_ResetBuffers();
  Mrc_BeginList();
  Mrc_ResetState();
  Mrc_SetMirror(view->mirror);
  Mrc_SetCameraDistance(VEC3_distance(&view->position, &car->body.position));
  Mrc_SetLodEnable(1);
  Mrc_SetTransform(car);
  Mrc_SetLightColour(0xE0A020);
  Mrc_SetDrawMode(2);
  const tVector3 sun = {0.45f, 0.6f, -0.66f};
  Mrc_SetLightVector(&sun);
  void* reflection = gHrzReflectionTexture ? *gHrzReflectionTexture : nullptr;
  DrawLodCar(gLodCar, &car->body.orientation, &car->body.position, &view->transposed, &view->translation, reflection);
  tVector3 parked = {-4.5f, 0.0f, 12.0f};
  VEC3_mulmatrix(&parked, &car->body.orientation, &parked);
  VEC3_add(&parked, &car->body.position, &parked);
  Mrc_SetDrawMode(1);
  Mrc_SetEffectTexture1(gRoad.texture);
  Mrc_SetLightColour(0x60A0E0);
  const tVector3 light = {0.4f, 0.7f, -0.6f};
  Mrc_SetLightVector(&light);
  // Turned round, so that its dented front faces the camera.
  tMatrix3 turned;
  MATRIX_roty(&turned, 0.5f);
  MATRIX_mult(&turned, &car->body.orientation, &turned);
  Mrc_DrawModel(gSoftCar, &turned, &parked, &view->transposed, &view->translation, nullptr);
  Mrc_SetMirror(0);
  return Render_JoinLists(Mrc_EndDeferredList(), Mrc_EndList());
}

// A model of an archive, with the level-of-detail files of `lodBase` when given; null when it
// cannot load.
Mrc_tModel* LoadModel(const char* archive, const char* file, const char* lodBase) {
  void* block = ReadyViv_LoadFile(archive, file, 16);
  uint32_t offset = 0, size = 0;
  ReadyViv_FindFile(archive, file, &offset, &size);
  Mrc_tModel* m = block ? Mrc_PrepareModel(block, static_cast<int32_t>(size)) : nullptr;
  if (!m) {
    if (block) MEM_free(block);
    return nullptr;
  }
  if (lodBase) Mrc_LoadLodFiles(archive, lodBase, &m->lod, m);
  Mrc_BuildTriangleNodes(m);
  return m;
}

// The box car, with its level-of-detail files when asked.
Mrc_tModel* LoadCar(const char* archive, bool lod) {
  return LoadModel(archive, "boxcar.fce", lod ? "boxcar" : nullptr);
}

// Dents the copy's front through a deformation block, as a car record brings it: the weights of
// an impact saved, packed, unpacked and applied to the model at rest.
void DentCopy(Mrc_tModel* m) {
  uint32_t groups = 0;
  Mrc_DamagePart(m, 0, 0.4f, 0.6f, 2.1f, 1.0f, 1.4f, 1, &groups);
  int32_t size = 0, packedSize = 0;
  uint8_t* saved = Mrc_SaveDeformBlock(m, &size, 0);
  uint8_t* packed = Mrc_PackDeformBlock(saved, &packedSize);
  uint8_t* unpacked = Mrc_UnpackDeformBlock(packed, packedSize, &size);
  Mrc_RestoreVertices(m);
  Mrc_ApplyDeformBlock(m, unpacked, 1.0f, nullptr);
  for (uint8_t* b : {saved, packed, unpacked}) Mrc_ReleaseBuffer(b);
}

// The kit's car, assembled as a race loads a car: its part records as the catalogue gives them.
struct KitCar {
  Parts_tCar parts{};
  tPartInfo infos[10]{};
  tPlayerSlot slot;
  std::unique_ptr<Cars_tCar> car = std::make_unique<Cars_tCar>();
  ~KitCar() { Release(); }
  void Release() {
    Plates_FreeRaceTexture();
    Parts_FreeModels(&parts);
    for (tDtexTexture** t : {&parts.mBodyTex, &parts.mGlossTex, &parts.mSpoilerTex, &parts.mFrontRimTex,
                             &parts.mRearRimTex, &parts.mNumberTex}) {
      Parts_FreeTexture(*t);
      *t = nullptr;
    }
  }
};
std::unique_ptr<KitCar> gKit;

// Assembles the kit's car onto `c` (its parts, render data, race number and plate), and makes it
// the race's one car, drawn by the game's own car drawing; false when it cannot be assembled.
bool AssembleKitCar(const char* install, Cars_tCar* c) {
  gKit = std::make_unique<KitCar>();
  KitCar& k = *gKit;
  std::snprintf(k.parts.mName, sizeof k.parts.mName, "Kit Coupe");
  const struct {
    uint32_t apt;
    int32_t position;
    const char* file;
  } records[] = {{kAptChassis, 0, "ch1"}, {kAptTire, 1, "t01"}, {kAptTire, 2, "t01"}, {kAptTire, 3, "t01"},
                 {kAptTire, 4, "t01"},    {kAptRim, 1, "w01"},  {kAptRim, 2, "w01"},  {kAptRim, 3, "w01"},
                 {kAptRim, 4, "w01"},     {kAptDriver, 0, nullptr}};
  constexpr int kRecords = static_cast<int>(std::size(records));
  static_assert(kRecords == static_cast<int>(sizeof(KitCar::infos) / sizeof(tPartInfo)));
  for (int i = 0; i < kRecords; ++i) {
    tPartInfo& r = k.infos[i];
    r.mPart.mAptId = records[i].apt;
    r.mPosition = records[i].position;
    if (records[i].file) std::snprintf(r.mFile, sizeof r.mFile, "%s/Data/Models/%s.viv", install, records[i].file);
    r.mNext = i + 1 < kRecords ? &k.infos[i + 1] : nullptr;
  }
  k.parts.mParts = &k.infos[0];
  Parts_SetTextureMaker(Texture_CreateFromFileShape);
  Parts_SetBodyTextureMaker(Texture_CreateFromFileShapeAs);
  char error[256] = "";
  if (!Parts_Assemble(&k.parts, 128, 0, 0, 0, 0, 0, error, sizeof error)) {
    std::fprintf(stderr, "scene: the kit's car: %s\n", error);
    return false;
  }
  c->active = c->present = 1;
  c->carFlags |= kCarRacer;  // a racer: it carries its plate
  c->parts = &k.parts;
  k.slot.kind = kSlotHuman;
  std::memcpy(k.slot.raceNumber, "7", 1);
  // A Californian plate.
  std::memcpy(k.slot.plate, "KIT 7", 5);
  k.slot.plateRegion = 0;
  k.slot.plateDesign = 4;
  c->playerSlot = &k.slot;
  if (R3dCar_SetupCar(c, 0) != 0) return false;
  gRaceCars = {};
  gRaceCars.cars[0] = c;
  gRaceCars.count = 1;
  R3dCar_BuildNumberTextures();
  Plates_CreateRaceTexture();
  gKitCar = true;
  return true;
}

// Assembles the kit's car and stands it on the ring road `distance` ahead of the camera's car,
// turned a little to show its side; false when it cannot be assembled.
bool AddKitCar(const char* install, const Cars_tCar* ringCar, float distance, bool night) {
  auto owned = std::make_unique<Cars_tCar>();
  Cars_tCar* c = owned.get();
  if (!AssembleKitCar(install, c)) return false;
  gKit->car = std::move(owned);
  // Ahead of the camera along its level heading, on the road the camera's car stands on.
  tVector3 eye;
  tMatrix3 o;
  float zoom = 1.0f;
  Camera_GetView(0, &eye, &o, &zoom);
  tVector3 ahead = {o.m[2][0], 0.0f, o.m[2][2]};
  VEC3_normalize(&ahead, &ahead);
  const tMatrix3 level = {{{ahead.z, 0, -ahead.x}, {0, 1, 0}, {ahead.x, 0, ahead.z}}};
  tMatrix3 turn;
  // By day its braking tail towards the camera, at night its lit head lamps.
  MATRIX_roty(&turn, night ? 0.35f : 0.15f);
  MATRIX_mult(&turn, &level, &c->body.orientation);
  c->body.position = {eye.x + ahead.x * distance, ringCar->body.position.y, eye.z + ahead.z * distance};
  c->body.groundHeight = ringCar->body.position.y - gKit->parts.mHalfSize.y;
  c->brake = 1;
  c->gear = 2;
  c->lightMode = night ? 1 : 0;
  return true;
}

// --- The frame ---

namespace {

void QuietLog(const char*) {}
// The scene always shows the rear-view mirror; its HUD draws nothing.
int MirrorShown() { return 1; }
const tHudHooks kSceneHud = {nullptr, nullptr, nullptr, MirrorShown, nullptr, nullptr};
tHudHooks gRaceHud{};

constexpr int32_t kSceneStart = 1024;  // the lapped rules' start tick

// ---- The race screen: the results overlay or the pause menu over the frame ----

// The rules of a race with the simulation's results layout and a race-again button.
class SceneResultsRules : public RaceRules {
 public:
  int32_t Query(int32_t id, Cars_tCar*) override { return id == kRqSimResults || id == kRqRaceAgain ? 1 : 0; }
};

// The results of the scene's cars, the first the player's, with two rivals behind: finished in
// order, a second apart, the last one out of the race.
void FillSceneResults() {
  static tPlayerSlot slots[3];
  static const char* const kNames[3] = {"Sprocket", "Rival One", "Rival Two"};
  Results_tGroup& g = gResults[0];
  g = Results_tGroup{};
  for (int i = 0; i < 3; ++i) {
    slots[i] = tPlayerSlot{};
    std::memcpy(slots[i].name, kNames[i], std::strlen(kNames[i]));
    const Cars_tCar* car = i < gRaceCars.count ? gRaceCars.cars[i] : nullptr;
    Results_tRecord& r = g.records[g.count++];
    r = Results_tRecord{};
    r.carIndex = car ? car->carIndex : i;
    r.playerSlot = &slots[i];
    r.data.position = i + 1;
    r.data.finishState = i < 2 ? kFinishDone : kFinishLeft;
    r.data.lapMark = 6400 + 64 * i;
    r.data.bestLap = 2100 + 40 * i;
    r.data.topSpeed = 52.0f - 3.0f * static_cast<float>(i);
    r.data.averageSpeed = 38.0f - 2.0f * static_cast<float>(i);
  }
  GmeSetup_Set32(kRsOwnCar, static_cast<uint32_t>(g.records[0].carIndex));
  Results_Sort(0, kResultsByPosition, false);
}

// The in-race interface over the frame just drawn: "results" fills its overlay as the race's
// replay shows it, "pause" shows its pause menu on the named tab (its first otherwise).
bool DrawRaceScreen(const std::string& what, const char* tab) {
  static SceneResultsRules rules;
  gRaceRules = &rules;
  gLoadAbortKind = 0;
  SimGUI_Create();
  if (!gSimInterface || gLoadAbortKind) return false;
  gGameState = 3;
  if (what == "results") {
    FillSceneResults();
    Replay_SetViewedOnline(1);
    gReplayRace = 1;
    SimGUI_FillResults(0);
  } else {
    gGameState = 4;
    SimGUI_ShowPause();
    GUI* pause = gSimInterface->FindChild("<PAUSE>");
    GUI* chosen = pause && tab ? pause->FindChild(tab) : nullptr;
    if (chosen && chosen->IsA("GTabButton")) static_cast<GButton*>(chosen)->SetCheck(1);
    SimGUI_RefreshPauseTabs(false);
  }
  TexFont_InstallDriver();
  TexFont_Init();
  gSimSystem->BeginFrame();
  gSimSystem->ResetWidgetStates();
  for (const char* panel : {"<OVERLAY>", "<PAUSE>"})
    if (GUI* w = gSimInterface->FindChild(panel); w && w->IsVisible()) GUI::Render(w, gSimSystem, GRENDER_LAYOUT);
  gSimSystem->EndFrame();
  return true;
}

// The race's rules and HUD over the scene's car at a race tick: lapped rules, or drag rules with
// the car's tree laid out to go green at the same tick.
void SetUpHud(Cars_tCar* car, int32_t raceTick, bool drag) {
  GmeSetup_Set32(kRsRaceType, static_cast<uint32_t>(drag ? kRaceDrag : kRaceStreet));
  GmeSetup_Set32(kRsCarCount, 1);
  RaceRules_Install();  // the world asks the rules through the table the game main fills
  RaceRulesCreate();
  if (gRaceRules) gRaceRules->phase = kPhaseRacing;
  if (drag) {
    Race_tCarData& d = car->raceData;
    d.startTime = kSceneStart;
    d.treeTimes[0] = kSceneStart - 96;
    d.treeTimes[1] = kSceneStart - 64;
    d.treeTimes[2] = kSceneStart - 32;
    gDragStartArmed = 1;
  }
  gRaceTicks = raceTick;
  Texture_LoadEffectShapes();
  const int mode = Screen_FindMode(800, 32);
  if (mode >= 0) gScreenModeWords.current = mode;
  gRaceHud = Hud_Passes();
  gRaceHud.isMirrorShown = MirrorShown;
  Hud_SetHooks(&gRaceHud);
  Hud_InitRace();
  // The mirror where the HUD puts it, as the race's viewports do.
  if (mode >= 0) Screen_SetupViewports();
}

// The race's competitors round the scene's car: fixture places, laps, gaps and colours, one
// driven over the network.
struct tSceneRacer {
  const char* name;
  int slice;
  int32_t place, gap;
  uint32_t colour;
  bool network;
};
constexpr tSceneRacer kSceneRacers[4] = {
    {"Player", 0, 2, 0, 0xFF2060E0u, false},
    {"Rhea", 8, 1, -150, 0xFFE02020u, false},
    {"Oskar", 123, 3, 96, 0xFF20C040u, false},
    {"Nadia", 118, 4, 320, 0xFFE0C020u, true},
};
tPlayerSlot gSceneSlots[4];
Parts_tCar gSceneParts[4];
std::unique_ptr<Cars_tCar> gSceneOthers[3];

// The local car's instruments for the HUD's gauges and damage meter: 25 m/s in third at 4200 rpm
// (a red line of 6000), the engine warm, and the three damage parts from intact to nearly broken.
// The cluster is the fat fender's unless SCENE_GAUGE_STYLE gives another style (2 shoe box, 3
// muscle, 4 and 5 digital); the meter the icons unless SCENE_DAMAGE_METER gives another (1 bars,
// 3 percent).
Cars_tPerformance gScenePerformance{0, 7200, 0.0f};
void SetUpGauges(Cars_tCar* own) {
  const char* style = std::getenv("SCENE_GAUGE_STYLE");
  const char* meter = std::getenv("SCENE_DAMAGE_METER");
  gGameOptions.hud.style = static_cast<HUD_teHudStyle>(style ? std::atoi(style) : 1);
  gGameOptions.hud.damageMeter = static_cast<HUD_teDamageMeterStyle>(meter ? std::atoi(meter) : 2);
  own->performance = &gScenePerformance;
  own->speed = 25.0f;
  own->engine.rpm = 4200;
  own->engine.oilPressure = 0.6f;
  own->engine.tempGauge = 0.45f;
  own->gearShown = 4;
  own->status.engineDamage = 0.1f;
  own->status.chassisDamage = 0.5f;
  own->status.bodyDamage = 0.9f;
}

void AddRacers(Cars_tCar* own, int32_t raceTick) {
  GmeSetup_Set32(kRsCarCount, 4);
  GmeSetup_Set32(kRsOwnCar, 0);
  GmeSetup_Set32(kRsLaps, 3);
  GmeSetup_Set32(kRsDamage, 1);  // the cars take damage: the damage meter shows
  GmeSetup_Set32(kRsOnline, 1);
  gCarLists = {};
  for (int i = 0; i < 4; ++i) {
    const tSceneRacer& r = kSceneRacers[i];
    Cars_tCar* car = own;
    if (i > 0) {
      gSceneOthers[i - 1] = std::make_unique<Cars_tCar>();
      car = gSceneOthers[i - 1].get();
      std::memset(car, 0, sizeof(Cars_tCar));
      ringroad::Place(car, r.slice, 0.0f);
      gRaceCars.cars[i] = car;
    }
    std::snprintf(gSceneSlots[i].name, sizeof gSceneSlots[i].name, "%s", r.name);
    car->playerSlot = &gSceneSlots[i];
    gSceneParts[i].mBodyColour = r.colour;
    car->parts = &gSceneParts[i];
    car->carIndex = i;
    car->active = 1;
    car->carFlags = kCarRacer | kCarPerson | (i == 0 || r.network ? 0u : kCarComputer);
    if (r.network) {
      car->carFlags |= kCarNetworkDriven;
      car->netStateTick = raceTick - 45;
    }
    if (car->carFlags & kCarPerson && !(car->carFlags & kCarComputer))
      gCarLists.humans.cars[gCarLists.humans.count++] = car;
    gCarLists.racers.cars[gCarLists.racers.count++] = car;
    Race_tCarData& d = car->raceData;
    d.position = r.place;
    d.progress = 128 + r.slice;
    d.lapIndex = 1;
    d.lapTimes[0] = 64 * 75 + 40 * i;
    d.lapMark = kSceneStart + d.lapTimes[0];
    car->timeGap = r.gap;
  }
  gRaceCars.count = 4;
  gSimTicksDone = raceTick;  // the frame loop's count, which the local car's latency is measured against
  Camera_GetCurrent()->targetCar = own;
  SetUpGauges(own);
}

// The in-car view of the local car: the demo cockpit and its dice set as the car assembly sets
// them, the roof closed and the lamps on (the dials lit), the camera at the cockpit's eye point
// looking along the car.
bool SitInCockpit(const char* install, Cars_tCar* own) {
  const std::string archive = std::string(install) + "/Data/Cars/cockpit.viv";
  Mrc_tModel* model = LoadModel(archive.c_str(), "cockpit.fce", nullptr);
  Mrc_tModel* dice = LoadModel(archive.c_str(), "dice.fce", nullptr);
  if (!model || !dice) return false;
  Cockpit_Install();
  Cockpit_Reset();
  Cockpit_SetModel(model);
  Cockpit_SetDiceModel(dice);
  own->roofClosed = 1;
  own->lightMode = 1;
  own->steering = 0.02f;
  Camera_tCamera* camera = Camera_GetCurrent();
  camera->targetCar = own;
  camera->flags |= kCamInCar;
  tVector3 eye{};
  Cockpit_ResetDice(&eye);
  tVector3 at;
  VEC3_mulmatrix(&eye, &own->body.orientation, &at);
  VEC3_add(&at, &own->body.position, &camera->position);
  camera->orientation = own->body.orientation;
  return true;
}

// The race screen over the frame: the interface built, the HUD updated, the widgets drawn over
// the race's own picture (the interface's paint draws the frame) and the picture saved.
bool DrawHudScreen(const char* out) {
  Draw_CreateLock();
  TexFont_InstallDriver();
  TexFont_Init();
  SimGUI_Create();
  bool saved = false;
  if (gSimInterface && Hud_Get()) {
    gSimFrameDone[0] = 1;
    // The HUD shows what the camera follows: the local player's car.
    if (!Camera_GetTargetCar()) Camera_GetCurrent()->targetCar = gRaceCars.cars[0];
    Hud_Get()->OnTick(16);
    gSimSystem->BeginFrame();
    gSimSystem->GSystem::DrawWidgetTree(gSimInterface);
    gSimSystem->EndFrame();
    saved = Screen_SaveScreenshot(out, nullptr) != 0;
  } else {
    std::fprintf(stderr, "scene: the race screen could not be built\n");
  }
  SimGUI_Destroy();
  TexFont_Shutdown();
  Draw_DestroyLock();
  return saved;
}

// A ring road and a car on it, the camera behind the car: a driving view, so the mirror shows.
bool SetUpRace(std::unique_ptr<Cars_tCar>& car) {
  if (!ringroad::Load(128)) return false;
  car = ringroad::AddCar(1000);
  car->bodyFrame = car->body.orientation;
  // Past every car's start, and a whole number of every effect's cycles ahead of the ticks done
  // (powers of two to 4096, and 3, 5, 7, 11, 13 and their products to 9 and 25): the effects run on
  // the race clock and keep the phases the pictures were made with.
  constexpr int32_t kClockAhead = 4096 * 9 * 25 * 7 * 11 * 13;
  gRaceTicks = gSimTicksDone + kClockAhead;
  Camera_Init();
  return true;
}

// The environment and sky of the installation's first track in the variant asked for.
bool LoadSky(const char* install, int night, int wet) {
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", install);
  if (Paths_Init() != 0 || Track_BuildList() < 1) return false;
  GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(Track_IdAt(0)));
  GmeSetup_Set32(kRsNight, static_cast<uint32_t>(night != 0));
  GmeSetup_Set32(kRsRain, static_cast<uint32_t>(wet != 0));
  Hrz_LoadTrackEnvironment();
  Weather_LoadShapes();
  return true;
}

// Turns the camera round its place to look at the sun, a little above the horizon.
void FaceTheSun(Camera_tCamera* camera) {
  tVector3 f{MATH_cos(gTrackEnv.angleTheta), 0.0f, MATH_sin(gTrackEnv.angleTheta)};
  VEC3_normalize(&f, &f);
  const tVector3 up{0.0f, 1.0f, 0.0f};
  tVector3 right;
  VEC3_cross(&up, &f, &right);
  VEC3_normalize(&right, &right);
  camera->orientation = {{{right.x, right.y, right.z}, {up.x, up.y, up.z}, {f.x, f.y, f.z}}};
  const tVector3& a = gTrackEnv.sunPointA;
  const tVector3& b = gTrackEnv.sunPointB;
  const tVector3 sun{camera->position.x + (a.x + b.x) * 0.5f, camera->position.y + (a.y + b.y) * 0.5f,
                     camera->position.z + (a.z + b.z) * 0.5f};
  Camera_LookAt(camera, &sun);
}

// The installation's track, loaded by the track world, and the camera at a third of the way
// round it per point: 3 units up, 6 behind the slice, looking along the road.
bool LoadWorld(int point) {
  BWorld_LoadTrack();
  const int32_t slices = Track_SliceCount();
  if (slices <= 0) return false;
  const int32_t at = point * slices / 3 + 4;
  const tTrackSlice* slice = Track_GetSlice(at % slices);
  Camera_tCamera* camera = Camera_GetCurrent();
  camera->position = slice->position;
  VEC3_add(&camera->position, &slice->up, &camera->position);
  camera->position.y += 2.0f;
  tVector3 back;
  VEC3_setlength(&slice->forward, -6.0f, &back);
  VEC3_add(&camera->position, &back, &camera->position);
  camera->orientation = {{{slice->right.x, slice->right.y, slice->right.z},
                          {slice->up.x, slice->up.y, slice->up.z},
                          {slice->forward.x, slice->forward.y, slice->forward.z}}};
  camera->zoom = 1.0f;
  camera->targetCar = nullptr;
  camera->roadPos.slice = at % slices;
  camera->roadPos.section = (at % slices) / kFrdSlicesPerSection;
  if (point == 0 && GmeSetup_Get32(kRsNight) == 0 && gTrackEnv.hasSun) FaceTheSun(camera);
  return true;
}

// The marks and bands a race leaves on the road ahead of the camera: the start band 3 slices
// ahead and the finish 12 ahead, and a stand-in car's two wheels laying skid marks through the
// wheels' trail code from the camera's slice on, swerving across the road: mud marks, wet ones on
// a wet road.
void LayRaceMarks() {
  const Camera_tCamera* camera = Camera_GetCurrent();
  const int32_t slices = Track_SliceCount();
  const int32_t at = camera->roadPos.slice;
  GmeSetup_Set32(kRsStartSlice, static_cast<uint32_t>((at + 3) % slices));
  GmeSetup_Set32(kRsFinishSlice, static_cast<uint32_t>((at + 12) % slices));
  GmeSetup_Set32(kRsLimitSlices, 0xFFFFFFFFu);
  GmeSetup_Set32(kRsLimitSlices + 4, 0xFFFFFFFFu);
  RaceMarkers_Create();
  SkidMark_Init();
  TrgSfx_Reset();
  const int wet = GmeSetup_Get32(kRsRain) != 0;
  for (int step = 0; step <= 40; ++step) {
    const float along = 2.0f + static_cast<float>(step) * 0.5f;  // slices ahead
    const int32_t slice = (at + static_cast<int32_t>(along)) % slices;
    const tTrackSlice* s = Track_GetSlice(slice);
    const tTrackSlice* n = Track_GetSlice((slice + 1) % slices);
    if (!s || !n) break;
    const float f = along - static_cast<float>(static_cast<int32_t>(along));
    const float sway = 1.5f * MATH_sin(static_cast<float>(step) / 40.0f);
    for (int wheel = 0; wheel < 2; ++wheel) {
      const float side = sway + (wheel == 0 ? -0.8f : 0.8f);
      tVector3 p{s->position.x + (n->position.x - s->position.x) * f + s->right.x * side,
                 s->position.y + (n->position.y - s->position.y) * f,
                 s->position.z + (n->position.z - s->position.z) * f + s->right.z * side};
      tRoadPos road{};
      BWorldSm_SnapToRoad(&road, &p, slice);
      TrgSfx_Update(0, wheel, &p, &s->up, step == 40, 1.0f, 0.12f, wet ? 3 : 4, slice / kFrdSlicesPerSection);
    }
    // A tick of the race: the trails take one update a race tick.
    ++gSimTicksDone;
    ++gRaceTicks;
  }
}

// At night the lit car's lamps throw their beams forward and, on a wet road, their pools; the
// car drawing will draw them so once cars are drawn.
void (*gWorldDrawView)(const tRenderView*) = nullptr;
bool gWorldLamps = false;
// The helicopter's services as the game fills them, but its start: on the road four slices ahead
// of the camera, where the picture sees it.
void CopterStart(int32_t* slice, tVector3* offset) {
  *slice = Camera_GetCurrent()->roadPos.slice + 4;
  *offset = {0.0f, 0.0f, 0.0f};
}
void CopterLighting(uint32_t colour, const tVector3* light) {
  Mrc_SetLightColour(colour & 0xFFFFFFu);
  Mrc_SetLightVector(light);
}

bool FlyCopter(const std::string& install, int32_t ticks) {
  static const tCopterHooks kHooks = {Newton_ResetObject,   Newton_PlaceOnSlice, Newton_ClampSpin,
                                      Newton_LowestClearance, CopterStart,       CopterLighting,
                                      LightFx_DrawGlow,     LightFx_DrawLightCone};
  Copter_SetHooks(&kHooks);
  const std::string archive = install + "/Data/Cars/copter.viv";
  gCopter = tCopter{};
  gCopter.model = LoadModel(archive.c_str(), "copter.fce", nullptr);
  if (!gCopter.model) return false;
  for (int i = 0; i < 3; ++i) gCopter.body.orientation.m[i][i] = 1.0f;
  gCopterList = Copter_tList{};
  gCopterList.bodies[0] = &gCopter.body;
  gCopterList.count = 1;
  Copter_Place();
  // Lifted off the road, engine running, holding its height and heading, its searchlight on and
  // looking ahead and down.
  Newton_tObject& b = gCopter.body;
  constexpr float kHover = 9.0f;
  b.position.y += kHover;
  b.lowestClearance = kHover;
  gCopter.flying = 1;
  gCopter.altitudeMode = 0;
  gCopter.targetSpeed = 0.0f;
  gCopter.targetHeading = Copter_Heading(&b.orientation);
  if (gCopter.targetHeading < 0.0f) gCopter.targetHeading += 1.0f;
  gCopter.lightColour = 0xFF7F7F7Fu;
  gCopter.searchlightFlags = 1;
  tMatrix3 down;
  MATRIX_rotx(&down, 0.09f);
  MATRIX_mult(&down, &b.orientation, &gCopter.searchlightOrientation);
  // The flight passes; outside a race the step leaves the gravity and the move to the race's
  // body step, taken here as it takes them.
  for (int32_t i = 0; i < ticks; ++i) {
    Copter_Step(&gCopter);
    if (!Sim_IsInRace()) b.velocity.y -= 9.81f / 32.0f;
    b.position = {b.position.x + b.velocity.x / 32.0f, b.position.y + b.velocity.y / 32.0f,
                  b.position.z + b.velocity.z / 32.0f};
  }
  gCopterShown = true;
  return true;
}

void DrawWorldAndLamps(const tRenderView* view) {
  gWorldDrawView(view);
  const Camera_tCamera* camera = Camera_GetCurrent();
  if (!gWorldLamps || view->kind != 0) return;
  const tMatrix3& o = camera->orientation;
  for (float side : {-0.7f, 0.7f}) {
    tVector3 lamp{camera->position.x + o.m[0][0] * side + o.m[2][0] * 4.0f,
                  camera->position.y - 2.0f + o.m[0][1] * side + o.m[2][1] * 4.0f,
                  camera->position.z + o.m[0][2] * side + o.m[2][2] * 4.0f};
    LightFx_DrawLightCone(view, lamp.x, lamp.y, lamp.z, &o, 0xFFFFF0D0u, 6.0f, 0.1f, 0.75f, 0.0f, -0.4f);
    tRoadPos road{};
    BWorldSm_InitRoadPos(camera->roadPos.slice, &road);
    if (BWorldSm_FindRoadPolygon(&lamp, &road))
      if (tRenderNode* pool =
              LightFx_DrawHeadlightPools(view, lamp.x, lamp.y, lamp.z, 0xFFFFF0D0u, &road, 2.0f, &o, 0)) {
        pool->next = nullptr;
        Sort_InsertFar(pool);
      }
  }
}

// Headlights of a car standing on the slice ahead of the camera, thrown along the road.
tLightProjector gHeadlights{};
void AddLitCar(std::unique_ptr<Cars_tCar>& car) {
  const Camera_tCamera* camera = Camera_GetCurrent();
  car = std::make_unique<Cars_tCar>();
  car->present = 1;
  car->headlightView.lightSet = 1;
  car->headlightView.beam = &gHeadlights;
  car->roadSlice = camera->roadPos.slice;
  car->body.position = camera->position;
  const tMatrix3& o = camera->orientation;
  // World to light: the camera's rows, the lamp 1 unit above the road under the camera.
  gHeadlights.matrix = o;
  tVector3 lamp = camera->position;
  lamp.y -= 2.0f;
  auto along = [&](int row) { return -(o.m[row][0] * lamp.x + o.m[row][1] * lamp.y + o.m[row][2] * lamp.z); };
  gHeadlights.origin = {along(0), along(1), along(2)};
  gHeadlights.nearClip = 0.5f;
  gHeadlights.fadeStart = 10.0f;
  gHeadlights.range = 40.0f;
  gHeadlights.colour = 0xFF8C8060u;
  gRaceCars.cars[0] = car.get();
  gRaceCars.count = 1;
}

// The track's figures as a race places them, stepped on the race's clock from the start: the
// same random numbers every run.
void RunFigures(int ticks) {
  MATH_srand(1);
  host::CrtSrand(1);
  SceneAnim_RaceLoad();
  SceneAnim_RaceStart();
  for (gRaceTicks = 0; gRaceTicks < ticks; ++gRaceTicks) SceneAnim_UpdateAll();
}

// The running car as a plain body of a car's size at the slice, at `beside` on the road, going at
// `velocity`; the camera is put 10 m behind the slice, looking along the road.
bool PlaceRunningCar(std::unique_ptr<Cars_tCar>& car, int32_t slice, const tVector3& beside, float speed,
                     bool across) {
  const tTrackSlice* at = Track_GetSlice(slice);
  if (!at) return false;
  car = std::make_unique<Cars_tCar>();
  car->present = 1;
  car->active = 1;
  Newton_tObject& b = car->body;
  const tVector3 half = {0.9f, 0.65f, 2.2f};  // the car loading's size for a car without a model
  Newton_InitObjectShape(&b, 0, 1200.0f, half.x, half.y, half.z, kShapeBox, 0);
  b.collisionFlags = kCollideTrackObjects | kCollideWalls;
  if (!Newton_PlaceOnSlice(&b, slice, &beside, kPlaceWorldPoint)) return false;
  VEC3_setlength(across ? &at->right : &at->forward, speed, &b.velocity);
  car->bodyFrame = b.orientation;
  car->roadSlice = slice;
  gRaceCars.cars[0] = car.get();
  gRaceCars.count = 1;

  Camera_tCamera* c = Camera_GetCurrent();
  tVector3 back;
  VEC3_setlength(&at->forward, -10.0f, &back);
  VEC3_add(&at->position, &back, &c->position);
  c->position.y += 3.0f;
  c->orientation = {{{at->right.x, at->right.y, at->right.z},
                     {at->up.x, at->up.y, at->up.z},
                     {at->forward.x, at->forward.y, at->forward.z}}};
  c->roadPos.slice = slice;
  c->roadPos.section = slice / kFrdSlicesPerSection;
  return true;
}

// The running car 8 m behind the first hydrant of the knock-over objects within six sections ahead of
// the camera, in line with it and the glass light after it, going 12 m/s along the road. False
// when none lies ahead.
bool AddCarBehindHydrant(std::unique_ptr<Cars_tCar>& car) {
  const int32_t sections = Track_SectionCount();
  const int32_t from = Camera_GetCurrent()->roadPos.section;
  for (int32_t i = 0; i < gBoomCount && sections > 0; ++i) {
    const tBoomObject& o = gBoomObjects[i];
    const int32_t ahead = ((o.body.roadPos.section - from) % sections + sections) % sections;
    if (o.soundId != 8 || ahead >= 6) continue;
    const int32_t slices = Track_SliceCount();
    const int32_t slice = (o.body.roadPos.slice + slices - 2) % slices;
    const tTrackSlice* at = Track_GetSlice(slice);
    if (!at) return false;
    // The hydrant's offset across the road, at the car's slice.
    tVector3 d;
    VEC3_sub(&o.body.position, &at->position, &d);
    tVector3 beside;
    VEC3_setlength(&at->right, VEC3_dot(&d, &at->right), &beside);
    VEC3_add(&at->position, &beside, &beside);
    return PlaceRunningCar(car, slice, beside, 12.0f, false);
  }
  return false;
}

// The running car as a plain body of a car's size, on the road beside the first track object of kind 2
// (knocked loose) within six sections ahead of the camera, 3 m left of it, going 20 m/s to the
// right; the camera is put 10 m behind it. False when no such object lies ahead.
bool AddRunningCar(std::unique_ptr<Cars_tCar>& car) {
  if (AddCarBehindHydrant(car)) return true;
  const Camera_tCamera* camera = Camera_GetCurrent();
  const int32_t sections = Track_SectionCount();
  tVector3 object{};
  bool found = false;
  for (int32_t k = 0; k < 6 && !found && sections > 0; ++k) {
    const int32_t section = (camera->roadPos.section + k) % sections;
    const tFrdSection* s = Track_GetSection(section);
    for (int32_t i = 0; s && i < s->record->trackObjectCount && !found; ++i) {
      float radius, height;
      if ((s->trackObjects[i].kind & 3) == 2 && BWorldSm_GetTrackObject(section, i, &object, &radius, &height) == 0)
        found = true;
    }
  }
  if (!found) return false;
  const int32_t slice = BWorldSm_NearestSlice(&object);
  const tTrackSlice* at = Track_GetSlice(slice);
  if (!at) return false;
  tVector3 beside;
  VEC3_setlength(&at->right, -3.0f, &beside);
  VEC3_add(&object, &beside, &beside);
  return PlaceRunningCar(car, slice, beside, 20.0f, true);
}

// The track world's 32 Hz tasks in the race's order, for the one body and the knock-over objects:
// the key-animated objects (twice, as they move at 64 Hz), the steps, the collisions with the
// road keeping, the integrations, the knock-over objects' behaviours and waking, and the renderer's
// race task with the track effects first. A frame is drawn every fourth pass, as the race draws
// them, so that the sections in view are marked and the particles move.
void RunWorld(Newton_tObject* body, int passes) {
  PSimSuspension_Install();
  Texture_LoadEffectShapes();
  Spray_ReadSettings();
  Collide_Reset();
  Boom_InitAll();
  MATH_srand(5);
  host::CrtSrand(5);
  Camera_GetCurrent()->flags |= kCamParticles;
  Render_Frame();
  // The effects' particles run on the race clock, which the race loop counts beside the ticks
  // done: from here on it follows them, the figures' clock with it, as in a race.
  gRaceTicks = gSimTicksDone;
  for (int pass = 0; pass < passes; ++pass) {
    for (int half = 0; half < 2; ++half) {
      Collide_ClearPairList();
      BWorldSm_AnimateObjects();
    }
    BWorldSm_TrackAnimObjects();
    Newton_StepObject(body);
    Boom_StepObjects();
    Boom_TurnObjects();
    Collide_ObjectTask(body);
    Boom_CollideObjects();
    Boom_Behave();
    Boom_WakeObjects();
    Newton_IntegrateObject(body);
    gSimTicksDone += 2;
    gRaceTicks += 2;
    Render_TickEffects();
    if (pass % 4 == 3 && pass + 1 < passes) Render_Frame();
  }
}

// The stand-in car of the spray frames: 8 m ahead of the camera and 1.2 m below it, facing away
// and rolling away at 6 m/s, its wheels and pipes where a car's would be.
void PlaceSprayCar(Cars_tCar* car) {
  tVector3 eye;
  tMatrix3 o;
  float zoom = 1.0f;
  Camera_GetView(0, &eye, &o, &zoom);
  auto at = [&](float x, float y, float z) {
    return tVector3{eye.x + x * o.m[0][0] + y * o.m[1][0] + z * o.m[2][0],
                    eye.y + x * o.m[0][1] + y * o.m[1][1] + z * o.m[2][1],
                    eye.z + x * o.m[0][2] + y * o.m[1][2] + z * o.m[2][2]};
  };
  *car = Cars_tCar{};
  car->present = 1;
  car->body.orientation = o;
  car->body.position = at(0.0f, -1.2f, 8.0f);
  car->body.velocity = at(0.0f, 0.0f, 6.0f);
  VEC3_sub(&car->body.velocity, &eye, &car->body.velocity);
  car->speed = 6.0f;
  const float wheels[4][2] = {{-0.8f, 1.3f}, {0.8f, 1.3f}, {0.8f, -1.3f}, {-0.8f, -1.3f}};
  for (int w = 0; w < 4; ++w) car->wheel[w].contactPoint = at(wheels[w][0], -1.6f, 8.0f + wheels[w][1]);
  car->exhaustCount = 2;
  car->exhaustOffset[0] = {-0.4f, -0.1f, -2.1f};
  car->exhaustOffset[1] = {0.4f, -0.1f, -2.1f};
  car->engineOffset = {0.0f, 0.3f, 1.4f};
}

// A reflection map drawn flat over the window's top left corner, a pixel for each of its
// pixels, its colours alone, and written from there as a BMP picture.
bool SaveMap(void* map, const char* path) {
  if (!map || !PELTRO_drawquad || !PELTRO_setstate || !PELTRO_settexture) return false;
  // The picture taken leaves no page selected: the hidden one again, as the frame drew into.
  Display_SelectWindow(2);
  Display_ClearWindow();
  for (const auto& [state, value] : {std::pair{kStateDepthMode, 0}, {kStateTextureClamp, 1}, {kStateModulate, 0},
                                     {kStateFog, 0}, {kStateBlend, 0}, {kStateAlphaTest, 0}})
    PELTRO_setstate(state, value);
  PELTRO_settexture(map);
  const auto size = static_cast<float>(gCarEnvMap.size);
  const tDriverVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                              {size, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 0},
                              {size, size, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 1},
                              {0, size, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 1}};
  PELTRO_drawquad(&v[0], &v[1], &v[2], &v[3]);
  PELTRO_settexture(nullptr);
  Display_FlushWindow();
  const int rect[4] = {0, 0, gCarEnvMap.size, gCarEnvMap.size};
  return Screen_SaveScreenshot(path, rect) != 0;
}

// Both maps the frame rendered; false without them (a driver without a device, or a failed paste).
bool SaveEnvMaps(const char* first, const char* second) {
  if (!gCarEnvMap.ready) {
    std::fprintf(stderr, "scene: the driver made no reflection maps\n");
    return false;
  }
  return SaveMap(gCarEnvMap.firstMap, first) && SaveMap(gCarEnvMap.secondMap, second);
}

// SPRAYTICKS effects updates of the stand-in car's spray, a frame every fourth, so that the water
// thrown at the camera reaches the lens and the streaks have a past.
// The frame-rate clock of the spray frames: a frame every 16 platform ticks (an eighth of a
// second), whatever the machine's speed, so that the streaks' tails come out alike every run.
uint32_t gSprayClock = 0;
uint32_t SprayClock() { return gSprayClock += 16; }

void RunSpray(Cars_tCar* car, int ticks) {
  MATH_srand(7);
  Camera_GetCurrent()->flags |= kCamParticles;
  const tVector3 eye = Camera_GetCurrent()->position;
  const tMatrix3& o = Camera_GetCurrent()->orientation;
  // The particles run on the race clock, which the race loop counts beside the ticks done. It
  // stays past every car's start; its half ticks keep the ticks done's phase to every emission
  // rate (a multiple of 32 x lcm(1..16) apart), and the particles' last step moves with it.
  constexpr int32_t kClockAhead = 46126080;
  gRaceTicks = gSimTicksDone + kClockAhead;
  gParticleLastStep += kClockAhead / 2;
  for (int tick = 0; tick < ticks; ++tick) {
    gSimTicksDone += 2;
    gRaceTicks += 2;
    for (int w = 0; w < 4; ++w) Spray_EmitFromWheel(car, w, w < 2 ? kSprayGravel : kSprayDust, 1.0f);
    Spray_EmitPipeSmoke(car, kSprayPipeSmokeWhite, 1.0f);
    if (tick % 4 == 0) Spray_EmitEngineSmoke(car, kSprayEngineSmokeSteam, 0.8f);
    if (tick % 6 == 0) {
      tVector3 scrape = car->wheel[1].contactPoint;
      scrape.y += 0.3f;
      Spray_EmitFromEffect(car, &scrape, 12.0f);
    }
    if (tick % 3 == 0) {
      // Spray from the car ahead, thrown back at the lens.
      const float across = (static_cast<float>(tick % 7) - 3.0f) * 0.12f;
      const tVector3 drop = {eye.x + 1.7f * o.m[2][0] + across * o.m[0][0], eye.y + 1.7f * o.m[2][1] + across * o.m[0][1],
                             eye.z + 1.7f * o.m[2][2] + across * o.m[0][2]};
      const tVector3 back = {-o.m[2][0], -o.m[2][1], -o.m[2][2]};
      Spray_EmitAtPoint(kSprayWater, &drop, &back, 1.0f);
    }
    Particle_Update();
    if (tick % 4 == 3 && tick + 1 < ticks) Render_Frame();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool world = (argc == 10 || argc == 11 || argc == 12) && std::string(argv[8]) == "world";
  const bool run = world && argc == 12 && std::string(argv[10]) == "run";
  const bool copter = world && argc == 11 && std::string(argv[10]) == "copter";
  const bool hud = (argc == 10 || argc == 11 || argc == 12) && std::string(argv[8]) == "hud";
  const bool drag = hud && argc == 11 && std::string(argv[10]) == "drag";
  const bool hudScreen = hud && argc >= 11 && std::string(argv[10]) == "race";
  const bool cockpit = hudScreen && argc == 12 && std::string(argv[11]) == "cockpit";
  const bool spray = argc == 10 && std::string(argv[8]) == "spray";
  const bool kit = argc == 10 && std::string(argv[8]) == "kit";
  const bool worldMaps = world && argc == 12 && std::string(argv[10]) == "envmap";
  const bool envmap = (argc == 10 && std::string(argv[8]) == "envmap") || worldMaps;
  const bool raceScreen = (argc == 10 || argc == 11) && std::string(argv[8]) == "race" &&
                          (std::string(argv[9]) == "results" || std::string(argv[9]) == "pause");
  if ((argc != 4 && argc != 7 && argc != 8 && !world && !spray && !kit && !envmap && !raceScreen &&
       !(hud && (argc == 10 || drag || hudScreen))) ||
      (argc == 12 && !run && !cockpit && !worldMaps) || (world && argc == 11 && !copter)) {
    std::fprintf(stderr, "usage: scene DRIVERS SHAPES OUT.bmp [INSTALL NIGHT WET [TICKS [world POINT [run RACETICKS | copter | "
                         "envmap SECOND.bmp] | "
                         "hud RACETICK [drag|race] | spray SPRAYTICKS | kit LEVEL | envmap SECOND.bmp | race results | "
                         "race pause [TAB]]]]\n");
    return 2;
  }
  MEM_initdefault();
  FILESYS_init(0, 0);
  PELTRO_setlog(QuietLog);
  PELTRO_setdriverfolder(argv[1]);
  // The driver the environment names, as the game takes it; the software driver otherwise.
  const char* named = std::getenv("PELTRO_DRIVERNAME");
  const std::string driver = named && *named ? named : "softz.so";
  GFX_globals().flags = 0;
  if (PELTRO_loaddriver(driver.c_str()) != 1 || REAL_initgraphics(800, 600, 32, 2, 16) != 1) {
    std::fprintf(stderr, "scene: the driver %s could not start\n", driver.c_str());
    return 1;
  }
  CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
  DrawAcc_ExecuteList(&first.head);
  DTEX_enable();
  Render_Init();
  Spray_InstallWorldFx();  // before the track's effects take their textures
  if (!world) gRenderWorld.drawView = SceneWorld;
  Hud_SetHooks(&kSceneHud);
  gDrawSceneDepthMode = 1;

  gScreenRect = {0, 0, 800, 600};
  for (Screen_tViewport* v : {&gScreenMainView, &gScreen3DView}) {
    Screen_InitProjRect(v, 0, 0, 800, 600);
    Screen_InitViewRect(v, 0, 0, 800, 600);
  }
  Screen_InitProjRect(&gScreenMirrorView, 250, 16, 300, 90);
  Screen_InitViewRect(&gScreenMirrorView, 250, 16, 300, 90);

  uint8_t* shapes = SHAPE_loadfilequiet(argv[2], 0);
  if (shapes) Texture_CreateFromShape(shapes, "xmas", 64, &gRoad, 0, nullptr);
  MEM_free(shapes);

  ReadyViv_Init();
  Mrc_AllocBuffer();
  const std::string cars = argc > 4 ? std::string(argv[4]) + "/Data/Cars/boxcar.viv" : std::string();
  if (argc > 4 && !world && !kit) {
    gLodCar = LoadCar(cars.c_str(), true);
    // Its paint, as a race car's body colour sets it: the highlights take their tint from it.
    Mrc_SetModelColour(gLodCar, 0xFFE0B000u);
    gSoftCar = LoadCar(cars.c_str(), false);
    if (gSoftCar) DentCopy(gSoftCar);
  }
  std::unique_ptr<Cars_tCar> car;
  int status = 1;
  static constexpr float kKitDistance[4] = {8.0f, 35.0f, 75.0f, 150.0f};
  if (argc > 4 && !world && !kit && (!gLodCar || !gLodCar->lod || !gSoftCar)) {
    std::fprintf(stderr, "scene: the box car could not be loaded from %s\n", cars.c_str());
  } else if (!world && !SetUpRace(car)) {
    std::fprintf(stderr, "scene: the ring road could not be made\n");
  } else if (argc > 4 && !LoadSky(argv[4], std::atoi(argv[5]), std::atoi(argv[6]))) {
    std::fprintf(stderr, "scene: %s has no track\n", argv[4]);
  } else if (world && !LoadWorld(std::atoi(argv[9]))) {
    std::fprintf(stderr, "scene: the track of %s could not be loaded\n", argv[4]);
  } else {
    if (world && std::atoi(argv[5]) != 0) {
      gGameOptions.graphics.projtex = 1;
      AddLitCar(car);
    }
    if (hudScreen) Hud_ResetOptions();  // the player's HUD options as a new options file has them
    if (hud) SetUpHud(car.get(), std::atoi(argv[9]), drag);
    if (hudScreen) AddRacers(car.get(), std::atoi(argv[9]));
    if (cockpit && !SitInCockpit(argv[4], car.get())) {
      std::fprintf(stderr, "scene: the cockpit could not be loaded from %s\n", argv[4]);
      return 1;
    }

    std::unique_ptr<Cars_tCar> sprayCar;
    if (spray) {
      gRenderTickSource = SprayClock;
      Texture_LoadEffectShapes();
      Spray_ReadSettings();
    }
    MATH_srand(3);
    // The race's start makes the maps; the frame renders them at chrome 4 and above.
    if (envmap) gGameOptions.graphics.carChrome = 5;
    Render_StartRace();
    if (kit && !AddKitCar(argv[4], car.get(), kKitDistance[std::clamp(std::atoi(argv[9]), 0, 3)], std::atoi(argv[5]) != 0))
      return 1;
    if (spray) {
      sprayCar = std::make_unique<Cars_tCar>();
      PlaceSprayCar(sprayCar.get());
      RunSpray(sprayCar.get(), std::atoi(argv[9]));
    }
    if (world) {
      Texture_LoadEffectShapes();
      LayRaceMarks();
      RaceMarkers_Start();
      gWorldDrawView = gRenderWorld.drawView;
      gRenderWorld.drawView = DrawWorldAndLamps;
      gWorldLamps = std::atoi(argv[5]) != 0;
      gGameOptions.graphics.lensflare = 1;
    }
    if (copter && !FlyCopter(argv[4], argc > 7 ? std::atoi(argv[7]) : 0)) {
      std::fprintf(stderr, "scene: the helicopter could not be loaded from %s\n", argv[4]);
      return 1;
    }
    if (run) {
      RunFigures(std::atoi(argv[11]));
      // The running car is the kit's, drawn as the race draws its cars.
      if (AddRunningCar(car) && AssembleKitCar(argv[4], car.get())) RunWorld(&car->body, std::atoi(argv[11]));
    }
    for (int tick = argc > 7 ? std::atoi(argv[7]) : 0; tick > 0; --tick) {
      Render_TickSky();
      // The sky's effects run on the race clock, which a race tick moves with the ticks done.
      ++gSimTicksDone;
      ++gRaceTicks;
      // Drops are streaks from where the last frame saw them: a wet sky draws a frame two ticks
      // before its picture.
      if (tick == 3 && gWeather.kind != 0) Render_Frame();
    }
    Draw_SetClearColourFromSky(gHrzSkyColour);
    Display_SelectWindow(2);
    Display_ClearWindow();
    if (world) {
      // The sun's glare needs the screen's colour where the sun was drawn: a frame to read it.
      Render_Frame();
      const int32_t ticks = gRaceTicks;
      gRaceTicks = 7;
      Draw_ScheduleColourProbe();
      Draw_ReadColourProbe();
      gRaceTicks = ticks;
      Display_ClearWindow();
    }
    if (hudScreen) {
      status = DrawHudScreen(argv[3]) ? 0 : 1;
    } else {
      Render_Frame();
      if (envmap) {
        status = SaveEnvMaps(argv[3], argv[worldMaps ? 11 : 9]) ? 0 : 1;
      } else if (raceScreen && !DrawRaceScreen(argv[9], argc == 11 ? argv[10] : nullptr)) {
        std::fprintf(stderr, "scene: the race screen could not be made from %s\n", argv[4]);
        return 1;
      }
      if (!envmap) status = Screen_SaveScreenshot(argv[3], nullptr) ? 0 : 1;
    }
    if (status) std::fprintf(stderr, "scene: %s could not be written\n", argv[3]);
    if (raceScreen) {
      SimGUI_Destroy();
      TexFont_Shutdown();
    }
    Render_EndRace();
    if (gCopterShown) Copter_Free();
    RaceMarkers_Destroy();
    SceneAnim_RaceUnload();
  }
  SkyHorizon_Free();
  ringroad::Remove();
  BWorld_FreeTrack();
  BWorld_FreeTextures();
  gKit.reset();
  Mrc_FreeModel(gLodCar);
  Mrc_FreeModel(gSoftCar);
  Mrc_FreeBuffer();
  DTEX_clear();
  Render_Shutdown();
  REAL_shutdowngraphics();
  PELTRO_loaddriver(nullptr);
  return status;
}
