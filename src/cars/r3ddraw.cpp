// Drawing the 3D cars: which cars a view shows and at which detail, then each car's assembled
// model part by part in its render list's order, through the mesh renderer, into the view's list.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/plates.h"
#include "cars/r3dcar.h"
#include "graphics/clip.h"
#include "mesh/fce.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "physics/newton.h"
#include "platform/transform.h"
#include "render/render.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "track/cars.h"

R3dCar_tViewServices gR3dCarViewServices;

namespace {

tRenderList Join(tRenderList a, tRenderList b) {
  if (!a.head) return b;
  if (!b.head) return a;
  a.tail->next = b.head;
  return {a.head, b.tail};
}

const R3dCar_tViewServices& Svc() { return gR3dCarViewServices; }

// The light's direction where the scene gives none.
constexpr tVector3 kDefaultLight = {0.45f, 0.6f, -0.66f};

bool IsTarget(const Cars_tCar* car) { return Svc().targetCar && Svc().targetCar() == car; }

int32_t DetailOption() {
  const auto option = static_cast<int32_t>(gGameOptions.graphics.carDetail);
  return std::clamp(option, 0, 2);
}

// A car that can be drawn at all: in the race, placed, with an assembled body.
Mrc_tModel* BodyOf(const Cars_tCar* car) {
  if (!car || !car->active || !car->present || !car->parts) return nullptr;
  return static_cast<Mrc_tModel*>(Parts_GetBodyModel(car->parts));
}

// Where the model's origin stands. The fitted model is centred on its bounds, and its lowest
// point (the tyres' bottom) goes to the bottom of the rigid body's box; a model not fitted
// stands on its own y = 0.
tVector3 ModelOrigin(const Cars_tCar* car) {
  const float halfHeight = car->model ? car->model->halfExtents.y : 0.65f;
  tVector3 down = {0.0f, car->parts->mHalfSize.y - halfHeight, 0.0f};
  tVector3 at;
  VEC3_mulmatrix(&down, &car->body.orientation, &at);
  VEC3_add(&at, &car->body.position, &at);
  return at;
}

tMatrix3 Mirrored(const tMatrix3& m) {
  tMatrix3 out = m;
  out.m[0][0] = -out.m[0][0];
  out.m[0][1] = -out.m[0][1];
  out.m[0][2] = -out.m[0][2];
  return out;
}

// Wheel matrix: turned about x by the spin, then about y by the steering. A right wheel is drawn
// through the mirrored body matrix, which turns its steering the other way: it steers by -steer.
tMatrix3 WheelMatrix(float spin, float steer) {
  tMatrix3 rx, ry, out;
  MATRIX_rotx(&rx, spin);
  MATRIX_roty(&ry, steer);
  MATRIX_mult(&rx, &ry, &out);
  return out;
}

float Wrap(float turns) {
  const float f = turns - std::floor(turns);
  return f >= 1.0f ? 0.0f : f;
}

}  // namespace

int32_t R3dCar_CarDetail(const tRenderView* view, Cars_tCar* car, float* distance) {
  if (distance) *distance = 0.0f;
  if (!view || !BodyOf(car)) return -1;
  if (IsTarget(car) && (view->kind == 1 || !(Svc().targetShown && Svc().targetShown()))) return -1;
  float t[4];
  R3dCar_Thresholds(R3dCar_DetailRow(view->kind == 1, DetailOption()), (car->carFlags & kCarTraffic) != 0, 0,
                    view->zoom, t);
  // The box's eight corners in the view: a car wholly behind the eye is not drawn; its depth is
  // the corners' mean.
  const tVector3 h = car->model ? car->model->halfExtents : tVector3{0.9f, 0.65f, 2.2f};
  float depth = 0.0f;
  int32_t behind = 0;
  for (int32_t i = 0; i < 8; ++i) {
    const tVector3 corner = {(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
    tVector3 world, eye;
    VEC3_mulmatrix(&corner, &car->body.orientation, &world);
    VEC3_add(&world, &car->body.position, &world);
    VEC3_mulmatrix(&world, &view->transposed, &eye);
    VEC3_add(&eye, &view->translation, &eye);
    depth += eye.z;
    if (eye.z <= 0.0f) ++behind;
  }
  if (behind == 8) return -1;
  depth = std::max(depth / 8.0f, 0.0f);
  car->viewDistance = depth;
  if (distance) *distance = depth;
  if (IsTarget(car) && Svc().cameraType) {
    const int32_t type = Svc().cameraType();
    if (type == 27) return 0;
    if ((type == 24 || type == 25) && DetailOption() < 2) return DetailOption();
  }
  return R3dCar_LevelAtDistance(t, depth);
}

void R3dCar_SetupLighting(uint32_t colour, const tVector3* lightVector) {
  // The shading setting: 0 flat, otherwise lit by the light vector (the reflection layer is the
  // environment map's, switched by the frame).
  Mrc_SetDrawMode(gGameOptions.graphics.carsShaded == 0 ? 0 : 1);
  if (lightVector) Mrc_SetLightVector(lightVector);
  Mrc_SetLightColour(colour & 0xFFFFFFu);
}

int32_t R3dCar_DrawCar(Cars_tCar* car, const tRenderView* view, int32_t level) {
  Mrc_tModel* body = BodyOf(car);
  if (!body || !view || level < 0) return 0;
  const Parts_tRenderEntry* list = Parts_GetRenderList(car->parts, level);
  if (!list) return 0;
  const float zoom = view->zoom > 0.0f ? view->zoom : 1.0f;
  const float distance = car->viewDistance;
  const R3dCar_tDetailRow& row = R3dCar_DetailRow(view->kind == 1, DetailOption());
  const bool near = distance < row.nearDistance * zoom && level <= 1;

  Mrc_ResetState();
  Mrc_SetMirror(view->mirror);
  Mrc_SetLodEnable(1);
  // The race number on the body's number panels (the page past the model's own).
  Mrc_SetSpecialPart(car->parts->mNumberTex);
  Mrc_SetSpecialPartFlag(car->parts->mNumberTex ? 1 : 0);
  Mrc_SetCameraDistance(view->kind == 1 ? 2.0f * distance / zoom : car->lodDistance);
  // The road's light under the car; near cars in the main view also take the light of the other
  // cars' headlights and the track's lamps, and turn towards them.
  const tVector3 scene = Svc().sceneLight ? Svc().sceneLight() : kDefaultLight;
  car->lightColour = R3dCar_RoadLightColour(car);
  car->lightVector = scene;
  if (view->kind != 1 && distance < 100.0f) {
    tVector3 sum = {0, 0, 0};
    car->lightColour = R3dCar_AddCarHeadlights(car, car->lightColour, &sum);
    car->lightColour = R3dCar_AddTrackLights(car, car->lightColour, &sum);
    const float length = VEC3_length(&sum);
    if (length > 0.0f) car->lightVector = {sum.x / length, sum.y / length, sum.z / length};
  }
  R3dCar_SetupLighting(car->lightColour, &car->lightVector);
  uint32_t tints[2];
  if (level <= 2 && R3dCar_ShadowColours(view->kind == 1, car, car->lightColour, tints))
    Mrc_SetTintColours(tints[0], tints[1]);
  // The car's tints, and the renderer's own for the parts drawn without them (flag 0x80).
  const uint32_t carTint = gMrcState.tint, carTint2 = gMrcState.tint2;
  const tMrcState untinted;

  const tMatrix3& bodyMatrix = car->body.orientation;
  const tMatrix3 mirroredBody = Mirrored(bodyMatrix);
  const tVector3 origin = ModelOrigin(car);
  // The sprung body: pitched and rolled about the body's centre, lowered by the heave.
  tMatrix3 sprung, pitch, roll;
  MATRIX_rotx(&pitch, car->bodyPitch);
  MATRIX_rotz(&roll, car->bodyRoll);
  MATRIX_mult(&pitch, &roll, &sprung);
  MATRIX_mult(&sprung, &bodyMatrix, &sprung);
  tVector3 sprungAt = {bodyMatrix.m[1][0] * -car->bodyHeave, bodyMatrix.m[1][1] * -car->bodyHeave,
                       bodyMatrix.m[1][2] * -car->bodyHeave};
  VEC3_add(&sprungAt, &origin, &sprungAt);
  tMatrix3 steeringWheel;
  MATRIX_rotz(&steeringWheel, -car->steerAngle);

  car->frontWheelSpin = Wrap(car->wheel[0].rotation);
  car->rearWheelSpin = Wrap(car->wheel[3].rotation);
  const tMatrix3 front = WheelMatrix(car->frontWheelSpin, car->steerAngle);
  const tMatrix3 frontRight = WheelMatrix(car->frontWheelSpin, -car->steerAngle);
  const tMatrix3 rear = WheelMatrix(car->rearWheelSpin, 0.0f);

  // A part drawn twice in one list would queue its triangles twice: each (model, part) once.
  const void* drawnModels[128];
  int16_t drawnParts[128];
  int32_t drawnCount = 0;
  int32_t drawn = 0;
  for (const Parts_tRenderEntry* e = list; e; e = e->next) {
    auto* m = static_cast<Mrc_tModel*>(e->model);
    if (!m || e->partIndex < 0 || e->partIndex >= m->partCount) continue;
    bool twice = false;
    for (int32_t i = 0; i < drawnCount && !twice; ++i) twice = drawnModels[i] == m && drawnParts[i] == e->partIndex;
    if (twice) continue;
    const int32_t slot = e->order;
    if (slot == 2 && car->lightMode == 0) continue;
    if (slot == 3 && !car->wetLook) continue;
    if (slot >= 16 && slot <= 20 && !near) continue;
    if (slot == 19 && car->lightMode == 0) continue;
    const bool right = (e->flags & kRenderRightSide) != 0;
    const tMatrix3* partMatrix = nullptr;
    const tMatrix3* place = right ? &mirroredBody : &bodyMatrix;
    const tVector3* at = &origin;
    tMatrix3 head;
    if (slot >= 4 && slot <= 11) {
      const int32_t wheel = (slot - 4) % 4;  // 0 LF, 1 RF, 2 RR, 3 LR
      partMatrix = wheel >= 2 ? &rear : right ? &frontRight : &front;
    } else if (slot == 14 || slot == 15) {
      place = &sprung;
      at = &sprungAt;
    } else if (slot == 16) {
      MATRIX_roty(&head, car->lookAngle);
      partMatrix = &head;
    } else if (slot == 17 || slot == 18) {
      partMatrix = &steeringWheel;
    }
    const tVector3 offset = Mrc_PartPosition(m, e->partIndex);
    if (right) Mrc_SetMirror(view->mirror ? 0 : 1);
    if (slot == 19) {
      Mrc_SetDrawMode(0);
      Mrc_SetLightColour(0xFFFFFF);
    }
    const bool noTint = (e->flags & kRenderAttached) != 0;
    if (noTint) Mrc_SetTintColours(untinted.tint, untinted.tint2);
    Mrc_DrawMesh(m, e->partIndex, partMatrix, &offset, place, at, &view->transposed, &view->translation, nullptr);
    if (noTint) Mrc_SetTintColours(carTint, carTint2);
    if (slot == 19) R3dCar_SetupLighting(car->lightColour, &car->lightVector);
    if (right) Mrc_SetMirror(view->mirror);
    if (drawnCount < 128) {
      drawnModels[drawnCount] = m;
      drawnParts[drawnCount++] = e->partIndex;
    }
    ++drawn;
  }
  Mrc_SetLodEnable(0);
  Mrc_SetSpecialPartFlag(0);
  Mrc_SetSpecialPart(nullptr);
  // A racer's licence plate, on all but the farthest level.
  if ((car->carFlags & kCarRacer) && level < 3) {
    const tRenderList plate = Plates_AddPlateToList(view, car, origin, bodyMatrix);
    if (plate.head) Mrc_Append(&gMrcFill.nodeList, plate.head);
  }
  return drawn;
}

int32_t R3dCar_LightGlows(const Cars_tCar* car, const tVector3& at, const tMatrix3& orientation, const tVector3& eye,
                          R3dCar_tGlow* out, int32_t max) {
  if (!car || !out) return 0;
  const uint32_t c = car->lightColour;
  const float sum = static_cast<float>((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF));
  const float k = std::clamp(1.0f - sum / 765.0f * 0.3f, 0.7f, 1.0f);
  const uint8_t* broken = car->parts ? car->parts->mDamageLive : nullptr;
  int32_t n = 0;
  auto glow = [&](const tVector3& p, uint32_t rgb, float alpha, float size) {
    if (n >= max || size <= 0.0f) return;
    const auto a = static_cast<uint32_t>(std::clamp(std::lround(alpha), 0L, 255L));
    out[n++] = {p, a << 24 | (rgb & 0xFFFFFFu), size};
  };
  const int32_t count = std::min(car->lightCount, kR3dMaxLights);
  for (int32_t i = 0; i < count; ++i) {
    const R3dCar_tLight& l = car->lights[i];
    if ((broken && i < 100 && broken[i]) || !R3dCar_LightIsLit(l, car->brake, car->gear, car->lightMode)) continue;
    tVector3 p;
    VEC3_mulmatrix(&l.position, &orientation, &p);
    VEC3_add(&p, &at, &p);
    tVector3 toEye = {eye.x - p.x, eye.y - p.y, eye.z - p.z};
    const float length = VEC3_length(&toEye);
    if (length <= 0.0f) continue;
    const int32_t row = l.kind == 'M' ? 0 : l.kind == 'S' ? 1 : 2;
    float sign = 1.0f;
    if (l.kind == 'M') sign = l.position.x < 0.0f ? -1.0f : 1.0f;
    else if (l.kind != 'S') sign = l.position.z < 0.0f ? -1.0f : 1.0f;
    const float f = sign * (toEye.x * orientation.m[row][0] + toEye.y * orientation.m[row][1] +
                            toEye.z * orientation.m[row][2]) / length;
    if (!(f > 0.0f)) continue;
    const float strength = f > 0.25f ? 1.0f : 4.0f * f;
    const float wide = std::max(f, 0.25f);
    switch (l.kind) {
      case 'M': glow(p, l.colour, 96 * strength * k, 0.8f * f * k * l.size); break;
      case 'P':
        glow(p, l.colour, 96 * strength * k, 0.8f * f * k * l.size);
        glow(p, l.colour, 96 * strength * k, 0.2f * f * k * l.size);
        break;
      case 'R': glow(p, l.colour, 255 * strength * k, 0.3f * wide * k * l.size); break;
      case 'B': glow(p, l.colour, 198 * strength * k, 0.8f * wide * k * l.size); break;
      case 'T':
        glow(p, l.colour, (car->brake ? 198 : 128) * strength * k, 0.8f * wide * k * l.size);
        glow(p, l.colour, (car->brake ? 198 : 128) * strength * k, 0.2f * wide * k * l.size);
        break;
      case 'H': case 'I': {
        const float size = 0.8f * f * k * l.size * (car->lightMode == 2 ? 1.5f : 1.0f);
        glow(p, l.colour, 198 * strength * k, size);
        glow(p, l.colour, 198 * strength * k, 0.1f * size);
        break;
      }
      default: break;
    }
  }
  return n;
}

tDriverVertex* R3dCar_ProjectQuad(const tRenderView* view, const tVector3 corners[4], uint32_t colour, uint8_t* codes) {
  void* block = nullptr;
  if (!Render_GetTm(&block, 4 * static_cast<int32_t>(sizeof(tDriverVertex)))) return nullptr;
  auto* v = static_cast<tDriverVertex*>(block);
  const int32_t stride = TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
  const tMatrix3* oldMatrix = TRANSFORM_setmatrix(&view->transposed);
  const tVector3* oldTranslation = TRANSFORM_settranslation(&view->translation);
  uint8_t* oldCodes = TRANSFORM_setclipcodes(nullptr);
  TRANSFORM_vertices(0xE, 4, corners, v);
  TRANSFORM_setoutstride(stride);
  TRANSFORM_setclipcodes(oldCodes);
  TRANSFORM_setmatrix(oldMatrix);
  TRANSFORM_settranslation(oldTranslation);
  uint8_t any = 0, all = 0xFF;
  for (int32_t i = 0; i < 4; ++i) {
    uint8_t code = 0;
    CLIP_outcode(&v[i], &code);
    v[i].colour2 = code;
    v[i].colour = colour;
    any |= code;
    all &= code;
  }
  if (codes) *codes = any;
  return all ? nullptr : v;
}

namespace {

tRenderNode* QuadNode(tDriverVertex* v, float key, uint16_t flags) {
  auto* node = v ? Render_GetTm<tPolyNode>() : nullptr;
  if (!node) return nullptr;
  *node = {};
  node->head.type = kNodeQuad;
  node->head.key = key;
  node->flags = flags;
  for (int32_t i = 0; i < 4; ++i) node->v[i] = &v[i];
  return &node->head;
}

}  // namespace

int32_t R3dCar_DrawLights(Cars_tCar* car, const tRenderView* view, const tVector3& at, tRenderList* list) {
  if (!car || !view || !list) return 0;
  R3dCar_tGlow glows[2 * kR3dMaxLights];
  const int32_t n = R3dCar_LightGlows(car, at, car->body.orientation, view->position, glows, 2 * kR3dMaxLights);
  // Camera-facing: the view's own right and up axes.
  const tMatrix3& o = view->orientation;
  const tVector3 right = {o.m[0][0], o.m[0][1], o.m[0][2]}, up = {o.m[1][0], o.m[1][1], o.m[1][2]};
  int32_t drawn = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float h = glows[i].size * 0.5f;
    const tVector3& p = glows[i].position;
    tVector3 corners[4];
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1};
    for (int32_t c = 0; c < 4; ++c)
      corners[c] = {p.x + (right.x * sx[c] + up.x * sy[c]) * h, p.y + (right.y * sx[c] + up.y * sy[c]) * h,
                    p.z + (right.z * sx[c] + up.z * sy[c]) * h};
    tRenderNode* node = QuadNode(R3dCar_ProjectQuad(view, corners, glows[i].colour), car->viewDistance,
                                 kNodeBlend1 | kNodeNoDepthWrite);
    if (!node) continue;
    Mrc_Append(list, node);
    ++drawn;
  }
  return drawn;
}

int32_t R3dCar_DrawShadow(Cars_tCar* car, const tRenderView* view, tRenderList* list) {
  if (!BodyOf(car) || !view || !list) return 0;
  const float ground = car->body.groundHeight;
  // No road under the car (off the track, or a road too steep to stand on): no shadow.
  if (ground <= kNewtonNoGround) return 0;
  const float lift = ground + kR3dShadowLift;
  // Seen from below the road, the shadow would show through it.
  if (view->position.y <= lift) return 0;
  const tVector3 h = car->model ? car->model->halfExtents : tVector3{0.9f, 0.65f, 2.2f};
  const float clearance = std::max(car->body.lowestClearance, 0.0f);
  const float shrink = 1.0f - std::clamp(0.05f * clearance, 0.0f, 0.75f);
  const tVector3 local[4] = {{-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, -h.y, -h.z}, {-h.x, -h.y, -h.z}};
  tVector3 corners[4];
  for (int32_t i = 0; i < 4; ++i) {
    tVector3 c = {(local[i].x + (local[i].x < 0 ? -0.1f : 0.1f)) * shrink, local[i].y,
                  (local[i].z + (local[i].z < 0 ? -0.1f : 0.1f)) * shrink};
    VEC3_mulmatrix(&c, &car->body.orientation, &corners[i]);
    VEC3_add(&corners[i], &car->body.position, &corners[i]);
    corners[i].y = lift;
  }
  const uint32_t alpha = static_cast<uint32_t>(
      std::lround(static_cast<float>(kR3dShadowColour >> 24) * (1.0f - std::clamp(clearance / 3.0f, 0.0f, 0.75f))));
  // A refused arena block, or a shadow wholly outside the view, drops the shadow, not the frame.
  tRenderNode* node = QuadNode(R3dCar_ProjectQuad(view, corners, alpha << 24 | (kR3dShadowColour & 0xFFFFFFu)),
                               car->viewDistance, kNodeNoDepthWrite);  // normal: darkens by its alpha
  if (!node) return 0;
  Mrc_Append(list, node);
  return 1;
}

int32_t R3dCar_DrawCar(Cars_tCar* car, const tRenderView* view) {
  float distance = 0.0f;
  const int32_t level = R3dCar_CarDetail(view, car, &distance);
  return R3dCar_DrawCar(car, view, level);
}

// Weak: a program with its own cars (the tests' fake world, the scene tool, the render benchmark)
// puts its list in their place.
[[gnu::weak]] tRenderList R3dCar_DrawCars(const tRenderView* view) { return R3dCar_DrawRaceCars(view); }

tRenderList R3dCar_DrawRaceCars(const tRenderView* view) {
  if (!view || gRaceCars.count == 0 || !gMrcFill.allocation) return {};
  Cars_tCar* order[kCarsMax] = {};
  int32_t count = 0;
  for (int32_t i = 0; i < gRaceCars.count && count < kCarsMax; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car) continue;
    car->viewDistance = 0.0f;
    car->detailLevel = R3dCar_CarDetail(view, car, nullptr);
    order[count++] = car;
  }
  // Farthest first, so that what is seen through glass is already drawn.
  std::stable_sort(order, order + count, [](const Cars_tCar* a, const Cars_tCar* b) {
    return a->viewDistance > b->viewDistance;
  });
  R3dCar_SmoothDetailDistances(view, order, count);

  Mrc_ResetBuffers();
  Mrc_BeginList();
  for (int32_t i = 0; i < count; ++i) {
    if (order[i]->detailLevel < 0) continue;
    // The shadow first: the car's own glass is drawn over it.
    R3dCar_DrawShadow(order[i], view, &gMrcFill.nodeList);
    R3dCar_DrawCar(order[i], view, order[i]->detailLevel);
    R3dCar_DrawLights(order[i], view, ModelOrigin(order[i]), &gMrcFill.nodeList);
  }
  Mrc_ResetState();
  Mrc_SetMirror(0);
  return Join(Mrc_EndDeferredList(), Mrc_EndList());
}

void R3dCar_SmoothDetailDistances(const tRenderView* view, Cars_tCar* const* cars, int32_t count) {
  if (!view || view->kind == 1) return;
  const float zoom = view->zoom > 0.0f ? view->zoom : 1.0f;
  const float fps = std::clamp(Svc().frameRate ? Svc().frameRate() : 30.0f, 6.0f, 30.0f);
  static constexpr float kBudgetShare[3] = {1.0f, 0.5f, 0.33f};
  const float budget = fps / 60.0f * 0.66f * kBudgetShare[DetailOption()];
  float load = 0.0f;
  for (int32_t i = 0; i < count; ++i)
    if (cars[i]->detailLevel >= 0) load += 1.0f / std::max(cars[i]->viewDistance, 1.0f);
  const float scale = load > budget ? std::clamp(load / budget, 1.0f, 3.0f) : 1.0f;
  const bool cut = Svc().cameraCut && Svc().cameraCut(view->kind);
  for (int32_t i = 0; i < count; ++i) {
    Cars_tCar* car = cars[i];
    if (car->detailLevel < 0) {
      car->lodDistance = 1.0f;
      continue;
    }
    float target = car->viewDistance / zoom;
    if (!IsTarget(car)) target *= scale;
    // At most a metre a frame, so that meshes do not flicker between levels.
    if (cut) car->lodDistance = target;
    else car->lodDistance += std::clamp(target - car->lodDistance, -1.0f, 1.0f);
    car->lodDistance = std::max(car->lodDistance, 0.0f);
  }
}
