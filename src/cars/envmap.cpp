#include "cars/envmap.h"

#include <algorithm>
#include <cmath>

#include "audio/audio.h"
#include "graphics/peltrodevice.h"
#include "graphics/set3d.h"
#include "render/hrz.h"
#include "render/render.h"
#include "render/screen.h"

tCarEnvMap gCarEnvMap;

namespace {

tCarEnvMap& M() { return gCarEnvMap; }

bool AllThere() {
  const tCarEnvMap& m = M();
  return m.faceDepth && m.faceTarget && m.firstMap && m.secondMap;
}

void FreeTarget(void*& target) {
  if (target && PELTRO_tfree) PELTRO_tfree(target);
  target = nullptr;
}

// One piece: two rings of six vertices, the given place and texture coordinates for ring r and
// step i, then its ten triangles.
template <class Place>
void AddPiece(Place place) {
  tCarEnvMap& m = M();
  const auto base = static_cast<int32_t>(m.vertexList.size());
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t i = 0; i < 6; ++i) {
      const float t = 0.2f * static_cast<float>(i);
      const float s = 0.70710677f * t - 0.35355338f;
      const float c = std::sqrt(0.25f - s * s);
      m.vertexList.push_back(place(r, t, s, c));
    }
  for (int32_t k = base + 6; k <= base + 10; ++k) {
    for (int32_t v : {k, k - 6, k - 5, k, k - 5, k + 1}) m.indexList.push_back(static_cast<uint16_t>(v));
  }
}

tEnvMapVertex Pixel(float x, float y, float u, float v) { return {x * 256.0f, y * 256.0f, 0.0f, u, v}; }

// The face pasted through its section: the quarter-circle pieces in map pixels, turned into the
// target's screen vertices through the device's orthographic projection (pixels 0..256 across and
// down, as the map is seen), the face target as texture, colour taken from it alone.
int32_t DrawSection(tPeltroDevice* device, int32_t section) {
  tCarEnvMap& m = M();
  float projection[16];
  device->orthoOffCenterRH(projection, 0.0f, 256.0f, 256.0f, 0.0f, 0.0f, 1.0f);
  const int32_t first = section == 0 ? 0 : m.vertexStart[section - 1];
  const int32_t end = m.vertexStart[section];
  std::vector<tDriverVertex> screen(m.vertexBuffer.size());
  const float size = static_cast<float>(m.size);
  for (int32_t i = first; i < end; ++i) {
    const tEnvMapVertex& v = m.vertexBuffer[i];
    // Row vector times the matrix: clip-space x, y, z (w stays 1 for an orthographic one).
    const float cx = v.x * projection[0] + v.y * projection[4] + v.z * projection[8] + projection[12];
    const float cy = v.x * projection[1] + v.y * projection[5] + v.z * projection[9] + projection[13];
    const float cz = v.x * projection[2] + v.y * projection[6] + v.z * projection[10] + projection[14];
    screen[i] = {(cx + 1.0f) * 0.5f * size, (1.0f - cy) * 0.5f * size, cz, 1.0f, 0xFFFFFFFFu, 0u, v.u, v.v};
  }
  if (!PELTRO_drawtrimesh || !PELTRO_setstate || !PELTRO_getstate) return 0;
  if (!device->setTexture(0, m.faceTarget)) return 0;
  return PELTRO_drawtrimesh(m.indexCount[section] / 3, screen.data(), m.indexBuffer.data() + m.indexStart[section]);
}

}  // namespace

int32_t EnvMap_SectionOf(int32_t direction) {
  switch (direction) {
    case 5: return 0;
    case 2: return 1;
    case 1: return 2;
    case 0: return 3;
    case 3: return 4;
    default: return -1;
  }
}

void EnvMap_BuildMesh() {
  tCarEnvMap& m = M();
  m.vertexList.clear();
  m.indexList.clear();
  // Section 0, the centre disc: from the centre out to radius 64, each piece a quarter.
  AddPiece([](int32_t r, float t, float s, float c) {
    return r == 0 ? Pixel(0.5f, 0.5f, 0.5f, 0.5f) : Pixel(0.5f + 0.5f * s, 0.5f - 0.5f * c, 1.0f - t, 0.0f);
  });
  AddPiece([](int32_t r, float t, float s, float c) {
    return r == 0 ? Pixel(0.5f, 0.5f, 0.5f, 0.5f) : Pixel(0.5f + 0.5f * s, 0.5f + 0.5f * c, 1.0f - t, 1.0f);
  });
  AddPiece([](int32_t r, float t, float s, float c) {
    return r == 0 ? Pixel(0.5f, 0.5f, 0.5f, 0.5f) : Pixel(0.5f - 0.5f * c, 0.5f + 0.5f * s, 1.0f, t);
  });
  AddPiece([](int32_t r, float t, float s, float c) {
    return r == 0 ? Pixel(0.5f, 0.5f, 0.5f, 0.5f) : Pixel(0.5f + 0.5f * c, 0.5f + 0.5f * s, 0.0f, t);
  });
  m.indexStart[0] = 0;
  m.indexCount[0] = static_cast<int32_t>(m.indexList.size());
  // Sections 1-4, the outer ring from radius 64 to 128: rings f = 1 and 2.
  for (int32_t section = 1; section <= 4; ++section) {
    m.vertexStart[section - 1] = static_cast<int32_t>(m.vertexList.size());
    m.indexStart[section] = static_cast<int32_t>(m.indexList.size());
    AddPiece([section](int32_t r, float t, float s, float c) {
      const float f = static_cast<float>(r + 1), rr = static_cast<float>(r);
      switch (section) {
        case 1: return Pixel(0.5f + 0.5f * s * f, 0.5f - 0.5f * c * f, t, 0.5f * rr);
        case 2: return Pixel(0.5f - 0.5f * c * f, 0.5f + 0.5f * s * f, 0.5f * rr, t);
        case 3: return Pixel(0.5f + 0.5f * c * f, 0.5f + 0.5f * s * f, 1.0f - 0.5f * rr, t);
        default: return Pixel(0.5f + 0.5f * s * f, 0.5f + 0.5f * c * f, t, 0.5f * rr);
      }
    });
    m.indexCount[section] = static_cast<int32_t>(m.indexList.size()) - m.indexStart[section];
  }
  m.vertexStart[4] = static_cast<int32_t>(m.vertexList.size());
  m.indexBuffer = m.indexList;
  m.vertexBuffer = m.vertexList;
  // The texels a section's paste can take: the paste is flat (w 1), so its coordinates stay
  // within its corners' range, the face is clamped, and a texel of coordinate t is t x 256 taken
  // down. Two texels more on each side than that need (the interpolation's rounding), within the face.
  for (int32_t section = 0; section < kEnvMapSections; ++section) {
    const int32_t first = section == 0 ? 0 : m.vertexStart[section - 1], end = m.vertexStart[section];
    float lo[2] = {1.0f, 1.0f}, hi[2] = {0.0f, 0.0f};
    for (int32_t i = first; i < end; ++i) {
      const tEnvMapVertex& v = m.vertexList[static_cast<size_t>(i)];
      lo[0] = std::min(lo[0], v.u), hi[0] = std::max(hi[0], v.u);
      lo[1] = std::min(lo[1], v.v), hi[1] = std::max(hi[1], v.v);
    }
    for (int32_t axis = 0; axis < 2; ++axis) {
      const auto texel = [](float t) { return static_cast<int32_t>(std::floor(t * kEnvMapFaceSize)); };
      m.reach[section][axis] = std::clamp(texel(lo[axis]) - 2, 0, kEnvMapFaceSize);
      m.reach[section][axis + 2] = std::clamp(texel(hi[axis]) + 3, 0, kEnvMapFaceSize);
    }
  }
}

void EnvMap_Release() {
  tCarEnvMap& m = M();
  m.vertexList.clear();
  m.indexList.clear();
  m.created = 0;
  m.ready = 0;
  FreeTarget(m.secondMap);
  FreeTarget(m.firstMap);
  FreeTarget(m.faceTarget);
  m.faceDepth = 0;
  m.indexBuffer = {};
  m.vertexBuffer = {};
}

void EnvMap_Create() {
  tCarEnvMap& m = M();
  if (m.failed) return;
  if (m.created) EnvMap_Release();
  m.created = 1;
  m.device = Render_GetD3DDevice();
  if (!m.device) return;
  // The target's own format (the back buffer's), 32-bit when it cannot be read.
  m.targetFormat = m.device->targetFormat ? m.device->targetFormat() : 0;
  if (m.targetFormat <= 0) m.targetFormat = kTexArgb8888;
  m.faceTarget = m.device->createTarget(kEnvMapFaceSize, kEnvMapFaceSize, m.targetFormat, 1);
  m.faceDepth = m.faceTarget ? 1 : 0;
  EnvMap_BuildMesh();
  m.firstMap = m.device->createTarget(m.size, m.size, m.targetFormat, 0);
  m.secondMap = m.device->createTarget(m.size, m.size, m.targetFormat, 0);
  m.ready = AllThere() ? 1 : 0;
}

int32_t EnvMap_DrawFace(int32_t direction) {
  tCarEnvMap& m = M();
  const int32_t section = EnvMap_SectionOf(direction);
  if (section < 0 || !m.device) return 1;
  // The driver's states this paste changes, put back afterwards.
  static constexpr int32_t kSaved[] = {kStateDepthMode, kStateDepthWrite, kStateTextureClamp, kStateModulate,
                                       kStateFog,       kStateBlend,      kStateIndexWidth,   kStateAlphaTest};
  intptr_t saved[std::size(kSaved)] = {};
  void* texture = PELTRO_getstate ? reinterpret_cast<void*>(PELTRO_getstate(kStateTexture)) : nullptr;
  for (size_t i = 0; i < std::size(kSaved); ++i) saved[i] = PELTRO_getstate ? PELTRO_getstate(kSaved[i]) : 0;
  if (PELTRO_setstate) {
    PELTRO_setstate(kStateDepthMode, 0);
    PELTRO_setstate(kStateDepthWrite, 0);
    PELTRO_setstate(kStateTextureClamp, 1);
    PELTRO_setstate(kStateModulate, 0);
    PELTRO_setstate(kStateFog, 0);
    PELTRO_setstate(kStateBlend, 0);
    PELTRO_setstate(kStateAlphaTest, 0);
    PELTRO_setstate(kStateIndexWidth, 2);
  }
  const int32_t ok = DrawSection(m.device, section);
  if (PELTRO_setstate) {
    for (size_t i = 0; i < std::size(kSaved); ++i) PELTRO_setstate(kSaved[i], saved[i]);
  }
  m.device->setTexture(0, texture);
  if (!ok) {
    // A device that fails here fails again: no map for the rest of the run.
    EnvMap_Release();
    m.failed = 1;
    return 0;
  }
  return 1;
}

// Weak, as the two binds below: the scene tests' fake world logs these calls in their place.
[[gnu::weak]] void EnvMap_Render() {
  tCarEnvMap& m = M();
  if (!m.created || !AllThere()) return;
  AudioLock lock;
  lock.Acquire();
  tPeltroDevice* device = m.device = Render_GetD3DDevice();
  if (!device) {
    lock.Release();
    return;
  }
  if (PELTRO_flushwindow) PELTRO_flushwindow();
  void* previous = device->getTarget();
  const bool firstWanted = Render_ReflectionPassA() != 0, secondWanted = Render_ReflectionPassB() != 0;
  // Direction 4 (ahead) would come last: it fills no section, so it is not drawn at all.
  static constexpr int32_t kOrder[5] = {5, 2, 1, 0, 3};
  const uint32_t sky = 0xFF000000u | (gHrzClearColour & 0xFFFFFFu);
  for (int32_t n = 0; n < 5; ++n) {
    const int32_t direction = kOrder[n];
    const int32_t* reach = m.reach[EnvMap_SectionOf(direction)];
    if (firstWanted) {
      device->setTarget(m.faceTarget);
      Display_ClearWindow();
      Render_DrawEnvFace(direction, reach);
      device->setTarget(m.firstMap);
      device->beginScene();
      if (n == 0) device->clear(0, 0, m.size, m.size, kDeviceClearTarget | kDeviceClearDepth, sky, 1.0f, 0);
      EnvMap_DrawFace(direction);
      device->endScene();
      if (!AllThere()) break;
    }
    if (secondWanted) {
      device->setTarget(m.faceTarget);
      device->beginScene();
      device->clear(0, 0, kEnvMapFaceSize, kEnvMapFaceSize, kDeviceClearTarget | kDeviceClearDepth, 0xFF000000u, 1.0f,
                    0);
      device->endScene();
      Render_DrawEnvFaceNoSky(direction, reach);
      device->setTarget(m.secondMap);
      device->beginScene();
      if (n == 0) device->clear(0, 0, m.size, m.size, kDeviceClearTarget | kDeviceClearDepth, 0xFF000000u, 1.0f, 0);
      EnvMap_DrawFace(direction);
      device->endScene();
      if (!AllThere()) break;
    }
  }
  device->setTarget(previous);
  lock.Release();
}

[[gnu::weak]] void EnvMap_BindFirst() {
  tCarEnvMap& m = M();
  if (m.firstMap && m.device) m.device->setTexture(0, m.firstMap);
}

[[gnu::weak]] int EnvMap_BindSecond() {
  tCarEnvMap& m = M();
  if (!m.secondMap || !m.device) return 0;
  return m.device->setTexture(0, m.secondMap) ? 1 : 0;
}

