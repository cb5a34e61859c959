// The car reflection map: its paste mesh, and its targets and draws on the recording driver's
// device: which directions reach which map, what an unwanted map keeps, and a failed draw that
// stops the maps for good.
#include "cars/envmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphics/peltrodevice.h"
#include "platform/mem.h"
#include "render/render.h"
#include "shell/gmesetup.h"
#include "shell/platform.h"
#include "support/recording_driver.h"

namespace {

TEST(EnvMapMesh, NinetySixVerticesInFiveSectionsOnTheirRings) {
  gCarEnvMap = {};
  EnvMap_BuildMesh();
  const tCarEnvMap& m = gCarEnvMap;
  ASSERT_EQ(m.vertexList.size(), 96u);
  ASSERT_EQ(m.indexList.size(), 240u);
  EXPECT_EQ(std::vector<int32_t>(m.indexCount, m.indexCount + 5), (std::vector<int32_t>{120, 30, 30, 30, 30}));
  EXPECT_EQ(std::vector<int32_t>(m.indexStart, m.indexStart + 5), (std::vector<int32_t>{0, 120, 150, 180, 210}));
  EXPECT_EQ(std::vector<int32_t>(m.vertexStart, m.vertexStart + 5), (std::vector<int32_t>{48, 60, 72, 84, 96}));
  // Every triangle of a section stays inside its own vertex range.
  for (int32_t s = 0; s < 5; ++s) {
    const int32_t first = s == 0 ? 0 : m.vertexStart[s - 1], end = m.vertexStart[s];
    for (int32_t i = m.indexStart[s]; i < m.indexStart[s] + m.indexCount[s]; ++i) {
      EXPECT_GE(m.indexList[i], first);
      EXPECT_LT(m.indexList[i], end);
    }
  }
  // The rings: s = 0.70710677 t - 0.35355338 and c = sqrt(0.25 - s^2) put the outer ring of the
  // disc at 64 pixels from the centre and the ring's outer edge at 128.
  auto radius = [&](int32_t v) { return std::hypot(m.vertexList[v].x - 128.0f, m.vertexList[v].y - 128.0f); };
  for (int32_t piece = 0; piece < 4; ++piece)
    for (int32_t i = 0; i < 6; ++i) {
      EXPECT_FLOAT_EQ(radius(12 * piece + i), 0.0f);
      EXPECT_NEAR(radius(12 * piece + 6 + i), 64.0f, 1e-3f);
      EXPECT_FLOAT_EQ(m.vertexList[12 * piece + i].u, 0.5f);
    }
  for (int32_t section = 1; section <= 4; ++section)
    for (int32_t i = 0; i < 6; ++i) {
      EXPECT_NEAR(radius(m.vertexStart[section - 1] + i), 64.0f, 1e-3f);
      EXPECT_NEAR(radius(m.vertexStart[section - 1] + 6 + i), 128.0f, 1e-3f);
    }
  // The first vertex of the top piece's outer ring: s = -0.35355338, c = 0.35355338.
  const float s0 = -0.35355338f, c0 = std::sqrt(0.25f - s0 * s0);
  EXPECT_FLOAT_EQ(m.vertexList[6].x, (0.5f + 0.5f * s0) * 256.0f);
  EXPECT_FLOAT_EQ(m.vertexList[6].y, (0.5f - 0.5f * c0) * 256.0f);
  EXPECT_FLOAT_EQ(m.vertexList[6].u, 1.0f);
  EXPECT_FLOAT_EQ(m.vertexList[6].v, 0.0f);
  // The bottom section's outer ring samples the face's far edge.
  EXPECT_FLOAT_EQ(m.vertexList[m.vertexStart[3] + 6].v, 0.5f);
  const int32_t directions[6] = {0, 1, 2, 3, 4, 5}, sections[6] = {3, 2, 1, 4, -1, 0};
  for (int32_t d : directions) EXPECT_EQ(EnvMap_SectionOf(d), sections[d]) << d;
  gCarEnvMap = {};
}

class EnvMapDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    gCarEnvMap = {};
    driver_.device = true;
    driver_.info.renderLevel = 8;
    driver_.info.videoMemory = 16u << 20;
    std::snprintf(driver_.info.description, sizeof driver_.info.description, "%s", "Softz");
    driver_.states[kStateIndexWidth] = 4;
    Platform_ForgetVideoMemory();
    Render_ForgetDevice();
    Render_Init();
    kept_ = gRenderWorld;
    // A world that draws nothing: the faces are the driver calls around it.
    gRenderWorld = {[](const tRenderView*) {}, [](const tRenderView*) {}, [](const tRenderView*) {},
                    [](const tRenderView*) {}, [] {}, [] {}, [] {}, [](int) { return 0; }};
    gGameOptions.graphics.carChrome = 4;
    GmeSetup_Set32(kRsNight, 0);
  }
  void TearDown() override {
    EnvMap_Release();
    gCarEnvMap = {};
    gRenderWorld = kept_;
    gGameOptions.graphics.carChrome = 0;
    GmeSetup_Set32(kRsNight, 0);
    Render_Shutdown();
    Render_ForgetDevice();
    Platform_ForgetVideoMemory();
  }
  // The targets drawn into, in order, by number (0 the window).
  std::vector<intptr_t> Targets() const {
    std::vector<intptr_t> out;
    for (const auto& c : driver_.Of("device.setTarget")) out.push_back(c.args[0]);
    return out;
  }
  static int Number(void* handle) { return recdriver::RecordingDriver::Number(handle); }
  recdriver::RecordingDriver driver_;
  tRenderWorld kept_;
};

TEST_F(EnvMapDevice, CreateMakesTheFaceTargetWithItsDepthAndBothMaps) {
  EnvMap_Create();
  const tCarEnvMap& m = gCarEnvMap;
  EXPECT_EQ(m.created, 1);
  EXPECT_EQ(m.ready, 1);
  const auto made = driver_.Of("device.createTarget");
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].args, (std::vector<intptr_t>{256, 256, kTexArgb8888, 1}));
  EXPECT_EQ(made[1].args, (std::vector<intptr_t>{256, 256, kTexArgb8888, 0}));
  EXPECT_EQ(m.vertexBuffer.size(), 96u);
  // Made again at the next mode set: the old targets go first.
  driver_.Clear();
  EnvMap_Create();
  EXPECT_EQ(driver_.Count("tfree"), 3);
  EXPECT_EQ(driver_.Count("device.createTarget"), 3);
  // A map that cannot be made leaves the record not ready, so the frame never draws it.
  EnvMap_Release();
  driver_.failing = {"device.createTarget"};
  EnvMap_Create();
  EXPECT_EQ(gCarEnvMap.ready, 0);
  EXPECT_EQ(gCarEnvMap.created, 1);
  driver_.failing.clear();
  // Without a device there is nothing to make.
  EnvMap_Release();
  driver_.device = false;
  Render_ForgetDevice();
  EnvMap_Create();
  EXPECT_EQ(gCarEnvMap.ready, 0);
  EXPECT_EQ(gCarEnvMap.device, nullptr);
}

TEST_F(EnvMapDevice, DirectionsFillTheirSectionsAndDirectionFourNone) {
  EnvMap_Create();
  const int face = Number(gCarEnvMap.faceTarget), first = Number(gCarEnvMap.firstMap),
            second = Number(gCarEnvMap.secondMap);
  driver_.Clear();
  // By day at chrome 4 only the first map is wanted.
  EnvMap_Render();
  std::vector<intptr_t> expected;
  for (int n = 0; n < 5; ++n) expected.insert(expected.end(), {face, first});
  expected.push_back(0);  // back to the window
  EXPECT_EQ(Targets(), expected);
  // Each face is drawn within the part of it that its section reads (the last clip before its
  // paste): all of the back face, the top half of the up and down faces, the outer halves of
  // the side faces.
  const std::vector<std::vector<intptr_t>> reaches = {
      {0, 0, 256, 256}, {0, 0, 256, 131}, {0, 0, 131, 256}, {126, 0, 256, 256}, {0, 0, 256, 131}};
  std::vector<std::vector<intptr_t>> clips;
  std::vector<intptr_t> clip;
  for (const auto& c : driver_.calls) {
    if (c.entry == "clip") clip = c.args;
    if (c.entry == "drawtrimesh") clips.push_back(clip);
  }
  EXPECT_EQ(clips, reaches);
  // Five pastes of the sections 0 to 4 in the order of directions 5, 2, 1, 0, 3: the first one's
  // 40 triangles, then 10 each; direction 4 fills no section and is not drawn at all.
  const auto meshes = driver_.Of("drawtrimesh");
  ASSERT_EQ(meshes.size(), 5u);
  EXPECT_EQ(meshes[0].args[0], 40);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(meshes[i].args[0], 10);
  // Each paste's vertices are map pixels (the orthographic projection of 0..256 onto the target).
  ASSERT_EQ(driver_.drawn.size(), 5u);
  for (const auto& p : driver_.drawn)
    for (const tDriverVertex& v : p.v) {
      EXPECT_GE(v.x, -0.01f);
      EXPECT_LE(v.x, 256.01f);
      EXPECT_GE(v.y, -0.01f);
      EXPECT_LE(v.y, 256.01f);
    }
  // Section 1 (direction 2) is the top of the outer ring: every vertex above the centre.
  for (const tDriverVertex& v : driver_.drawn[1].v) EXPECT_LE(v.y, 128.01f);
  // Section 3 (direction 0) is the right of it.
  for (const tDriverVertex& v : driver_.drawn[3].v) EXPECT_GE(v.x, 127.99f);
  // The paste's texture is the face target; the first map was cleared once, to the sky.
  for (const auto& c : driver_.Of("device.setTexture")) {
    if (c.args[1] != 0) {
      EXPECT_EQ(c.args[1], face);
    }
  }
  int firstClears = 0;
  intptr_t target = 0;
  for (const auto& c : driver_.calls) {
    if (c.entry == "device.setTarget") target = c.args[0];
    if (c.entry == "device.clear" && target == first) ++firstClears;
  }
  EXPECT_EQ(firstClears, 1);
  // The unwanted second map stays as it was: never a target, never cleared, never drawn on.
  const std::vector<intptr_t> targets = Targets();
  EXPECT_EQ(std::count(targets.begin(), targets.end(), second), 0);
}

TEST_F(EnvMapDevice, AtNightTheSecondMapAloneIsDrawnOnABlackFace) {
  GmeSetup_Set32(kRsNight, 1);
  EnvMap_Create();
  const int face = Number(gCarEnvMap.faceTarget), first = Number(gCarEnvMap.firstMap),
            second = Number(gCarEnvMap.secondMap);
  driver_.Clear();
  EnvMap_Render();
  const std::vector<intptr_t> targets = Targets();
  EXPECT_EQ(std::count(targets.begin(), targets.end(), first), 0);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), second), 5);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), face), 5);
  // Each face cleared to black, and the second map once.
  const auto clears = driver_.Of("device.clear");
  ASSERT_EQ(clears.size(), 6u);
  for (const auto& c : clears) EXPECT_EQ(static_cast<uint32_t>(c.args[5]), 0xFF000000u);
  EXPECT_EQ(EnvMap_BindSecond(), 1);
}

TEST_F(EnvMapDevice, AFailedPasteStopsTheMapsForTheRestOfTheRun) {
  EnvMap_Create();
  ASSERT_EQ(gCarEnvMap.ready, 1);
  driver_.failing = {"drawtrimesh"};
  driver_.Clear();
  EnvMap_Render();
  // The first paste failed: everything released, the loop left, the window put back.
  EXPECT_EQ(driver_.Count("drawtrimesh"), 1);
  EXPECT_EQ(driver_.Count("tfree"), 3);
  EXPECT_EQ(gCarEnvMap.failed, 1);
  EXPECT_EQ(gCarEnvMap.ready, 0);
  EXPECT_EQ(Targets().back(), 0);
  // Nothing is made again, though the device now draws.
  driver_.failing.clear();
  driver_.Clear();
  EnvMap_Create();
  EXPECT_EQ(driver_.Count("device.createTarget"), 0);
  EnvMap_Render();
  EXPECT_EQ(driver_.Count("drawtrimesh"), 0);
  EXPECT_EQ(EnvMap_BindSecond(), 0);
}

TEST_F(EnvMapDevice, BindingSetsTheMapOnStageZero) {
  EXPECT_EQ(EnvMap_BindSecond(), 0);
  EnvMap_Create();
  driver_.Clear();
  EnvMap_BindFirst();
  EXPECT_EQ(EnvMap_BindSecond(), 1);
  const auto set = driver_.Of("device.setTexture");
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].args, (std::vector<intptr_t>{0, Number(gCarEnvMap.firstMap)}));
  EXPECT_EQ(set[1].args, (std::vector<intptr_t>{0, Number(gCarEnvMap.secondMap)}));
}

}  // namespace
