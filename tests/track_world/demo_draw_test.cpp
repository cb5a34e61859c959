// The demo oval drawn from points round it, by day and at night under a car's headlights, in the
// main view and the mirror, with and without the outline test and the detail reduction: every
// quad of the render lists (its list, order, flags, depth key, texture entry, coordinates and
// each corner's screen values, colour and clip code) is written out exactly and the writing's
// checksum compared with the record kept in ref/oval_draw.txt. A change to the drawing that moves
// any bit of what reaches the renderer shows here. CALDREVO_UPDATE_REFERENCES=1 writes the record
// anew; on a mismatch the full writing of the case is left in the build folder for a diff.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "race/sim.h"
#include "render/camera.h"
#include "render/render.h"
#include "shell/gmesetup.h"
#include "support/paths.h"
#include "track/bwdraw.h"
#include "track/bwinit.h"
#include "track/bworld.h"
#include "track/frd.h"
#include "track/lights.h"
#include "world_env.h"

namespace {

std::string BuildPath(const std::string& name) { return testsupport::BuildDir() + "/" + name; }
std::string RecordPath() { return testsupport::SourceDir() + "/tests/track_world/ref/oval_draw.txt"; }

::testing::AssertionResult LoadOval() {
  std::ifstream in(BuildPath("demo/Data/Tracks/Oval/Tr.frd"), std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "the demo oval is missing";
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto* block = static_cast<uint8_t*>(std::aligned_alloc(4, (bytes.size() + 3) & ~size_t{3}));
  std::memcpy(block, bytes.data(), bytes.size());
  std::string why;
  if (!Bwinit_LoadFrdBlock(block, bytes.size(), std::free, &why)) return ::testing::AssertionFailure() << why;
  return ::testing::AssertionSuccess();
}

// Texture entries the oval's polygons name, given every kind of flags in turn, with stand-in
// handles so that a quad's entry can be told.
constexpr uint8_t kFlagCycle[] = {0,
                                  kBWorldTexTranslucent,
                                  kBWorldTexSorted,
                                  kBWorldTexUnlit | kBWorldTexSorted,
                                  kBWorldTexUnlit | kBWorldTexTranslucent,
                                  0};
constexpr int kEntries = 40;
uint8_t gHandles[kEntries];

std::string Hex(float f) {
  char s[32];
  std::snprintf(s, sizeof s, "%a", static_cast<double>(f));
  return s;
}

int EntryOf(const tPolyNode& q) {
  if (!q.texture) return -1;
  for (int i = 0; i < kBWorldTextures; ++i)
    if (q.texture == reinterpret_cast<void* const*>(&gBWorldTextures[i].texture.texture)) return i;
  return -2;
}

void Write(std::ostream& out, char name, const tRenderList& list) {
  for (tRenderNode* n = list.head; n; n = n == list.tail ? nullptr : n->next) {
    const auto& q = *reinterpret_cast<const tPolyNode*>(n);
    out << name << ' ' << int{n->type} << ' ' << std::hex << q.flags << std::dec << ' ' << Hex(n->key) << ' '
        << EntryOf(q);
    for (int i = 0; i < 4; ++i) {
      const tDriverVertex& v = *q.v[i];
      out << " [" << Hex(v.x) << ' ' << Hex(v.y) << ' ' << Hex(v.z) << ' ' << Hex(v.w) << ' ' << std::hex
          << v.colour << ' ' << v.colour2 << std::dec << ' ';
      // The vertex's own coordinates only where the node keeps them (light pools).
      if (q.flags & kNodeNodeUv)
        out << Hex(q.uv[i][0]) << ' ' << Hex(q.uv[i][1]) << ']';
      else
        out << Hex(v.u) << ' ' << Hex(v.v) << ']';
    }
    out << '\n';
  }
}

uint64_t Fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

int Count(const tRenderList& list) {
  int n = 0;
  for (tRenderNode* node = list.head; node; node = node == list.tail ? nullptr : node->next) ++n;
  return n;
}

struct Case {
  const char* name;
  int point;       // the slice the view stands on, in eighths of the track round
  bool backwards;  // looking against the track's direction
  int kind;        // 0 the main view, 1 the mirror
  bool culled;
  int level;   // view distance
  int detail;  // track detail option
  bool night, wet;
  int32_t tick;
};

const Case kCases[] = {
    {"day-start", 0, false, 0, true, 0, 0, false, false, 0},
    {"day-start-unculled", 0, false, 0, false, 0, 0, false, false, 0},
    {"day-quarter", 2, false, 0, true, 0, 0, false, false, 700},
    {"day-back", 5, true, 0, true, 1, 0, false, false, 0},
    {"mirror", 3, true, 1, true, 0, 0, false, false, 0},
    {"reduced", 1, false, 0, true, 2, 2, false, false, 0},
    {"reduced-far", 6, false, 0, false, 3, 4, false, false, 0},
    {"wet", 4, false, 0, true, 0, 0, false, true, 0},
    {"night-pools", 0, false, 0, true, 0, 0, true, false, 0},
    {"night-vertex-light", 0, false, 0, true, 0, 0, true, false, 0},
};

class DemoOvalDraw : public worldtest::Test {
 protected:
  void SetUp() override {
    worldtest::Test::SetUp();
    loaded_ = LoadOval();
    for (int i = 0; i < kEntries; ++i) {
      gBWorldTextures[kBWorldFirstTexture + i].texture.texture = reinterpret_cast<tDtexTexture*>(&gHandles[i]);
      gBWorldTextures[kBWorldFirstTexture + i].flags = kFlagCycle[i % std::size(kFlagCycle)];
    }
    gBWorldTextureCount = kBWorldFirstTexture + kEntries;
  }
  void TearDown() override {
    for (tBWorldTexture& t : gBWorldTextures) t = {};
    gBWorldTextureCount = kBWorldFirstTexture;
    gRaceCars = {};
    gRaceTicks = 0;
    worldtest::Test::TearDown();
  }

  // The view on the case's slice, 3 units above the road, and a car 2 slices ahead of it with its
  // headlights along the road.
  std::string Draw(const Case& c) {
    const int32_t slices = Track_SliceCount();
    const int32_t at = (c.point * slices / 8 + 4) % slices;
    const tTrackSlice* slice = Track_GetSlice(at);
    const float turn = c.backwards ? -1.0f : 1.0f;
    tRenderView view;
    view.kind = c.kind;
    view.mirror = c.kind == 1 ? 1 : 0;
    view.position = {slice->position.x, slice->position.y + 3.0f, slice->position.z};
    view.orientation = {{{turn * slice->right.x, turn * slice->right.y, turn * slice->right.z},
                         {slice->up.x, slice->up.y, slice->up.z},
                         {turn * slice->forward.x, turn * slice->forward.y, turn * slice->forward.z}}};
    MATRIX_transpose(&view.orientation, &view.transposed);
    const tVector3 negated{-view.position.x, -view.position.y, -view.position.z};
    VEC3_mulmatrix(&negated, &view.transposed, &view.translation);
    Camera_GetCurrent()->roadPos.section = at / kFrdSlicesPerSection;

    gGameOptions.graphics.viewDistance = static_cast<teViewDist>(c.level);
    gGameOptions.graphics.trackDetail = static_cast<teTrackDetail>(c.detail);
    gGameOptions.graphics.projtex = c.name == std::string("night-vertex-light") ? 0 : 1;
    GmeSetup_Set32(kRsNight, c.night ? 1 : 0);
    GmeSetup_Set32(kRsRain, c.wet ? 1 : 0);
    BWorld_ApplyViewDistances();
    gRaceTicks = c.tick;

    const tTrackSlice* carSlice = Track_GetSlice((at + 16) % slices);
    light_ = {};
    light_.matrix = {{{carSlice->right.x, carSlice->right.y, carSlice->right.z},
                      {carSlice->up.x, carSlice->up.y, carSlice->up.z},
                      {carSlice->forward.x, carSlice->forward.y, carSlice->forward.z}}};
    const tVector3 lamp{carSlice->position.x, carSlice->position.y + 0.7f, carSlice->position.z};
    tVector3 origin;
    VEC3_mulmatrix(&lamp, &light_.matrix, &origin);
    light_.origin = {-origin.x, -origin.y, -origin.z};
    light_.nearClip = 0.1f;
    light_.fadeStart = 8.0f;
    light_.range = 40.0f;
    light_.colour = 0xFFC0B080u;
    car_ = std::make_unique<Cars_tCar>();
    car_->present = 1;
    car_->headlightView.lightSet = 1;
    car_->headlightView.beam = &light_;
    car_->roadSlice = (at + 16) % slices;
    car_->body.position = carSlice->position;
    gRaceCars = {};
    gRaceCars.cars[0] = car_.get();
    gRaceCars.count = 1;

    Render_ResetArena();
    if (c.culled)
      BWorld_DrawSectionsCulled(&view);
    else
      BWorld_DrawSections(&view);
    std::ostringstream out;
    Write(out, 'P', gBWorldPlainList);
    Write(out, 'S', gBWorldSortedList);
    Write(out, 'F', gBWorldFarList);
    return out.str();
  }

  ::testing::AssertionResult loaded_ = ::testing::AssertionSuccess();
  tLightProjector light_{};
  std::unique_ptr<Cars_tCar> car_;
};

TEST_F(DemoOvalDraw, EveryQuadReachesTheRendererExactlyAsRecorded) {
  if (!loaded_) GTEST_SKIP() << loaded_.message();
  std::map<std::string, std::string> record;
  {
    std::ifstream in(RecordPath());
    std::string name, sums;
    while (in >> name && std::getline(in, sums)) record[name] = sums;
  }
  std::ostringstream fresh;
  const bool update = std::getenv("CALDREVO_UPDATE_REFERENCES") != nullptr;
  int drawn = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = Draw(c);
    char sums[96];
    std::snprintf(sums, sizeof sums, " %d %d %016" PRIx64, Count(gBWorldPlainList), Count(gBWorldSortedList),
                  Fnv(text));
    fresh << c.name << sums << '\n';
    drawn += Count(gBWorldPlainList) + Count(gBWorldSortedList);
    if (update) continue;
    const auto kept = record.find(c.name);
    ASSERT_NE(kept, record.end()) << "no record; CALDREVO_UPDATE_REFERENCES=1 writes one";
    if (kept->second != sums) {
      const std::string dump = BuildPath(std::string("oval_draw_") + c.name + ".txt");
      std::ofstream(dump) << text;
      ADD_FAILURE() << "recorded" << kept->second << ", drawn" << sums << "; the quads are in " << dump;
    }
  }
  // The cases draw something: a view that sees nothing would pin nothing.
  EXPECT_GT(drawn, 1000);
  if (update) std::ofstream(RecordPath()) << fresh.str();
}

}  // namespace
