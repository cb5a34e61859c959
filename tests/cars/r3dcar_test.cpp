// The 3D car's render data: light markers read from part names, the engine and exhaust points,
// the detail level by distance, and the race-number glyphs.
#include "cars/r3dcar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "cars/model_kit.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "catalog/apttypes.h"
#include "platform/mem.h"
#include "physics/newton.h"
#include "platform/clip.h"
#include "platform/transform.h"
#include "render/render.h"
#include "render/view.h"

namespace {

TEST(LightMarkers, NamesParseAsKindColourFlagStyleAndDigits) {
  struct Case {
    const char* name;
    char kind;
    uint32_t colour;
    int32_t flagY;
    char style;
    float size;
    int32_t d2, d3, beam;
  } cases[] = {
      {"HYYN9", 'H', 0xFFFF00, 1, 'N', 1.8f, 5, 0, 1},
      {"HY", 'H', 0xFFFF00, 0, 'N', 1.0f, 5, 0, 1},
      {"TRNN5", 'T', 0xFF0000, 0, 'N', 1.0f, 5, 0, 0},
      {"BRNN5", 'B', 0xFF0000, 0, 'N', 1.0f, 5, 0, 0},
      {"IOYX312", 'I', 0xE4A400, 1, 'X', 0.6f, 1, 2, 1},
      // Side markers never take the Y flag; odd characters fall back to the defaults.
      {"MBY", 'M', 0x0000FF, 0, 'N', 1.0f, 5, 0, 0},
      {"PZ1?x", 'P', 0xFFFFDE, 0, 'N', 1.0f, 5, 0, 0},
  };
  for (const Case& c : cases) {
    R3dCar_tLight l;
    ASSERT_TRUE(R3dCar_ParseLight(c.name, {1, 2, 3}, &l)) << c.name;
    EXPECT_EQ(l.kind, c.kind) << c.name;
    EXPECT_EQ(l.colour, c.colour) << c.name;
    EXPECT_EQ(l.flagY, c.flagY) << c.name;
    EXPECT_EQ(l.style, c.style) << c.name;
    EXPECT_FLOAT_EQ(l.size, c.size) << c.name;
    EXPECT_EQ(l.digit2, c.d2) << c.name;
    EXPECT_EQ(l.digit3, c.d3) << c.name;
    EXPECT_EQ(l.hasBeam, c.beam) << c.name;
    EXPECT_FLOAT_EQ(l.position.y, 2.0f);
  }
  R3dCar_tLight l;
  for (const char* not_a_light : {":Hbody", "", "Xlamp", "hY"}) EXPECT_FALSE(R3dCar_ParseLight(not_a_light, {}, &l)) << not_a_light;
}

TEST(LightMarkers, LitByBrakeGearAndLamps) {
  struct Case {
    char kind;
    int32_t brake, gear, mode;
    bool lit;
  } cases[] = {
      {'B', 0, 2, 2, false}, {'B', 9, 2, 0, true},  {'H', 0, 2, 1, true},  {'H', 0, 2, 0, false},
      {'I', 0, 2, 1, false}, {'I', 0, 2, 2, true},  {'R', 0, 0, 0, true},  {'R', 0, 1, 0, false},
      {'T', 1, 2, 0, true},  {'T', 0, 2, 1, true},  {'T', 0, 2, 0, false}, {'S', 9, 0, 2, false},
  };
  for (const Case& c : cases) {
    R3dCar_tLight l{};
    l.kind = c.kind;
    EXPECT_EQ(R3dCar_LightIsLit(l, c.brake, c.gear, c.mode), c.lit) << c.kind << c.brake << c.gear << c.mode;
  }
}

TEST(DetailLevel, ThresholdsAreExclusiveAndAZeroT0GivesNoNearLevel) {
  float t[4];
  R3dCar_Thresholds(R3dCar_DetailRow(0, 0), 0, 0, 1.0f, t);  // main view, high: 25 50 100 300
  struct Case {
    float distance;
    int32_t level;
  } high[] = {{0, 0}, {24.9f, 0}, {25, 1}, {49.9f, 1}, {50, 2}, {100, 3}, {299, 3}, {300, -1}};
  for (const Case& c : high) EXPECT_EQ(R3dCar_LevelAtDistance(t, c.distance), c.level) << c.distance;
  R3dCar_Thresholds(R3dCar_DetailRow(0, 1), 0, 0, 1.0f, t);  // medium: t0 = 0
  for (float d : {0.0f, 0.01f, 10.0f}) EXPECT_EQ(R3dCar_LevelAtDistance(t, d), 1) << d;
  EXPECT_EQ(R3dCar_LevelAtDistance(t, 25.0f), 2);
  R3dCar_Thresholds(R3dCar_DetailRow(1, 2), 0, 0, 1.0f, t);  // mirror, low: 0 0 35 75
  EXPECT_EQ(R3dCar_LevelAtDistance(t, 0.0f), 2);
}

TEST(DetailLevel, TrafficLowDetailAndZoomScaleTheThresholds) {
  float t[4];
  R3dCar_Thresholds(R3dCar_DetailRow(0, 0), 1, 0, 1.0f, t);
  EXPECT_FLOAT_EQ(t[0], 25.0f);
  EXPECT_FLOAT_EQ(t[1], 75.0f);
  EXPECT_FLOAT_EQ(t[3], 450.0f);
  R3dCar_Thresholds(R3dCar_DetailRow(0, 0), 0, 1, 2.0f, t);
  EXPECT_FLOAT_EQ(t[0], 25.0f * 0.85f * 2.0f);
  EXPECT_FLOAT_EQ(t[3], 600.0f);
  EXPECT_FLOAT_EQ(R3dCar_DetailRow(1, 0).nearDistance, 20.0f);
}

TEST(RaceNumbers, GlyphNamesTakeUpperCase) {
  char names[8][8];
  ASSERT_EQ(R3dCar_NumberGlyphNames("ab", names, 8), 2);
  EXPECT_STREQ(names[0], "0041");
  EXPECT_STREQ(names[1], "0042");
  ASSERT_EQ(R3dCar_NumberGlyphNames("7", names, 8), 1);
  EXPECT_STREQ(names[0], "b037");
  ASSERT_EQ(R3dCar_NumberGlyphNames("\xe9", names, 8), 1);
  EXPECT_STREQ(names[0], "b0c9");
  EXPECT_EQ(R3dCar_NumberGlyphNames("", names, 8), 0);
}

TEST(RaceNumbers, GlyphsAreCentredAndBlendedOverTheBackground) {
  // Two 4 x 6 glyphs, opaque and half-transparent; the glyph art is light on dark, drawn inverted.
  std::vector<uint32_t> opaque(24, 0xFFFFFFFFu), half(24, 0x80FFFFFFu);
  const R3dCar_tGlyph glyphs[2] = {{4, 6, opaque.data()}, {4, 6, half.data()}};
  uint32_t out[32 * 32];
  R3dCar_ComposeNumber(nullptr, glyphs, 2, out);
  // Total width 8, height 6: from x 12 and y 13.
  EXPECT_EQ(out[13 * 32 + 11], 0xFFFFFFFFu);
  EXPECT_EQ(out[12 * 32 + 12], 0xFFFFFFFFu);
  // Opaque white over white: 255 x (255 - 255) / 256 + 1 x 255 / 256 = 0 per channel.
  EXPECT_EQ(out[13 * 32 + 12] & 0xFFFFFF, 0u);
  // Half white over white: 128 x 0 + 128 x 255, over 256.
  EXPECT_EQ(out[13 * 32 + 16] & 0xFF, (128u * 255) >> 8);
  EXPECT_EQ(out[18 * 32 + 19] & 0xFF, (128u * 255) >> 8);
  EXPECT_EQ(out[19 * 32 + 19], 0xFFFFFFFFu);
  // A missing background and missing glyphs leave it white.
  const R3dCar_tGlyph none[1] = {{4, 6, nullptr}};
  R3dCar_ComposeNumber(nullptr, none, 1, out);
  for (uint32_t p : out) ASSERT_EQ(p, 0xFFFFFFFFu);
}

class ScanMarkers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    parts_ = std::make_unique<Parts_tCar>();
    car_ = std::make_unique<Cars_tCar>();
    car_->parts = parts_.get();
  }
  void TearDown() override {
    for (auto& i : infos_) Mrc_FreeModel(static_cast<Mrc_tModel*>(i->mModel));
  }
  void Add(uint32_t apt, Mrc_tModel* m) {
    auto i = std::make_unique<tPartInfo>();
    i->mPart.mAptId = apt;
    i->mModel = m;
    i->mNext = parts_->mParts;
    parts_->mParts = i.get();
    infos_.push_back(std::move(i));
  }
  std::unique_ptr<Parts_tCar> parts_;
  std::unique_ptr<Cars_tCar> car_;
  std::vector<std::unique_ptr<tPartInfo>> infos_;
};

TEST_F(ScanMarkers, ThreeExhaustsKeepTheFirstTwoAndTheEngineIsNamed) {
  Add(kAptChassis, carkit::Model({{":Hbody", {}, {1, 0.5f, 2}},
                                  {":EXHAUST", {0.5f, -0.3f, -2}},
                                  {":EXHAUST2", {-0.5f, -0.3f, -2}},
                                  {":EXHAUST3", {0, -0.3f, -2}},
                                  {":ENGINE", {0, 0.2f, 1.4f}},
                                  {"HYYN9", {-0.7f, 0, 2}},
                                  {"HYYN9", {0.7f, 0, 2}}}));
  Add(kAptRearSpoiler, carkit::Model({{":Hspoiler"}, {"TRNN5", {0, 0.4f, -2}}}));
  R3dCar_ScanModelMarkers(car_.get());
  ASSERT_EQ(car_->exhaustCount, 2);
  EXPECT_FLOAT_EQ(car_->exhaustOffset[0].x, 0.5f);
  EXPECT_FLOAT_EQ(car_->exhaustOffset[1].x, -0.5f);
  EXPECT_FLOAT_EQ(car_->engineOffset.z, 1.4f);
  // The body's lamps, then the other models'.
  ASSERT_EQ(car_->lightCount, 3);
  EXPECT_EQ(car_->lights[2].kind, 'T');
}

TEST_F(ScanMarkers, WithoutNamedPointsTheDefaultsFollowTheModelsSize) {
  Add(kAptChassis, carkit::Model({{":Hbody", {}, {1, 0.5f, 2}}}));
  R3dCar_ScanModelMarkers(car_.get());
  ASSERT_EQ(car_->exhaustCount, 1);
  EXPECT_FLOAT_EQ(car_->exhaustOffset[0].x, 0.75f);
  EXPECT_FLOAT_EQ(car_->exhaustOffset[0].y, -0.25f);
  EXPECT_FLOAT_EQ(car_->exhaustOffset[0].z, -0.87f * 2);
  EXPECT_FLOAT_EQ(car_->engineOffset.z, 0.85f * 2);
  EXPECT_FLOAT_EQ(car_->wheelSize[2].y, 0.19f);
  EXPECT_EQ(car_->lightCount, 0);
}


// The render data of a loaded car: nothing without a body; the reflection map's size by the
// car's kind; the player's fuzzy dice found in a model's second name list.
TEST_F(ScanMarkers, SetupNeedsABodyAndFindsThePlayersFuzzyDice) {
  EXPECT_EQ(R3dCar_SetupCar(car_.get(), 1), -1);
  Add(kAptChassis, carkit::Model({{":Hbody", {}, {1, 0.5f, 2}}, {"HYYN9", {-0.7f, 0, 2}}}));
  Add(kAptFuzzyDice, carkit::Model({{":Hdice"}}, {{":PHfuzzydice", {0, 0.9f, 0.3f}}}));
  R3dCar_RaceStart();
  ASSERT_EQ(R3dCar_SetupCar(car_.get(), 1), 0);
  EXPECT_EQ(car_->envMapSize, 256);
  EXPECT_EQ(car_->lightCount, 1);
  ASSERT_NE(R3dCar_FuzzyDiceModel(), nullptr);
  EXPECT_EQ(R3dCar_FuzzyDiceModel(), infos_[1]->mModel);
  car_->carFlags = kCarTraffic;
  ASSERT_EQ(R3dCar_SetupCar(car_.get(), 0), 0);
  EXPECT_EQ(car_->envMapSize, 128);
  R3dCar_RaceEnd();
  EXPECT_EQ(R3dCar_FuzzyDiceModel(), nullptr);
}

// Drawing: a car of hand-made records in front of a view at the origin looking down +z.
class CarDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    Parts_InitPool();
    parts_ = std::make_unique<Parts_tCar>();
    car_ = std::make_unique<Cars_tCar>();
    car_->parts = parts_.get();
    car_->active = 1;
    car_->present = 1;
    car_->body.orientation = kIdentity;
    view_.orientation = view_.transposed = kIdentity;
    gR3dCarViewServices = {};
  }
  void TearDown() override {
    gR3dCarViewServices = {};
    Parts_FreeRenderLists(parts_.get());
    for (tPartInfo* i : infos_) {
      Mrc_FreeModel(static_cast<Mrc_tModel*>(i->mModel));
      delete i;
    }
    Parts_ClosePool();
  }
  void Add(uint32_t apt, int32_t position, Mrc_tModel* model) {
    auto* i = new tPartInfo{};
    i->mPart.mAptId = apt;
    i->mPosition = position;
    i->mModel = model;
    tPartInfo** at = &parts_->mParts;
    while (*at) at = &(*at)->mNext;
    *at = i;
    infos_.push_back(i);
  }
  void Build() {
    Parts_ComputeBodyFlags(parts_.get());
    for (int l = 0; l < 4; ++l) parts_->mRenderList[l] = Parts_BuildRenderList(parts_.get(), l);
  }
  void PlaceAt(float z) { car_->body.position = {0, 0, z}; }

  static constexpr tMatrix3 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::unique_ptr<Parts_tCar> parts_;
  std::unique_ptr<Cars_tCar> car_;
  std::vector<tPartInfo*> infos_;
  tRenderView view_;
};

Cars_tCar* gTarget = nullptr;
int gShown = 0;

TEST_F(CarDrawing, TheCamerasOwnCarIsDrawnOnlyWhenItsCameraShowsIt) {
  Add(kAptChassis, 0, carkit::Model({{":Hbody", {}, {0.9f, 0.6f, 2.2f}}}));
  Build();
  PlaceAt(10);
  gR3dCarViewServices.targetCar = [] { return gTarget; };
  gR3dCarViewServices.targetShown = [] { return gShown; };
  struct Case {
    bool target;
    int shown;
    int32_t viewKind;
    int32_t level;
  } cases[] = {
      {false, 0, 0, 0},   // another car: drawn at its distance
      {true, 1, 0, 0},    // the chase cameras show their car
      {true, 0, 0, -1},   // the bumper and hood cameras do not
      {true, 1, 1, -1},   // nor does the mirror
      {false, 0, 1, 1},   // another car in the mirror: its own table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << c.shown << c.viewKind);
    gTarget = c.target ? car_.get() : nullptr;
    gShown = c.shown;
    view_.kind = c.viewKind;
    float distance = -1;
    EXPECT_EQ(R3dCar_CarDetail(&view_, car_.get(), &distance), c.level);
  }
  gTarget = nullptr;
}

TEST_F(CarDrawing, ACarBehindTheEyeOrNotPlacedIsNotDrawnAndTheDepthIsTheBoxsMean) {
  Add(kAptChassis, 0, carkit::Model({{":Hbody", {}, {0.9f, 0.6f, 2.2f}}}));
  Build();
  PlaceAt(-10);
  EXPECT_EQ(R3dCar_CarDetail(&view_, car_.get(), nullptr), -1);
  PlaceAt(60);
  float distance = 0;
  // Between t1 (50) and t2 (100) of the high-detail main view.
  EXPECT_EQ(R3dCar_CarDetail(&view_, car_.get(), &distance), 2);
  EXPECT_FLOAT_EQ(distance, 60.0f);
  EXPECT_FLOAT_EQ(car_->viewDistance, 60.0f);
  car_->present = 0;
  EXPECT_EQ(R3dCar_CarDetail(&view_, car_.get(), nullptr), -1);
  EXPECT_EQ(R3dCar_DrawCar(car_.get(), &view_), 0);
}

// Which parts a frame draws by render slot: the head lamps only with the lamps on, the cockpit
// only near, the wheels whatever the distance.
TEST_F(CarDrawing, SlotsFollowTheLampsAndTheDistance) {
  Add(kAptChassis, 0,
      carkit::Model({{":Hbody", {}, {0.9f, 0.6f, 2.2f}},
                     {":Hheadlight"},
                     {":Hinterior"},
                     {":PPLFwheel", {-0.8f, 0.3f, 1.3f}},
                     {":PPRFwheel", {0.8f, 0.3f, 1.3f}}}));
  Add(kAptTire, 1, carkit::Model({{":Htire"}}));
  Add(kAptTire, 2, carkit::Model({{":Htire"}}));
  Build();
  struct Case {
    float z;
    int32_t lamps;
    int32_t drawn;  // body, lamps, interior, two tyres
  } cases[] = {{10, 0, 4}, {10, 1, 5}, {90, 1, 4}, {90, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.z << " " << c.lamps);
    PlaceAt(c.z);
    car_->lightMode = c.lamps;
    const int32_t level = R3dCar_CarDetail(&view_, car_.get(), nullptr);
    ASSERT_GE(level, 0);
    EXPECT_EQ(R3dCar_DrawCar(car_.get(), &view_, level), c.drawn);
  }
}

TEST_F(CarDrawing, DetailDistancesMoveAMetreAFrameUnlessTheCameraCut) {
  Add(kAptChassis, 0, carkit::Model({{":Hbody", {}, {0.9f, 0.6f, 2.2f}}}));
  Build();
  Cars_tCar other{};
  Cars_tCar* cars[2] = {car_.get(), &other};
  car_->detailLevel = 1;
  car_->viewDistance = 20;
  car_->lodDistance = 5;
  other.detailLevel = -1;
  other.lodDistance = 40;
  R3dCar_SmoothDetailDistances(&view_, cars, 2);
  // One car at 20 m costs 1/20, under the budget at 30 frames a second: no scaling.
  EXPECT_FLOAT_EQ(car_->lodDistance, 6.0f);
  EXPECT_FLOAT_EQ(other.lodDistance, 1.0f);
  gR3dCarViewServices.cameraCut = [](int32_t) { return 1; };
  R3dCar_SmoothDetailDistances(&view_, cars, 2);
  EXPECT_FLOAT_EQ(car_->lodDistance, 20.0f);
  // The mirror view leaves them.
  view_.kind = 1;
  car_->viewDistance = 3;
  R3dCar_SmoothDetailDistances(&view_, cars, 2);
  EXPECT_FLOAT_EQ(car_->lodDistance, 20.0f);
}


// The shadow quad: drawn on the road under a car in view, fainter the higher the car stands, and
// dropped (not the frame) without a road, from below it, or when the render arena is full.
TEST_F(CarDrawing, TheShadowLiesUnderTheCarAndFadesWithItsHeight) {
  Add(kAptChassis, 0, carkit::Model({{":Hbody", {}, {0.9f, 0.6f, 2.2f}}}));
  Build();
  alignas(32) static uint8_t arena[4096];
  const tRenderArena kept = gRenderArena;
  gRenderArena.base = arena;
  gRenderArena.top = 0;
  gRenderArena.capacity = sizeof arena - 100;
  // An 800 x 600 view with a quarter-turn field of view.
  TRANSFORM_setprojection(0, 0, 800, 600, 0.5f, 1000.0f, 0.125f, 0.09375f);
  CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  view_.position = {0, 1.2f, 0};
  view_.translation = {0, -1.2f, 0};
  PlaceAt(10);
  car_->body.position.y = 0.65f;
  car_->body.groundHeight = 0.0f;
  car_->viewDistance = 10;
  struct Case {
    float clearance;
    float ground;
    float eyeY;
    int32_t capacity;
    int32_t drawn;
    uint32_t alpha;
  } cases[] = {
      {0.0f, 0.0f, 1.2f, 3996, 1, 0x90},
      {1.5f, 0.0f, 1.2f, 3996, 1, 0x48},  // half of it at 1.5 m
      {9.0f, 0.0f, 1.2f, 3996, 1, 0x24},  // never below a quarter
      {0.0f, kNewtonNoGround, 1.2f, 3996, 0, 0},
      {0.0f, 0.0f, -1.0f, 3996, 0, 0},
      {0.0f, 0.0f, 1.2f, 64, 0, 0},  // the arena refuses the vertices
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clearance << " " << c.ground << " " << c.eyeY << " " << c.capacity);
    gRenderArena.top = 0;
    gRenderArena.capacity = c.capacity;
    car_->body.lowestClearance = c.clearance;
    car_->body.groundHeight = c.ground;
    view_.position.y = c.eyeY;
    view_.translation.y = -c.eyeY;
    tRenderList list{};
    ASSERT_EQ(R3dCar_DrawShadow(car_.get(), &view_, &list), c.drawn);
    if (!c.drawn) {
      EXPECT_EQ(list.head, nullptr);
      continue;
    }
    ASSERT_NE(list.head, nullptr);
    EXPECT_EQ(list.head->type, kNodeQuad);
    const auto* q = reinterpret_cast<const tPolyNode*>(list.head);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q->v[i]->colour >> 24, c.alpha);
  }
  gRenderArena = kept;
}


// Lamp glows: a lamp faces its own way (the brake lamps backwards), a broken one stays dark, the
// tail lamp brightens with the brake, and the head lamps grow on full beam.
TEST_F(CarDrawing, LampsGlowTowardsTheirSideWhenLitAndNotBroken) {
  car_->lightCount = 0;
  auto lamp = [&](const char* name, tVector3 at) {
    ASSERT_TRUE(R3dCar_ParseLight(name, at, &car_->lights[car_->lightCount]));
    ++car_->lightCount;
  };
  lamp("BRNN5", {-0.6f, 0.5f, -2.0f});
  lamp("TRNN5", {0.6f, 0.5f, -2.0f});
  lamp("HYYN9", {-0.6f, 0.5f, 2.0f});
  car_->lightColour = 0xFF000000u;  // a dark car: no fade (k = 1)
  const tVector3 at{0, 0, 0};
  R3dCar_tGlow glows[8];
  struct Case {
    float eyeZ;
    uint8_t brake;
    int32_t lightMode;
    uint8_t brakeLampBroken;
    std::vector<std::pair<uint32_t, float>> glows;  // alpha, size
  } cases[] = {
      {-20, 1, 0, 0, {{198, 0.8f}, {198, 0.8f}, {198, 0.2f}}},  // behind, braking: brake and tail lamps
      {-20, 1, 0, 1, {{198, 0.8f}, {198, 0.2f}}},               // the brake lamp broken
      {-20, 0, 1, 0, {{128, 0.8f}, {128, 0.2f}}},               // lamps on, no brake: a dimmer tail
      {20, 1, 0, 0, {}},                                        // in front: the rear lamps face away
      {20, 0, 1, 0, {{198, 0.8f * 1.8f}, {198, 0.08f * 1.8f}}},
      {20, 0, 2, 0, {{198, 1.2f * 1.8f}, {198, 0.12f * 1.8f}}},  // full beam
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.eyeZ << " brake " << int(c.brake) << " lamps " << c.lightMode);
    car_->brake = c.brake;
    car_->lightMode = c.lightMode;
    car_->gear = 2;
    parts_->mDamageLive[0] = c.brakeLampBroken;
    const int32_t n = R3dCar_LightGlows(car_.get(), at, kIdentity, {0, 0.5f, c.eyeZ}, glows, 8);
    ASSERT_EQ(n, static_cast<int32_t>(c.glows.size()));
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(glows[i].colour >> 24, c.glows[i].first) << i;
      EXPECT_NEAR(glows[i].size, c.glows[i].second, 0.01f) << i;  // the eye a little off the lamp's axis
    }
  }
}

}  // namespace
