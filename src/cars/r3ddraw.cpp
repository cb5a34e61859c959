// Drawing the 3D cars: each loaded car's assembled body, part by part in its render list's order,
// through the mesh renderer, into the view's list.
#include <cstring>

#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/r3dcar.h"
#include "mesh/fce.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "physics/bodymodel.h"
#include "render/view.h"
#include "track/cars.h"

namespace {

tRenderList Join(tRenderList a, tRenderList b) {
  if (!a.head) return b;
  if (!b.head) return a;
  a.tail->next = b.head;
  return {a.head, b.tail};
}

}  // namespace

int32_t R3dCar_DrawCar(Cars_tCar* car, const tRenderView* view) {
  if (!car || !view || !car->present || !car->parts) return 0;
  auto* body = static_cast<Mrc_tModel*>(Parts_GetBodyModel(car->parts));
  if (!body) return 0;
  tVector3 offset{};
  VEC3_sub(&car->body.position, &view->position, &offset);
  const float distance = VEC3_length(&offset);
  float t[4];
  R3dCar_Thresholds(R3dCar_DetailRow(view->kind == 1, 0), (car->carFlags & kCarTraffic) != 0, 0, 1.0f, t);
  const int32_t level = R3dCar_LevelAtDistance(t, distance);
  if (level < 0) return 0;
  const Parts_tRenderEntry* list = Parts_GetRenderList(car->parts, level);
  if (!list) return 0;
  // The model stands on y = 0; the rigid body's centre is half its height above the ground.
  const float halfHeight = car->model ? car->model->halfExtents.y : 0.65f;
  tVector3 down = {0.0f, -halfHeight, 0.0f};
  tVector3 at;
  VEC3_mulmatrix(&down, &car->body.orientation, &at);
  VEC3_add(&at, &car->body.position, &at);
  Mrc_SetCameraDistance(distance);
  int32_t drawn = 0;
  for (const Parts_tRenderEntry* e = list; e; e = e->next) {
    // Parts fitted at the body's points are placed by their fitting, not yet done: the body only.
    if (e->model != body || e->partIndex < 0 || e->partIndex >= body->partCount) continue;
    Mrc_DrawMesh(body, e->partIndex, nullptr, nullptr, &car->body.orientation, &at, &view->transposed,
                 &view->translation, nullptr);
    ++drawn;
  }
  return drawn;
}

// Weak: a program with its own cars (the tests' fake world, the scene tool, the render benchmark)
// puts its list in their place.
[[gnu::weak]] tRenderList R3dCar_DrawCars(const tRenderView* view) {
  if (!view || gRaceCars.count == 0 || !gMrcFill.allocation) return {};
  Mrc_ResetBuffers();
  Mrc_BeginList();
  Mrc_ResetState();
  Mrc_SetMirror(view->mirror);
  Mrc_SetLodEnable(0);
  Mrc_SetDrawMode(1);
  Mrc_SetLightColour(0xE0E0D0);
  const tVector3 sun = {0.45f, 0.6f, -0.66f};
  Mrc_SetLightVector(&sun);
  for (int32_t i = 0; i < gRaceCars.count; ++i) R3dCar_DrawCar(gRaceCars.cars[i], view);
  Mrc_SetMirror(0);
  return Join(Mrc_EndDeferredList(), Mrc_EndList());
}
