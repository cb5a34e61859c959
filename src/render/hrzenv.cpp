// The track environment file: its choice by the race's night and wet settings, every section the
// sky module reads with its defaults and limits, the fog by slice, the weather's phase ends and the
// light direction. The file is parsed once per load; each key is then looked up in that parse.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/profile.h"
#include "render/camera.h"
#include "render/hrz.h"
#include "render/lightfx.h"
#include "render/litning.h"
#include "shell/gmesetup.h"
#include "shell/mathkrv.h"
#include "track/bworld.h"
#include "track/trackfx.h"
#include "track/frd.h"

tTrackEnv gTrackEnv;
tHrzWeather gHrzWeather;

namespace {

std::string gEnvPath;

// The file being read, parsed once; null while reading a missing file (every key is missing).
std::shared_ptr<const profile::Document> gDoc;

// A key's text as the profile lookup gives it (at most 255 characters); false when the key is
// missing or empty, which leaves the field as it was.
bool Text(const char* section, const char* key, std::string& out) {
  if (!gDoc || !gDoc->Get(section, key, out)) return false;
  if (out.size() > 255) out.resize(255);
  return !out.empty();
}

// A decimal integer as "%d" reads one (leading blanks, a sign, digits), held to the 32-bit range
// where the text's number is larger; advances p past it.
bool ScanInt(const char*& p, int32_t* out) {
  char* end = nullptr;
  const long long v = std::strtoll(p, &end, 10);
  if (end == p) return false;
  *out = static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  p = end;
  return true;
}

void Int(const char* section, const char* key, int32_t* field) {
  std::string t;
  if (!Text(section, key, t)) return;
  const char* p = t.c_str();
  int32_t v = 0;
  if (ScanInt(p, &v)) *field = v;
}

// A number that is not finite does not parse: it would spread through every position drawn.
void Float(const char* section, const char* key, float* field) {
  std::string t;
  if (!Text(section, key, t)) return;
  char* end = nullptr;
  const float v = std::strtof(t.c_str(), &end);
  if (end != t.c_str() && std::isfinite(v)) *field = v;
}

// "[r,g,b]", or with alpha "[a,r,g,b]": each number's low 8 bits replace its byte; the channels
// the text leaves out keep theirs.
void Colour(const char* section, const char* key, uint32_t* field, bool alpha = false) {
  std::string t;
  if (!Text(section, key, t)) return;
  // As "[%d,%d,%d]" reads: the bracket and each comma right after a number.
  const int count = alpha ? 4 : 3;
  int32_t n[4] = {};
  int got = 0;
  const char* p = t.c_str();
  if (*p++ == '[')
    while (got < count && ScanInt(p, &n[got])) {
      ++got;
      if (*p++ != ',') break;
    }
  static const int kAlphaShifts[4] = {24, 16, 8, 0}, kShifts[3] = {16, 8, 0};
  const int* shifts = alpha ? kAlphaShifts : kShifts;
  for (int i = 0; i < got; ++i)
    *field = (*field & ~(0xFFu << shifts[i])) | (static_cast<uint32_t>(n[i]) & 0xFF) << shifts[i];
}

template <class T>
void Limit(T* v, T low, T high) {
  *v = std::clamp(*v, low, high);
}

void FloorToZero(int32_t* v) {
  if (*v < 1) *v = 0;
}

// Fog distances past any view: a region's three are added, and blended in single precision, each
// frame; above 2^24 neither holds.
constexpr int32_t kMaxFogDistance = 1 << 24;
void FogDistance(int32_t* v) {
  FloorToZero(v);
  *v = std::min(*v, kMaxFogDistance);
}

// The weather's four times are summed into phase ends: each is held to a quarter of the 32-bit range.
constexpr int32_t kMaxWeatherTime = INT32_MAX / 4;

int32_t LastSlice() { return std::max(Track_SliceCount() - 1, 0); }

void ReadStrip(tTrackEnv& e) {
  const char* s = "strip";
  Int(s, "hrzShouldDrawBlack", &e.hrzShouldDrawBlack);
  Int(s, "hrzMirror", &e.hrzMirror);
  Int(s, "hrzHasPMX", &e.hrzHasPMX);
  Float(s, "hrzBottomYOff", &e.hrzBottomYOff);
  Float(s, "hrzGouraudHeight", &e.hrzGouraudHeight);
  Float(s, "hrzGouraudMiddle", &e.hrzGouraudMiddle);
  Float(s, "hrzPmxTop", &e.hrzPmxTop);
  Float(s, "hrzPmxBottom", &e.hrzPmxBottom);
  Colour(s, "hrzSunColor", &e.hrzSunColor);
  Colour(s, "hrzOppositeSunColor", &e.hrzOppositeSunColor);
  Colour(s, "hrzEarthTopColor", &e.hrzEarthTopColor);
  Colour(s, "hrzEarthBotColor", &e.hrzEarthBotColor);
  Colour(s, "hrzSkyTopColor", &e.hrzSkyTopColor);
  Float(s, "hrzfRadius", &e.hrzfRadius);
  Float(s, "hrzAngle", &e.hrzAngle);
  Int(s, "hrzNumArts", &e.hrzNumArts);
  Limit(&e.hrzNumArts, 1, kHrzMaxArts);
  e.hrzGouraudAngle = e.hrzAngle;
  Float(s, "hrzGouraudAngle", &e.hrzGouraudAngle);
}

void ReadFogRegion(int index, tFogRegion& r) {
  char s[32];
  std::snprintf(s, sizeof s, "fog region %d", index);
  const int32_t last = LastSlice();
  Int(s, "startSlice", &r.startSlice);
  Colour(s, "s_color", &r.s_color);
  Int(s, "s_dist", &r.s_dist);
  FogDistance(&r.s_dist);
  Limit(&r.startSlice, 0, last);
  Int(s, "centerSlice", &r.centerSlice);
  Colour(s, "c_color", &r.c_color);
  Int(s, "c_dist", &r.c_dist);
  FogDistance(&r.c_dist);
  Limit(&r.centerSlice, r.startSlice, std::max(last, r.startSlice));
  Int(s, "endSlice", &r.endSlice);
  Colour(s, "e_color", &r.e_color);
  Int(s, "e_dist", &r.e_dist);
  FogDistance(&r.e_dist);
  Limit(&r.endSlice, r.centerSlice, std::max(last, r.centerSlice));
}

void ReadWeather(tHrzWeather& w) {
  const char* s = "weather";
  Int(s, "type", &w.type);
  Int(s, "startSlice", &w.startSlice);
  Int(s, "endSlice", &w.endSlice);
  Int(s, "fade", &w.fade);
  Int(s, "stayTimeOn", &w.stayTimeOn);
  Int(s, "fadeTimeOff", &w.fadeTimeOff);
  Int(s, "stayTimeOff", &w.stayTimeOff);
  Int(s, "fadeTimeOn", &w.fadeTimeOn);
  Int(s, "denstiy", &w.denstiy);
  Limit(&w.type, 0, 2);
  Limit(&w.startSlice, 0, LastSlice());
  Limit(&w.endSlice, 0, LastSlice());
  Limit(&w.denstiy, 0, 100);
  for (int32_t* t : {&w.stayTimeOn, &w.fadeTimeOff, &w.stayTimeOff, &w.fadeTimeOn})
    Limit(t, -kMaxWeatherTime, kMaxWeatherTime);
}

void ReadLight(tTrackEnv& e, bool night) {
  const char* s = "light";
  tHrzCarLights& c = gHrzCarLights;
  Int(s, "AmbientRed", &gHrzAmbient.red);
  Int(s, "AmbientGreen", &gHrzAmbient.green);
  Int(s, "AmbientBlue", &gHrzAmbient.blue);
  Float(s, "lightTheta", &e.lightTheta);
  Float(s, "lightRho", &e.lightRho);
  Int(s, "allowHeadLights", &c.allowHeadLights);
  int32_t high = c.headLightHighBeamBright, low = c.headLightLowBeamBright;
  Int(s, "headLightHighBeamBright", &high);
  Int(s, "headLightLowBeamBright", &low);
  c.headLightHighBeamBright = static_cast<uint8_t>(high);
  c.headLightLowBeamBright = static_cast<uint8_t>(low);
  Colour(s, "carshadow", &c.carshadow, true);
  if (night) c.allowHeadLights = 1;
  // The car-light scales start from their defaults at every load.
  static const struct {
    const char* key;
    float tHrzCarLights::*field;
  } kScales[] = {{"carlightMinR", &tHrzCarLights::carlightMinR}, {"carlightMinG", &tHrzCarLights::carlightMinG},
                 {"carlightMinB", &tHrzCarLights::carlightMinB}, {"carlightMaxR", &tHrzCarLights::carlightMaxR},
                 {"carlightMaxG", &tHrzCarLights::carlightMaxG}, {"carlightMaxB", &tHrzCarLights::carlightMaxB}};
  const tHrzCarLights defaults;
  for (const auto& scale : kScales) {
    c.*scale.field = defaults.*scale.field;
    Float(s, scale.key, &(c.*scale.field));
  }
  for (float* m : {&c.carlightMinR, &c.carlightMinG, &c.carlightMinB}) Limit(m, 0.0f, 1.0f);
  for (float* m : {&c.carlightMaxR, &c.carlightMaxG, &c.carlightMaxB}) Limit(m, 1.0f, 255.0f);
  for (int32_t* a : {&gHrzAmbient.red, &gHrzAmbient.green, &gHrzAmbient.blue}) Limit(a, 0, 200);
  Limit(&e.lightRho, 0.0f, 0.5f);
}

void ReadSpecialAndSun(tTrackEnv& e) {
  const char* s = "special";
  Int(s, "meteor", &e.meteor);
  Colour(s, "flare", &e.flare);
  Int(s, "fireworks", &e.fireworks);
  Float(s, "fireworksAngle", &e.fireworksAngle);
  Limit(&e.meteor, 0, 100);
  FloorToZero(&e.fireworks);
  Limit(&e.fireworksAngle, 0.0f, 1.0f);
  s = "sun";
  Int(s, "hasSun", &e.hasSun);
  Float(s, "angleTheta", &e.angleTheta);
  Float(s, "angleRho", &e.angleRho);
  Float(s, "radius", &e.radius);
  Int(s, "rotates", &e.rotates);
  Int(s, "additive", &e.additive);
  Int(s, "inFront", &e.inFront);
}

}  // namespace

void Litning_ReadSettings(const char* section) {
  tLitningSettings& s = gLitningSettings;
  s = tLitningSettings{};
  Int(section, "MaxLighningLife", &s.maxLighningLife);
  Float(section, "LegStep", &s.legStep);
  Int(section, "NumBranches", &s.numBranches);
  Float(section, "MaxBranchShift", &s.maxBranchShift);
  Float(section, "BranchAngle", &s.branchAngle);
  Int(section, "ScreenFlash", &s.screenFlash);
  Limit(&s.numBranches, 1, kLitningSegments);
  s.legStep = std::max(s.legStep, 1.0f);
  if (s.maxLighningLife < 2) s.maxLighningLife = 1;
  Limit(&s.branchAngle, 1.0f, 90.0f);
}

const profile::Document* Hrz_EnvDocument() { return gDoc.get(); }

const std::string& Hrz_EnvFilePath() { return gEnvPath; }

void Hrz_SetEnvFileName() {
  const bool night = GmeSetup_Get32(kRsNight) != 0, wet = GmeSetup_Get32(kRsRain) != 0;
  const char* name = night ? (wet ? "TrNW.ini" : "TrN.ini") : (wet ? "TrW.ini" : "Tr.ini");
  gEnvPath = BWorld_TrackFilePath(name);
}

void Hrz_ReadCloudLayer(tCloudLayer* layer, const char* s) {
  Int(s, "cloudType", &layer->cloudType);
  Int(s, "cloudBright", &layer->cloudBright);
  Int(s, "cloudVariance", &layer->cloudVariance);
  Float(s, "cloudNimbus", &layer->cloudNimbus);
  Int(s, "cloudFog", &layer->cloudFog);
  Int(s, "cloudVisualHeight", &layer->cloudVisualHeight);
  Int(s, "windSpeed", &layer->windSpeed);
  Int(s, "windDir", &layer->windDir);
  Float(s, "cloudYOffset", &layer->cloudYOffset);
  Float(s, "cloudHeight", &layer->cloudHeight);
  Float(s, "cloudUscale", &layer->cloudUscale);
  Float(s, "cloudVscale", &layer->cloudVscale);
  Float(s, "cloudDomeAngle", &layer->cloudDomeAngle);
  Int(s, "cloudInvertNimbus", &layer->cloudInvertNimbus);
  Int(s, "cloudNoIllum", &layer->cloudNoIllum);
  Int(s, "cloudRenderOrder", &layer->cloudRenderOrder);
  // A brightness on the 0 to 255 scale: the cells' brightness is a float brought to a byte.
  Limit(&layer->cloudBright, 0, 255);
  if (layer->cloudVariance < 0) layer->cloudVariance = 0;
}

void Hrz_ReadEnvironment() {
  Hrz_SetEnvFileName();
  gDoc = profile::Load(gEnvPath);
  tTrackEnv& e = gTrackEnv;
  const bool night = GmeSetup_Get32(kRsNight) != 0;
  ReadStrip(e);
  e.lightTheta = e.hrzGouraudAngle;
  e.lightRho = 0.125f;
  e.lightingInnerRadius = 0.0f;
  e.lightingOuterRadius = 0.5f;
  e.subclouds.cloudRenderOrder = 0;
  e.clouds.cloudRenderOrder = 1;
  Hrz_ReadCloudLayer(&e.clouds, "clouds");
  Hrz_ReadCloudLayer(&e.subclouds, "subclouds");
  if (e.clouds.cloudType == 0) e.subclouds.cloudType = 0;

  const char* s = "lightning";
  Int(s, "lightningChance", &e.lightningChance);
  Int(s, "lightningOffTicks", &e.lightningOffTicks);
  Float(s, "lightingInnerRadius", &e.lightingInnerRadius);
  Float(s, "lightingOuterRadius", &e.lightingOuterRadius);
  Int(s, "lightingRenderOrder", &e.lightingRenderOrder);
  Litning_ReadSettings(s);
  Limit(&e.lightningChance, 0, 100);
  Limit(&e.lightingInnerRadius, 0.0f, 1.0f);
  Limit(&e.lightingOuterRadius, e.lightingInnerRadius, 1.0f);

  s = "fog";
  Colour(s, "fogColor", &e.fogColor);
  Int(s, "fogDistance", &e.fogDistance);
  Float(s, "fogHorizonDistMult", &e.fogHorizonDistMult);
  Int(s, "fogNumRegions", &e.fogNumRegions);
  if (e.fogHorizonDistMult < 0.0f) e.fogHorizonDistMult = 0.0f;
  Limit(&e.fogNumRegions, 0, kFogMaxRegions);
  FogDistance(&e.fogDistance);
  for (int i = 0; i < e.fogNumRegions; ++i) ReadFogRegion(i, e.fogRegions[i]);

  ReadWeather(gHrzWeather);
  ReadLight(e, night);
  ReadSpecialAndSun(e);
  TrackFx_LoadFile(gEnvPath);
  LightFx_ReadSettings();
  gDoc.reset();
}

void Hrz_LoadTrackEnvironment() {
  // The records are cleared below: a sky still loaded (a track loaded after another without the
  // race's teardown) gives its textures back first.
  Hrz_FreeSkyTextures();
  std::memset(static_cast<void*>(&gTrackEnv), 0, sizeof gTrackEnv);
  gHrzReflection = {};
  gHrzSun = {};
  gHrzReflectionTexture = nullptr;
  std::fill(std::begin(gHrzArtTable), std::end(gHrzArtTable), nullptr);
  gHrzWeather = {};
  tTrackEnv& e = gTrackEnv;
  gHrzWeather.denstiy = 100;
  e.hrzNumArts = 8;
  e.fogDistance = 500;
  gHrzCarLights.allowHeadLights = GmeSetup_Get32(kRsNight) != 0;
  gHrzCarLights.headLightHighBeamBright = 224;
  gHrzCarLights.headLightLowBeamBright = 176;
  e.lightingRenderOrder = 2;
  Hrz_ReadEnvironment();
  Hrz_LoadSkyShapes();
  if (e.hasSun) Hrz_SetSunPoints();
  Hrz_PrepareCloudLayer(&e.clouds);
  Hrz_PrepareCloudLayer(&e.subclouds);
  MathKrv_WrapUnit(&e.hrzAngle);
  MathKrv_WrapUnit(&e.hrzGouraudAngle);
  // The weather cycle's times become its phase ends.
  tHrzWeather& w = gHrzWeather;
  w.fadeTimeOff += w.stayTimeOn;
  w.stayTimeOff += w.fadeTimeOff;
  w.fadeTimeOn += w.stayTimeOff;
  tMatrix3 turned, light;
  MATRIX_roty(&turned, e.lightTheta);
  MATRIX_rotatex(&turned, -e.lightRho, &light);
  gHrzLightDirection = {light.m[2][0], light.m[2][1], light.m[2][2]};
  Hrz_BuildColourRing();
  Hrz_BuildArtTable();
  Hrz_BuildCloudLayer(&e.clouds);
  Hrz_BuildCloudLayer(&e.subclouds);
}

void Hrz_SliceFog(int32_t slice, uint32_t* colour, int32_t* distance) {
  const tTrackEnv& e = gTrackEnv;
  *colour = 0xFF000000u | e.fogColor;
  *distance = e.fogDistance;
  for (int i = 0; i < e.fogNumRegions; ++i) {
    const tFogRegion& r = e.fogRegions[i];
    if (r.s_dist + r.c_dist + r.e_dist == 0 || slice < r.startSlice || slice > r.endSlice) continue;
    uint32_t from = r.c_color;
    int32_t fromDist = r.c_dist;
    float t = 0.0f;
    if (slice < r.centerSlice && r.centerSlice != r.startSlice) {
      t = static_cast<float>(r.centerSlice - slice) / static_cast<float>(r.centerSlice - r.startSlice);
      from = r.s_color;
      fromDist = r.s_dist;
    } else if (slice > r.centerSlice && r.centerSlice != r.endSlice) {
      t = static_cast<float>(slice - r.centerSlice) / static_cast<float>(r.endSlice - r.centerSlice);
      from = r.e_color;
      fromDist = r.e_dist;
    }
    uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
      const float c = static_cast<float>((r.c_color >> shift) & 0xFF), o = static_cast<float>((from >> shift) & 0xFF);
      out |= (static_cast<uint32_t>(std::nearbyint(c * (1.0f - t) + o * t)) & 0xFF) << shift;
    }
    *colour = out;
    *distance = static_cast<int32_t>(
        std::nearbyint(static_cast<float>(r.c_dist) * (1.0f - t) + static_cast<float>(fromDist) * t));
    return;
  }
}

void Hrz_GetSliceFog(uint32_t* colour, int32_t* distance) { Hrz_SliceFog(Camera_GetSlice(), colour, distance); }
