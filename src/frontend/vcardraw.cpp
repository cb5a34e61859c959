// Drawing the 3D car widget's car inside its camera's 3D view: lights, the body and wheel
// transforms, the draw list's pieces in one or two passes, the screen box the widget's layout
// takes for mouse input, the shadow, the lamp glows while the pointer is over the car, exhaust
// smoke and the licence plate. Also the shared effect textures and the front-end particle table's
// ageing and drawing, which the table leaves to this widget.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/plates.h"
#include "cars/r3dcar.h"
#include "frontend/vcamera.h"
#include "frontend/vcar.h"
#include "graphics/clip.h"
#include "graphics/loadshp.h"
#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "mesh/drawmesh.h"
#include "mesh/fce.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "platform/math.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/renderlist.h"
#include "render/sort.h"
#include "render/texture.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"

tVCarArt gVCarArt;
int32_t gVCarDetailLevel = 1;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWheelTurnsPerUnit = 0.4177295f;
constexpr int32_t kSysIs3D = 1;
// Render-entry marks as the car's draw list carries them.
constexpr uint32_t kPieceMirrored = 0x40, kPieceNoChrome = 0x80, kPieceSecondPass = 0x100;
// Particle words (our rule for the five values after the velocity).
enum : int32_t {
  kPLife = 0, kPPos = 1, kPVel = 4, kPSize = 7, kPSpin = 8, kPDamp = 9, kPGrowth = 10, kPFriction = 11,
  kPTexture = 12, kPStart = 13, kPEnd = 14
};
constexpr uint32_t kSmokeTexture = 1;

float F(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
uint32_t W(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

tDtexTexture* FromShape(uint8_t* file, const char* name, int32_t size, int32_t format, bool needs32 = false) {
  if (!file) return nullptr;
  uint8_t* shape = SHAPE_find(file, name);
  if (!shape) return nullptr;
  if (needs32) {
    // The glow's quads are cut for a 32 x 32 picture: any other size disables the glows.
    const auto* h = shape;
    const int32_t w = h[4] | (h[5] << 8), ht = h[6] | (h[7] << 8);
    if (w != 32 || ht != 32) return nullptr;
  }
  tDtexTexture* t = nullptr;
  Texture_CreateFromPicture(&t, shape, size, format, 0);
  return t;
}

void Destroy(tDtexTexture*& t) {
  if (t) Draw_DestroyTexture(t);
  t = nullptr;
}

tVector3 Transform(const tVector3& p, const tMatrix3& m, const tVector3& t) {
  tVector3 out;
  VEC3_mulmatrix(&p, &m, &out);
  return {out.x + t.x, out.y + t.y, out.z + t.z};
}

tRenderNode* TexturedQuad(const tRenderView& view, const tVector3 corners[4], uint32_t colour, tDtexTexture* const* tex,
                          uint16_t flags, float key) {
  tDriverVertex* v = R3dCar_ProjectQuad(&view, corners, colour);
  if (!v) return nullptr;
  auto* node = Render_GetTm<tPolyNode>();
  if (!node) return nullptr;
  *node = {};
  node->head.type = kNodeQuad;
  node->head.key = key;
  node->flags = static_cast<uint16_t>(flags | kNodeNodeUv);
  for (int32_t i = 0; i < 4; ++i) node->v[i] = &v[i];
  node->texture = reinterpret_cast<void* const*>(tex);
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::memcpy(node->uv, uv, sizeof uv);
  return &node->head;
}

}  // namespace

// ---------------------------------------------------------------- pure rules

int32_t VCar_Alpha(float fade) { return static_cast<int32_t>(std::lround(std::clamp(fade * 255.0f, 0.0f, 255.0f))); }

uint32_t VCar_ShadowAlpha(int32_t alpha) { return static_cast<uint32_t>(std::clamp(alpha, 0, 255) * 111 / 256); }

bool VCar_IsLamp(const char* name) { return name && name[0] && std::strchr("HTSRBPIM", name[0]); }

uint32_t VCar_LampColour(const char* name) {
  if (!name || !name[0]) return 0xFFFFFF;
  switch (name[1]) {
    case 'B': return 0x0000FF;
    case 'O': return 0xE4A400;
    case 'R': return 0xFF0000;
    case 'Y': return 0xFFFF00;
    default: return 0xFFFFFF;
  }
}

float VCar_LampSize(const char* name) {
  int32_t n = 5;
  if (name && std::strlen(name) >= 5 && name[4] >= '0' && name[4] <= '9') n = name[4] - '0';
  return static_cast<float>(n) * 0.2f;
}

bool VCar_Glow(const char* name, float facing, bool bodyHasOL, int32_t alpha, uint32_t* colour, float* size) {
  if (!VCar_IsLamp(name)) return false;
  float q, peak, sizeScale;
  switch (name[0]) {
    case 'H': {
      const float threshold = bodyHasOL ? 0.2f : -0.2f;
      if (!(facing > threshold)) return false;
      q = (facing - threshold) * (bodyHasOL ? 1.25f : 1.3333334f);
      peak = 204.0f;
      sizeScale = 0.8f * 0.7f;
      break;
    }
    case 'T':
    case 'B':
    case 'P':
      if (!(facing > 0.4f)) return false;
      q = (facing - 0.4f) * 1.6666666f;
      peak = 102.4f;
      sizeScale = 0.56f;
      break;
    default: return false;  // S, R, I, M never glow here
  }
  const float m = q > 0.25f ? 1.0f : 4.0f * q;
  const int32_t a = std::clamp(static_cast<int32_t>(std::lround(m * static_cast<float>(alpha) / 255.0f * peak)), 0, 255);
  const uint32_t argb = static_cast<uint32_t>(a) << 24 | VCar_LampColour(name);
  uint32_t scaled = 0;
  for (int32_t s = 0; s < 32; s += 8) scaled |= (((argb >> s) & 0xFF) * 255 / 256) << s;
  *colour = scaled;
  *size = std::max(q, 0.25f) * VCar_LampSize(name) * sizeScale;
  return true;
}

tFeParticle VCar_SmokeParticle(const tVector3& at, float (*random)()) {
  if (!random) random = MATH_randfloat;
  tFeParticle p{};
  p.words[kPLife] = 728 + (MATH_rand() & 0xFF);
  p.words[kPPos] = W(at.x);
  p.words[kPPos + 1] = W(at.y);
  p.words[kPPos + 2] = W(at.z);
  p.words[kPVel] = W(random() * 2.0f - 1.0f);
  p.words[kPVel + 1] = W(1.0f);
  p.words[kPVel + 2] = W(0.0f);
  p.words[kPSize] = W((random() + 1.0f) * 0.05f);
  p.words[kPSpin] = W(0.0f);
  p.words[kPDamp] = W(1.0f - random() * 0.1f);
  p.words[kPGrowth] = W(random() + 3.0f);
  p.words[kPFriction] = W(0.96f);
  p.words[kPTexture] = kSmokeTexture;  // the widget's "smok" texture: a pointer has no room here
  p.words[kPStart] = 0x60FFFFFFu;
  p.words[kPEnd] = 0x00FFFFFFu;
  return p;
}

void VCar_AgeParticles(int32_t ticks) {
  if (ticks <= 0) return;
  const float dt = static_cast<float>(ticks) / 128.0f;
  for (tFeParticle& p : gFeParticles) {
    if (!p.words[kPLife]) continue;
    const uint32_t life = p.words[kPLife];
    p.words[kPLife] = life > static_cast<uint32_t>(ticks) ? life - static_cast<uint32_t>(ticks) : 0;
    if (!p.words[kPLife]) continue;  // spent: the slot is free again
    // Position by velocity, the velocity damped per tick, the size grown by its rate, scaled.
    const float damp = std::pow(F(p.words[kPFriction]), static_cast<float>(ticks));
    for (int32_t i = 0; i < 3; ++i) {
      p.words[kPPos + i] = W(F(p.words[kPPos + i]) + F(p.words[kPVel + i]) * dt);
      p.words[kPVel + i] = W(F(p.words[kPVel + i]) * damp);
    }
    p.words[kPSize] = W(F(p.words[kPSize]) * (1.0f + F(p.words[kPGrowth]) * dt * F(p.words[kPDamp])));
  }
}

// The colour of a live particle: start to end over its life.
static uint32_t ParticleColour(const tFeParticle& p) {
  const float total = static_cast<float>(std::max<uint32_t>(p.startLifetime, 1));
  const float t = std::clamp(1.0f - static_cast<float>(p.words[kPLife]) / total, 0.0f, 1.0f);
  uint32_t c = 0;
  for (int32_t s = 0; s < 32; s += 8) {
    const float a = static_cast<float>((p.words[kPStart] >> s) & 0xFF), b = static_cast<float>((p.words[kPEnd] >> s) & 0xFF);
    c |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << s;
  }
  return c;
}

// ---------------------------------------------------------------- shared art

void VCar_MakeArt(const char* feArtFolder, const char* gameArtFolder) {
  VCar_FreeArt();
  {
    tPlayerSlot me = GmeSetup_LocalPlayer();
    Plates_tPlate p{};
    std::memcpy(p.text, me.plate, sizeof p.text - 1);
    p.group = static_cast<int32_t>(me.plateRegion);
    p.region = static_cast<int32_t>(me.plateDesign);
    if (uint8_t* picture = Plates_BuildPlateShape(p)) {
      Texture_CreateFromPicture(&gVCarArt.plate, picture, 64, 4, 0);
      MEM_free(picture);
    }
  }
  char name[512];
  std::snprintf(name, sizeof name, "%s3dobj.fsh", feArtFolder ? feArtFolder : Paths_GetPath(12));
  if (uint8_t* file = SHAPE_loadfilequiet(name, 0)) {
    gVCarArt.chrome = FromShape(file, "chr0", 256, 7);
    gVCarArt.glow = FromShape(file, "glw0", 32, 0, true);
    gVCarArt.shadow = FromShape(file, "shad", 64, 7);
    gVCarArt.smoke = FromShape(file, "smok", 64, 7);
    MEM_free(file);
  }
  std::snprintf(name, sizeof name, "%ssfx.fsh", gameArtFolder ? gameArtFolder : Paths_GetPath(3));
  if (uint8_t* file = SHAPE_loadfilequiet(name, 0)) {
    gVCarArt.g128 = FromShape(file, "g128", 256, 7);
    gVCarArt.shatter = FromShape(file, "shat", 64, 7);
    MEM_free(file);
  }
}

void VCar_FreeArt() {
  Destroy(gVCarArt.plate);
  Destroy(gVCarArt.chrome);
  Destroy(gVCarArt.glow);
  Destroy(gVCarArt.shadow);
  Destroy(gVCarArt.smoke);
  Destroy(gVCarArt.g128);
  Destroy(gVCarArt.shatter);
}

// ---------------------------------------------------------------- drawing

namespace {

// What one frame of the car needs from step to step.
struct tCarFrame {
  tRenderView view;
  tMatrix3 body;
  tVector3 at;
  int32_t alpha;
  bool lit;
};

const tMrcState kFreshState;

void SetupLights(const VCar& w, bool envAllowed, uint32_t tint1, uint32_t tint2, int32_t alpha) {
  const int32_t chrome = gGameOptions.graphics.carChrome;
  const bool specular = envAllowed && chrome != 0 && gGameOptions.graphics.specular1pass != 0;
  Mrc_SetDrawMode(specular ? 2 : 1);
  // Environment mapping wants the hardware path and a chrome level of 3 or more; the software
  // driver never has it.
  Mrc_SetEnvMapEnable(specular && chrome >= 3 && Render_GetHardwareMode() ? 1 : 0);
  Mrc_SetLightFactors(w.mAmbientLight, w.mAmbientLight, w.mAmbientLight, w.mPeakLight, w.mPeakLight, w.mPeakLight);
  tVector3 n = w.lightNormal;
  const float length = VEC3_length(&n);
  n = length > 0.0f ? tVector3{n.x / length, n.y / length, n.z / length} : tVector3{0.0f, 1.0f, 0.0f};
  Mrc_SetLightVector(&n);
  Mrc_SetLightColour(w.mColor & 0xFFFFFFu);
  Mrc_SetDetailLevel(chrome);
  auto scale = [&](uint32_t c) {
    uint32_t out = 0;
    for (int32_t s = 0; s < 32; s += 8) out |= (((c >> s) & 0xFF) * static_cast<uint32_t>(alpha) / 256) << s;
    return out;
  };
  Mrc_SetTintColours(scale(tint1), scale(tint2));
  Mrc_SetEffectTexture1(gVCarArt.shatter);
  Mrc_SetEffectTexture2(gVCarArt.g128);
}

// The glow quads of one model's lamps onto `list`; `lamp` runs on across models.
int32_t DrawLightGlows(const Mrc_tModel* model, const tCarFrame& f, bool bodyHasOL, const uint8_t* damage,
                       int32_t* lamp, tRenderList* list) {
  if (!model || !gVCarArt.glow) return 0;
  int32_t drawn = 0;
  // The car's centre in view space: the lamps face the viewer as they point away from it.
  const tVector3 centre = Transform(f.at, f.view.transposed, f.view.translation);
  for (int32_t p = 0; p < model->partCount; ++p) {
    char name[kFceNameSize + 1];
    const char* n = PartsModel_PartName(model, p, name);
    if (!VCar_IsLamp(n)) continue;
    const int32_t index = (*lamp)++;
    if (damage && index < 100 && damage[index]) continue;
    const tVector3 world = Transform(Mrc_PartPosition(model, p), f.body, f.at);
    const tVector3 eye = Transform(world, f.view.transposed, f.view.translation);
    tVector3 d = {eye.x - centre.x, eye.y - centre.y, eye.z - centre.z};
    const float length = VEC3_length(&d);
    if (length <= 0.0f) continue;
    uint32_t colour;
    float size;
    if (!VCar_Glow(n, -d.z / length, bodyHasOL, f.alpha, &colour, &size) || !(size > 0.0f) || eye.z <= 0.0f) continue;
    // A square about the lamp, turned by where it stands across the view.
    const float turn = (eye.x / eye.z + 1.0f) * 0.25f * kTwoPi;
    const float c = std::cos(turn) * size * 0.5f, s = std::sin(turn) * size * 0.5f;
    const tMatrix3& o = f.view.orientation;
    const tVector3 right = {o.m[0][0], o.m[0][1], o.m[0][2]}, up = {o.m[1][0], o.m[1][1], o.m[1][2]};
    const float dx[4] = {-c + s, c + s, c - s, -c - s}, dy[4] = {s + c, -s + c, -s - c, s - c};
    tVector3 corners[4];
    for (int32_t k = 0; k < 4; ++k)
      corners[k] = {world.x + right.x * dx[k] + up.x * dy[k], world.y + right.y * dx[k] + up.y * dy[k],
                    world.z + right.z * dx[k] + up.z * dy[k]};
    if (tRenderNode* node = TexturedQuad(f.view, corners, colour, &gVCarArt.glow, kNodeBlend1 | kNodeNoDepthWrite, 0.0f)) {
      Mrc_Append(list, node);
      ++drawn;
    } else {
      break;  // the arena is full: it has said so
    }
  }
  return drawn;
}

// One smoke particle from an exhaust piece: its point through the body, then the camera.
void EmitSmoke(const Mrc_tModel* m, int32_t part, const tCarFrame& f) {
  const tVector3 world = Transform(Mrc_PartPosition(m, part), f.body, f.at);
  FePartcl_Add(VCar_SmokeParticle(Transform(world, f.view.transposed, f.view.translation)));
}

// The live particles, which stand in camera space: drawn through a view that is the camera.
tRenderList DrawParticles() {
  tRenderList out{};
  if (!gVCarArt.smoke) return out;
  tRenderView eye;
  eye.orientation.m[0][0] = eye.orientation.m[1][1] = eye.orientation.m[2][2] = 1.0f;
  eye.transposed = eye.orientation;
  for (const tFeParticle& p : gFeParticles) {
    if (!p.words[kPLife] || p.words[kPTexture] != kSmokeTexture) continue;
    const tVector3 c = {F(p.words[kPPos]), F(p.words[kPPos + 1]), F(p.words[kPPos + 2])};
    const float h = F(p.words[kPSize]) * 0.5f;
    const tVector3 corners[4] = {{c.x - h, c.y + h, c.z}, {c.x + h, c.y + h, c.z}, {c.x + h, c.y - h, c.z}, {c.x - h, c.y - h, c.z}};
    if (tRenderNode* node = TexturedQuad(eye, corners, ParticleColour(p), &gVCarArt.smoke, kNodeNoDepthWrite, 0.0f))
      Mrc_Append(&out, node);
  }
  return out;
}

bool HasPart(const Mrc_tModel* model, const char* wanted) {
  char name[kFceNameSize + 1];
  for (int32_t p = 0; model && p < model->partCount; ++p)
    if (std::strcmp(PartsModel_PartName(model, p, name), wanted) == 0) return true;
  return false;
}

}  // namespace

int32_t VCar_PassCount(bool lowDetail, uint8_t translucency) { return lowDetail && (translucency & 0xE0) ? 1 : 2; }

bool VCar::Lit() const {
  if (!mID) return false;
  if (GGetCaptureId() == mID) return true;
  GUI* root = const_cast<VCar*>(this)->GetRoot();
  return root && GFindMouseTarget(root) == mID;
}

void VCar::Paint(GSystem* system) {
  GImage::Paint(system);
  // The particle table is aged here, by the ticks since the last paint of any car widget.
  static uint32_t lastAged = 0;
  const uint32_t now = TIMER_getticks();
  if (lastAged) VCar_AgeParticles(static_cast<int32_t>(now - lastAged));
  lastAged = now;
  if (!shown || (style & VCAR_NOCAR) || !system || !system->Command(kSysIs3D, 0, 0)) return;
  DrawCar(system);
}

void VCar::DrawCar(GSystem*) {
  Parts_tCar* car = shown;
  auto* body = static_cast<Mrc_tModel*>(Parts_GetBodyModel(car));
  if (!body) return;  // a car without its body draws nothing
  uint32_t eff = style;
  if (gVCarDetailLevel < 2) eff &= ~VCAR_ANTIALIAS;
  if (gVCarDetailLevel < 1) eff |= VCAR_LOWDETAIL;
  const bool low = (eff & VCAR_LOWDETAIL) != 0;
  const int32_t chrome = gGameOptions.graphics.carChrome;
  tDtexTexture* chromeTex = chrome ? gVCarArt.chrome : nullptr;

  tCarFrame f;
  f.view.position = gFeCamera.position;
  f.view.transposed = gFeCamera.matrix;
  MATRIX_transpose(&gFeCamera.matrix, &f.view.orientation);
  f.view.translation = gFeCamera.translation;
  f.alpha = VCar_Alpha(fadeLevel);
  const int32_t passes = VCar_PassCount(low, 0);
  const bool leaving = !(style & VCAR_ARRIVING);
  const bool smoke = (eff & VCAR_SMOKEONEXIT) && leaving && driveDist > 0.0f && driveDist < 20.0f;

  Draw_SetSceneStates();
  // Everything this paint lays in the frame's arena is drawn before it returns.
  Render_ResetArena();
  Mrc_ResetBuffers();
  Mrc_BeginList();
  Mrc_ResetState();
  Mrc_SetLodEnable(1);
  Mrc_SetTransform(nullptr);
  Mrc_SetCameraDistance(1.0f);
  const bool envOff = (car->mRef.skinByte & 1) != 0;  // the reference's second flag byte
  const uint32_t tint1 = envOff ? 0u : 0x7F7F7F7Fu;
  const bool envAllowed = !low && !envOff;
  SetupLights(*this, envAllowed, tint1, 0xFF9F9F9Fu, f.alpha);

  // The body: turned by the current angles, pitched, lowered by the height offset.
  tMatrix3 rx, ry, rz, tmp, pitchM;
  MATRIX_rotx(&rx, curAngle.x);
  MATRIX_roty(&ry, curAngle.y);
  MATRIX_rotz(&rz, curAngle.z);
  MATRIX_mult(&rx, &ry, &tmp);
  MATRIX_mult(&tmp, &rz, &tmp);
  MATRIX_rotx(&pitchM, pitch);
  MATRIX_mult(&tmp, &pitchM, &f.body);
  f.at = {curPos.x, curPos.y - heightOffset, curPos.z};
  float spin = std::fmod(driveDist * kWheelTurnsPerUnit, kTwoPi);
  if (style & VCAR_REVERSED) spin = 1.0f - spin;
  tMatrix3 wheel;
  MATRIX_rotx(&wheel, spin);
  tMatrix3 mirroredBody = f.body;
  for (int32_t c = 0; c < 3; ++c) mirroredBody.m[0][c] = -mirroredBody.m[0][c];
  f.lit = Lit();

  // The screen box: the body's bounds projected while parked, empty while moving.
  screenBox = GRect(0, 0, 0, 0);
  if (driveDist == 0.0f) {
    const tVector3 h = body->halfExtents.x > 0.0f ? body->halfExtents : car->mHalfSize;
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    bool ok = true;
    for (int32_t i = 0; i < 8 && ok; ++i) {
      const tVector3 corner = {i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z};
      tDriverVertex v{};
      uint8_t code = 0;
      const tVector3 world = Transform(corner, f.body, f.at);
      Render_TransformPoints(&f.view, 1, &world, &v, &code);
      if (!(v.w > 0.0f)) ok = false;
      minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
      minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
    }
    if (ok) {
      const auto l = static_cast<int32_t>(std::lround(minX)), t = static_cast<int32_t>(std::lround(minY));
      screenBox = GRect(t, l, static_cast<int32_t>(std::lround(maxX)) - l, static_cast<int32_t>(std::lround(maxY)) - t);
    }
  }

  // Materials: the main layer's alpha, the glass's by the window tint.
  const uint32_t glass = low ? static_cast<uint32_t>(f.alpha)
                             : static_cast<uint32_t>(f.alpha) * static_cast<uint32_t>(Parts_GetTintAlpha(car)) / 256;
  Mrc_SetAlpha(static_cast<uint32_t>(f.alpha), glass);
  Mrc_SetShowBroken((eff & VCAR_SHOWDAMAGE) ? 1 : 0);

  // Exhaust smoke from the body's exhaust points (one behind the car without any).
  if (smoke) {
    int32_t pipes = 0;
    char name[kFceNameSize + 1];
    for (int32_t p = 0; p < body->partCount && pipes < 2; ++p)
      if (std::strstr(PartsModel_PartName(body, p, name), "EXHAUST")) {
        EmitSmoke(body, p, f);
        ++pipes;
      }
    if (!pipes) {
      const tVector3 h = body->halfExtents.x > 0.0f ? body->halfExtents : car->mHalfSize;
      const tVector3 world = Transform({0.0f, -0.6f * h.y, -h.z}, f.body, f.at);
      FePartcl_Add(VCar_SmokeParticle(Transform(world, f.view.transposed, f.view.translation)));
    }
  }
  const Parts_tRenderEntry* list = Parts_GetRenderList(car, low ? 1 : 0);
  const tMatrix3& view = f.view.transposed;
  const tVector3& viewAt = f.view.translation;
  tRenderList firstPass{}, secondPass{};
  for (int32_t pass = 0; pass < passes; ++pass) {
    Mrc_BeginList();
    for (const Parts_tRenderEntry* e = list; e; e = e->next) {
      auto* m = static_cast<Mrc_tModel*>(e->model);
      if (!m || e->partIndex < 0 || e->partIndex >= m->partCount) continue;
      if (passes == 2 && ((e->flags & kPieceSecondPass) != 0) != (pass == 1)) continue;
      const int32_t kind = e->order;
      const bool two = passes == 2;
      if ((kind == 2 && !f.lit) || (kind == 3 && two) || ((kind == 14 || kind == 15) && low) ||
          (((kind >= 16 && kind <= 18) || kind == 20) && !two) || (kind == 19 && (!two || !f.lit)))
        continue;
      // A right-side piece is its left twin drawn through the body mirrored in x, with the
      // renderer's winding turned (as the race draws its cars); our draw lists key the pieces by
      // their drawing order, whose wheels are 4 to 11.
      const bool mirrored = (e->flags & kPieceMirrored) != 0;
      Mrc_SetMirror(mirrored ? 1 : 0);
      void* env = (e->flags & kPieceNoChrome) ? nullptr : chromeTex;
      const tMatrix3* part = (kind >= 4 && kind <= 11) ? &wheel : nullptr;
      const tMatrix3* place = mirrored ? &mirroredBody : &f.body;
      const tVector3 offset = Mrc_PartPosition(m, e->partIndex);
      Mrc_DrawMesh(m, e->partIndex, part, &offset, place, &f.at, &view, &viewAt, env);
      if (kind == 19) SetupLights(*this, envAllowed, tint1, 0xFF9F9F9Fu, f.alpha);
    }
    Mrc_SetMirror(0);
    const tRenderList done = Render_JoinLists(Mrc_EndDeferredList(), Mrc_EndList());
    if (pass == 0) firstPass = done;
    else secondPass = done.head ? Sort_DepthSortList(done.head, done.tail, 1) : done;
  }
  tRenderList carList = Render_JoinLists(firstPass, secondPass);

  // Shadow and plate, then the glows.
  tRenderList effects{}, glows{};
  if (gVCarArt.shadow) {
    const tVector3 h = body->halfExtents.x > 0.0f ? body->halfExtents : car->mHalfSize;
    const tVector3 local[4] = {{-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, -h.y, -h.z}, {-h.x, -h.y, -h.z}};
    tVector3 corners[4];
    for (int32_t i = 0; i < 4; ++i) corners[i] = Transform(local[i], f.body, f.at);
    const uint32_t colour = VCar_ShadowAlpha(f.alpha) << 24 | 0xFFFFFFu;
    if (tRenderNode* node = TexturedQuad(f.view, corners, colour, &gVCarArt.shadow, kNodeNoDepthWrite, 0.0f))
      Mrc_Append(&effects, node);
  }
  if (f.lit) {
    int32_t lamp = 0;
    const uint8_t* damage = (eff & VCAR_SHOWDAMAGE) ? car->mDamageLive : nullptr;
    const bool ol = HasPart(body, ":OL");
    DrawLightGlows(body, f, ol, damage, &lamp, &glows);
    for (const tPartInfo* i = car->mParts; i; i = i->mNext)
      if (i->mModel && i->mModel != body) DrawLightGlows(static_cast<const Mrc_tModel*>(i->mModel), f, ol, damage, &lamp, &glows);
  }
  if ((eff & VCAR_SHOWPLATE) && gVCarArt.plate) {
    const tPlayerSlot me = GmeSetup_LocalPlayer();
    Plates_tPlate plate{};
    std::memcpy(plate.text, me.plate, sizeof plate.text - 1);
    plate.group = static_cast<int32_t>(me.plateRegion);
    plate.region = static_cast<int32_t>(me.plateDesign);
    const uint32_t c = static_cast<uint32_t>(f.alpha) << 24 | 0xFFFFFFu;
    const tRenderList p = Plates_DrawPlate(&f.view, body, plate, f.at, f.body, c, c, &gVCarArt.plate);
    effects = Render_JoinLists(effects, p);
  }
  tRenderList smokeList = DrawParticles();
  Mrc_FlushList(&f.view, &carList);
  Mrc_FlushList(&f.view, &effects);
  Mrc_FlushList(&f.view, &glows);
  Mrc_FlushList(&f.view, &smokeList);
  Mrc_ResetState();
  Mrc_SetLodEnable(0);
  Mrc_SetEnvMapEnable(0);
  Draw_SetFlatStates();
}
