// The light a 3D car is drawn in: the road's colour under it, what the track's lamps and the other
// cars' headlights add, the two shadow tints from the sky (darker under a roof), and the front
// end's lighting of a car widget.
#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/r3dcar.h"
#include "shell/gmesetup.h"
#include "shell/mathkrv.h"
#include "track/bworldsm.h"
#include "track/frd.h"
#include "track/lights.h"

namespace {

const R3dCar_tViewServices& Svc() { return gR3dCarViewServices; }

int32_t Channel(uint32_t c, int shift) { return static_cast<int32_t>((c >> shift) & 0xFF); }

// Turns a point in the car's own axes into world space: rotation by the body's orientation first,
// then the body's position. The other order would rotate the position as well.
tVector3 ToWorld(const Cars_tCar* car, const tVector3& local) {
  tVector3 w;
  VEC3_mulmatrix(&local, &car->body.orientation, &w);
  VEC3_add(&w, &car->body.position, &w);
  return w;
}

// Summed contributions of the lights that reach the car, and how many did.
struct Sum {
  int64_t rgb[3] = {0, 0, 0};
  int32_t count = 0;
  // The weight is 16.16 fixed point, 65536 standing for 1. A channel of 200 with weight 32768 adds
  // 200 * 32768 >> 16 = 100.
  void Add(uint32_t colour, int32_t weight16) {
    for (int i = 0; i < 3; ++i) rgb[i] += (static_cast<int64_t>(Channel(colour, 16 - 8 * i)) * weight16) >> 16;
    ++count;
  }
  void AddRounded(uint32_t colour, float weight) {
    for (int i = 0; i < 3; ++i) rgb[i] += std::lround(static_cast<float>(Channel(colour, 16 - 8 * i)) * weight);
    ++count;
  }
  // Adds the mean of the contributions, not their total, so a second weak light can lower the
  // result: a channel of 100 with contributions 100 and 20 gives 100 + 120 / 2 = 160. With no
  // lights the colour comes back untouched, its top byte included; otherwise the top byte becomes
  // 0xFF.
  uint32_t Apply(uint32_t colour) const {
    if (count == 0) return colour;
    uint32_t out = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
      const int64_t v = std::clamp<int64_t>(Channel(colour, 16 - 8 * i) + rgb[i] / count, 0, 255);
      out |= static_cast<uint32_t>(v) << (16 - 8 * i);
    }
    return out;
  }
};

// Accumulates a unit vector pointing from the lit point to the light, scaled by the weight. The
// sum is not normalised here; callers that need a direction divide by its length. A null vector
// means only the colour is wanted, and coincident points are skipped to avoid dividing by zero.
void AddDirection(tVector3* vector, const tVector3& from, const tVector3& to, float weight) {
  if (!vector) return;
  tVector3 d = {to.x - from.x, to.y - from.y, to.z - from.z};
  const float length = VEC3_length(&d);
  if (length <= 0.0f) return;
  vector->x += d.x / length * weight;
  vector->y += d.y / length * weight;
  vector->z += d.z / length * weight;
}

// The lit track lights of one section within 16 m of the car.
void AddSectionLights(const Cars_tCar* car, int32_t section, Sum* sum, tVector3* vector) {
  const tFrdSection* s = Track_GetSection(section);
  if (!s || !s->record || !s->lights || !Svc().trackLightColour) return;
  const tVector3& at = car->body.position;
  for (int32_t i = 0; i < s->record->lightCount; ++i) {
    const tTrackLight& l = s->lights[i];
    int32_t groundOnly = 0;
    const uint32_t colour = Svc().trackLightColour(l.effect, &groundOnly);
    // A dark light must be skipped before it is counted, or it would pull down the mean taken in
    // Apply.
    if ((colour & 0xFFFFFFu) == 0) continue;
    const float distance = MathKrv_Distance(&at, &l.position);
    if (!(distance < 16.0f)) continue;
    const float w = 1.0f - distance / 16.0f;
    sum->Add(colour, static_cast<int32_t>(w * 65536.0f));
    // A light marked ground-only still tints the car but does not turn the light vector towards
    // itself.
    if (!groundOnly) AddDirection(vector, at, l.position, w);
  }
}

}  // namespace

// Averages the road light over five points, each weighing the same. With three points at 200 and
// two in shade at 100, a channel becomes 800 / 5 = 160. The result is opaque, and a null car gives
// white.
uint32_t R3dCar_RoadLightColour(const Cars_tCar* car) {
  if (!car) return 0xFFFFFFFFu;
  // Under the body and under each wheel: a car half under a bridge is half in its shade.
  tVector3 points[5] = {car->body.position};
  for (int32_t w = 0; w < 4; ++w) points[w + 1] = ToWorld(car, car->wheel[w].mount);
  int32_t sum[4] = {0, 0, 0, 0};
  for (const tVector3& p : points) {
    const uint32_t c = BWorldSm_GetLightAt(&p);
    for (int i = 0; i < 4; ++i) sum[i] += Channel(c, 8 * i);
  }
  uint32_t out = 0xFF000000u;
  for (int i = 0; i < 3; ++i) out |= static_cast<uint32_t>(sum[i] / 5) << (8 * i);
  return out;
}

// The car's own section and its neighbours share one Sum, so the mean runs over all their lights
// together. The own section is left out of the neighbour loop because it is added afterwards and
// would otherwise count twice.
uint32_t R3dCar_AddTrackLights(const Cars_tCar* car, uint32_t colour, tVector3* lightVector) {
  if (!car) return colour;
  Sum sum;
  const tFrdSection* own = Track_GetSection(car->body.roadPos.section);
  if (own && own->record)
    for (int32_t n = 0; n < kFrdNeighbours; ++n)
      if (own->record->neighbour[n] >= 0 && own->record->neighbour[n] != car->body.roadPos.section)
        AddSectionLights(car, own->record->neighbour[n], &sum, lightVector);
  AddSectionLights(car, car->body.roadPos.section, &sum, lightVector);
  return sum.Apply(colour);
}

uint32_t R3dCar_AddCarHeadlights(const Cars_tCar* car, uint32_t colour, tVector3* lightVector) {
  if (!car || !Svc().headlightsLightScene || !Svc().headlightsLightScene()) return colour;
  Sum sum;
  const tVector3& at = car->body.position;
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    const Cars_tCar* other = gRaceCars.cars[i];
    if (!other || other == car || !other->active || other->lightMode == 0) continue;
    const Cars_tHeadlightView& v = other->headlightView;
    if (v.lightSet == 0) continue;
    const tVector3 d = {at.x - v.eye.x, at.y - v.eye.y, at.z - v.eye.z};
    tVector3 p;
    VEC3_mulmatrix(&d, &v.transpose, &p);  // x across, y up, z along the beam
    // The beam is a pyramid opening 45 degrees to each side, cut off at the near and far
    // distances.
    if (p.z < v.nearDistance || p.z > v.farDistance || std::fabs(p.x) > p.z || std::fabs(p.y) > p.z) continue;
    // Fades sideways and with depth, while height only decides whether the car is inside. At x =
    // 5, z = 20 and a far distance of 80 the weight is 0.75 * 0.75 = 0.5625.
    const float w = (1.0f - std::fabs(p.x) / p.z) * (1.0f - p.z / v.farDistance);
    sum.AddRounded(v.colour, w);
    AddDirection(lightVector, at, v.eye, w);
  }
  for (int32_t i = 0; i < gLightSources.count && i < kLightSourcesMax; ++i) {
    const tLightSource* s = gLightSources.sources[i];
    if (!s || !s->on) continue;
    const tLightProjector& pr = s->projector;
    tVector3 p;
    VEC3_mulmatrix(&at, &pr.matrix, &p);
    VEC3_add(&p, &pr.origin, &p);
    // These sources light a cylinder around their z axis, unlike the widening beam of the cars;
    // the weight below falls with depth alone.
    if (p.z < pr.nearClip || p.z > pr.range || p.x * p.x + p.y * p.y > pr.halfSize * pr.halfSize) continue;
    const float w = 1.0f - p.z / pr.range;
    sum.AddRounded(pr.colour, w);
    // The light stands where its frame's origin maps back to.
    tVector3 back = {-pr.origin.x, -pr.origin.y, -pr.origin.z}, source;
    tMatrix3 inverse;
    MATRIX_transpose(&pr.matrix, &inverse);
    // Solves matrix * source + origin = 0 for the source. Using the transpose as the inverse holds
    // only while the projector's matrix is a pure rotation.
    VEC3_mulmatrix(&back, &inverse, &source);
    AddDirection(lightVector, at, source, w);
  }
  return sum.Apply(colour);
}

// Returns 1 when the tints are filled in, and 0 with both set to zero when none are to be drawn.
int32_t R3dCar_ShadowColours(int32_t mirrorView, const Cars_tCar* car, uint32_t colour, uint32_t tints[2]) {
  tints[0] = tints[1] = 0;
  // The lowest car detail draws no tints.
  if (!car || mirrorView || std::clamp(static_cast<int32_t>(gGameOptions.graphics.carDetail), 0, 2) == 2) return 0;
  // Under a roof the tints darken with how far the cover runs on each side of the car.
  int32_t d = 256, e = 256;
  if (car->body.covered) {
    const int32_t slices = Track_SliceCount();
    int32_t steps = 0;
    // Walks outwards one slice at a time and stops as soon as either side is open, so the shorter
    // side decides. The slice count check also keeps the modulo below from dividing by zero.
    for (; steps < 7 && slices > 0; ++steps) {
      const int32_t ahead = ((car->body.roadPos.slice + steps + 1) % slices + slices) % slices;
      // The second modulo wraps negative indices: from slice 0 of 500, one step back is -1, which
      // becomes 499.
      const int32_t behind = ((car->body.roadPos.slice - steps - 1) % slices + slices) % slices;
      const tTrackSlice* a = Track_GetSlice(ahead);
      const tTrackSlice* b = Track_GetSlice(behind);
      if (!a || !b || !BWorldSm_IsPointUnderCover(&a->position, ahead) ||
          !BWorldSm_IsPointUnderCover(&b->position, behind))
        break;
    }
    // d is the sky's share in the base colour and e scales the finished tints, both out of 256. No
    // covered steps leave both at 256, three give 160 and 208, and seven give 32 and 144.
    d = (8 - steps) * 32;
    e = (16 - steps) * 16;
  }
  const uint32_t sky = Svc().skyColour ? Svc().skyColour() : 0xFF808080u;
  uint32_t base = sky;
  if (car->body.covered) {
    base = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
      base |= static_cast<uint32_t>((d * Channel(sky, shift) + (256 - d) * Channel(colour, shift)) / 256) << shift;
  }
  const uint32_t carHsv = MathKrv_RgbToHsv(colour), baseHsv = MathKrv_RgbToHsv(base);
  const int32_t hue = Channel(baseHsv, 16), sat = Channel(baseHsv, 8);
  // Two brightnesses of 0 to 255 give a product of 0 to 127, so adding 128 below stays within a
  // byte.
  const int32_t product = Channel(carHsv, 0) * Channel(baseHsv, 0) / 512;
  const int32_t shade = car->parts ? Channel(MathKrv_RgbToHsv(car->parts->mBodyColour), 0) : 0;
  auto tint = [&](int32_t s, int32_t v) {
    // The brightness is kept at 127 or more and also becomes the tint's top byte.
    v = std::clamp(v, 127, 255);
    const uint32_t hsv = static_cast<uint32_t>(std::clamp(hue, 0, 255)) << 16 |
                         static_cast<uint32_t>(std::clamp(s, 0, 255)) << 8 | static_cast<uint32_t>(v);
    return (MathKrv_HsvToRgb(hsv) & 0xFFFFFFu) | static_cast<uint32_t>(v) << 24;
  };
  // The first tint is less saturated than the second and is darkened by the paint's brightness:
  // product 60 and shade 200 give 60 - 50 + 128 = 138.
  tints[0] = tint(sat * 96 / 256, product - shade / 4 + 128);
  tints[1] = tint(sat / 2, product + 128);
  if (e < 256)
    for (int k = 0; k < 2; ++k) {
      uint32_t out = 0;
      // Scales all four bytes, the top one included. Coming after the floor of 127, it can go
      // below it: 200 * 144 / 256 = 112.
      for (int shift = 0; shift < 32; shift += 8)
        out |= static_cast<uint32_t>(Channel(tints[k], shift) * e / 256) << shift;
      tints[k] = out;
    }
  return 1;
}

void R3dCar_LightCarForView(Cars_tCar* car, int32_t withModifiers) {
  if (!car) return;
  const tVector3 scene = Svc().sceneLight ? Svc().sceneLight() : tVector3{0.45f, 0.6f, -0.66f};
  car->lightVector = scene;
  car->lightColour = R3dCar_RoadLightColour(car);
  if (!withModifiers) return;
  // The sum starts from the scene's light, not from zero as in R3dCar_DrawCar, so nearby lights
  // bend that direction instead of replacing it.
  tVector3 v = scene;
  car->lightColour = R3dCar_AddCarHeadlights(car, car->lightColour, &v);
  car->lightColour = R3dCar_AddTrackLights(car, car->lightColour, &v);
  const float length = VEC3_length(&v);
  car->lightVector = length > 0.0f ? tVector3{v.x / length, v.y / length, v.z / length} : scene;
}
