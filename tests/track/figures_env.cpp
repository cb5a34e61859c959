/*
 * Puts the figure module on fixed inputs for one test and takes them away again. SetUp lays the
 * road, resets the race state and gives the module its car table, draw functions and flush hook;
 * Define, Place and AddCar then build a scene, and Pass steps one figure. What the module flushes
 * collects in gFlushed for the tests to count. TearDown clears the figures and unhooks the module
 * before the road goes.
 */
#include "track/figures_env.h"

#include "platform/transform.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "track/bworld.h"
#include "track/cars.h"
#include "track/interim.h"

namespace figuretest {

std::vector<Flushed> gFlushed;

uint32_t gPlatformDraw = 0;
std::vector<int> gGeneralDraws;

namespace {

uint32_t FixedPlatform() { return gPlatformDraw; }
size_t gGeneralAt = 0;
// The index wraps: {3, 8} gives 3, 8, 3. A new list does not rewind it; SetUp does.
int FixedGeneral() { return gGeneralDraws.empty() ? 0 : gGeneralDraws[gGeneralAt++ % gGeneralDraws.size()]; }

void Record(const tRenderView*, tRenderList* list) {
  Flushed f;
  // Only pointers are kept, so a record is readable just as long as the nodes' own memory stands.
  for (const tRenderNode* n = list->head; n; n = n->next) f.nodes.push_back(n);
  gFlushed.push_back(f);
  *list = {};
}

}  // namespace

int Flushed::StateCount(int32_t id, intptr_t value) const {
  int n = 0;
  for (const tRenderNode* node : nodes)
    if (node->type == kNodeState && reinterpret_cast<const tStateNode*>(node)->id == id &&
        reinterpret_cast<const tStateNode*>(node)->value == value)
      ++n;
  return n;
}

int Flushed::Triangles() const {
  int n = 0;
  for (const tRenderNode* node : nodes) n += node->type == kNodeTri ? 1 : 0;
  return n;
}

void Figures::SetUp() {
  Installation::SetUp();
  tFlatTrack strip;
  strip.ring = false;
  strip.slices = 64;
  ASSERT_TRUE(Track_MakeFlat(strip));
  gRaceTicks = 0;
  gRaceCars = {};
  GmeSetup_Set32(kRsOwnCar, 0);
  SceneAnim_SetDrivenCars(driven_, &drivenCount_);
  gPlatformDraw = 0;
  gGeneralDraws.clear();
  gGeneralAt = 0;
  SceneAnim_SetRandom(FixedPlatform, FixedGeneral);
  SceneAnim_SetFlushHook(Record);
  gFlushed.clear();
  TRANSFORM_setprojection(0, 0, 800, 600, 0.5f, 1000.0f, 0.125f, 0.1f);
}

void Figures::TearDown() {
  SceneAnim_RaceUnload();
  SceneAnim_ClearAll();
  // driven_ dies with the fixture, so the module must not keep its address.
  SceneAnim_SetDrivenCars(nullptr, nullptr);
  SceneAnim_SetRandom(nullptr, nullptr);
  SceneAnim_SetFlushHook(nullptr);
  SceneAnim_SetSettingsFile(nullptr);
  IniCache_Clear();
  gRaceCars = {};
  BWorld_FreeTrack();
  Installation::TearDown();
}

tBamDef* Figures::Define(const std::string& name, const std::string& body, int frames) {
  // The first call fixes the mesh; a later call's frames value has no effect.
  if (!meshWritten_) {
    Loose("fig.bam", bamtest::Triangle(frames).Bytes());
    meshWritten_ = true;
  }
  Loose(name, "TYPE pedestrian\nANIMATION fig.bam\nSHAPE fig.fsh\n" + body);
  return BamDef_Load(name.c_str());
}

AnimFigure* Figures::Place(tBamDef* def, tVector3 at, float heading) {
  return SceneAnim_CreateFigure(def, &at, heading, 1, 0xFFFFFF, 0, nullptr, 0.25f, 0);
}

Cars_tCar* Figures::AddCar(tVector3 at, tVector3 velocity) {
  // Each car has its own allocation, so the pointers in both tables survive the vector's growth.
  cars_.push_back(std::make_unique<Cars_tCar>());
  Cars_tCar* car = cars_.back().get();
  car->body.position = at;
  car->body.velocity = velocity;
  driven_[drivenCount_++] = car;
  gRaceCars.cars[gRaceCars.count++] = car;
  return car;
}

void Figures::Pass(AnimFigure* f) {
  // Strictly the next multiple: 4 and 5 both give 8.
  gRaceTicks = (gRaceTicks + 4) & ~3;
  f->Update();
}

tRenderView ViewAt(tVector3 at, int32_t kind) {
  tRenderView v;
  v.kind = kind;
  v.position = at;
  v.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  v.transposed = v.orientation;
  v.translation = {-at.x, -at.y, -at.z};
  v.zoom = 1.0f;
  return v;
}

}  // namespace figuretest
