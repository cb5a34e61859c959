// The light a 3D car is drawn in (other cars' headlights, the race's light sources, the shadow
// tints, the front end's lighting) and the race-number pictures and textures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/r3dcar.h"
#include "graphics/loadshp.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "shell/gmesetup.h"
#include "track/cars.h"
#include "track/lights.h"

namespace {

constexpr tMatrix3 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

class CarLight : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gRaceCars;
    gRaceCars = {};
    gLightSources = {};
    gR3dCarViewServices = {};
    for (auto& c : cars_) {
      c = std::make_unique<Cars_tCar>();
      c->active = 1;
      c->body.orientation = kIdentity;
      gRaceCars.cars[gRaceCars.count++] = c.get();
    }
    // Car 1 shines down +z from the origin: lit from 10 to 40 m, a grey beam.
    Cars_tHeadlightView& v = cars_[1]->headlightView;
    cars_[1]->lightMode = 1;
    v.lightSet = 1;
    v.eye = {0, 0, 0};
    v.matrix = v.transpose = kIdentity;
    v.nearDistance = 10;
    v.farDistance = 40;
    v.colour = 0xFFB0B0B0u;
  }
  void TearDown() override {
    gRaceCars = saved_;
    gLightSources = {};
    gR3dCarViewServices = {};
    gGameOptions.graphics.carDetail = teCarDetail{};
  }
  Cars_tCarTable saved_;
  std::unique_ptr<Cars_tCar> cars_[3];
};

TEST_F(CarLight, OtherCarsHeadlightsAddTheirWeightedColourWhileTheyLightTheScene) {
  gR3dCarViewServices.headlightsLightScene = [] { return 1; };
  struct Case {
    const char* what;
    tVector3 at;
    int32_t lamps;
    int32_t lightSet;
    uint32_t colour;  // for a dark grey car 0xFF404040
  } cases[] = {
      {"straight ahead at half the range", {0, 0, 20}, 1, 1, 0xFF989898u},   // weight 1 x 0.5: 0xB0 / 2 = 88
      {"off to the side", {5, 0, 20}, 1, 1, 0xFF828282u},                    // (1 - 5/20) x 0.5 = 0.375: 66
      {"nearer than the beam starts", {0, 0, 5}, 1, 1, 0xFF404040u},
      {"beyond its end", {0, 0, 41}, 1, 1, 0xFF404040u},
      {"outside the cone", {25, 0, 20}, 1, 1, 0xFF404040u},
      {"lamps off", {0, 0, 20}, 0, 1, 0xFF404040u},
      {"no light set (broken lamps)", {0, 0, 20}, 1, 0, 0xFF404040u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cars_[0]->body.position = c.at;
    cars_[1]->lightMode = c.lamps;
    cars_[1]->headlightView.lightSet = c.lightSet;
    tVector3 v = {0, 0, 0};
    EXPECT_EQ(R3dCar_AddCarHeadlights(cars_[0].get(), 0xFF404040u, &v), c.colour);
    // The vector turns towards the lamp (back down -z) only when the light reached the car.
    if (c.colour != 0xFF404040u) {
      EXPECT_LT(v.z, 0.0f);
    } else {
      EXPECT_EQ(v.z, 0.0f);
    }
  }
  // A car never lights itself, and nothing is added while headlights do not light the scene.
  cars_[1]->lightMode = 1;
  cars_[1]->headlightView.lightSet = 1;
  cars_[1]->body.position = {0, 0, 20};
  EXPECT_EQ(R3dCar_AddCarHeadlights(cars_[1].get(), 0xFF404040u, nullptr), 0xFF404040u);
  cars_[0]->body.position = {0, 0, 20};
  gR3dCarViewServices.headlightsLightScene = [] { return 0; };
  EXPECT_EQ(R3dCar_AddCarHeadlights(cars_[0].get(), 0xFF404040u, nullptr), 0xFF404040u);
}

TEST_F(CarLight, TwoLightsAverageTheirContributionsAndTheChannelsClamp) {
  gR3dCarViewServices.headlightsLightScene = [] { return 1; };
  cars_[0]->body.position = {0, 0, 20};
  // Car 2's beam reaches the same point at full weight near its start: 0xFF x (1 - 10/40) = 191.
  cars_[2]->lightMode = 2;
  Cars_tHeadlightView& v = cars_[2]->headlightView;
  v = cars_[1]->headlightView;
  v.eye = {0, 0, 10};
  v.nearDistance = 5;
  v.colour = 0xFFFFFFFFu;
  // (88 + 191) / 2 = 139 over 0x40: 203; a light car clamps at 255.
  EXPECT_EQ(R3dCar_AddCarHeadlights(cars_[0].get(), 0xFF404040u, nullptr), 0xFFCBCBCBu);
  EXPECT_EQ(R3dCar_AddCarHeadlights(cars_[0].get(), 0x00A0A0A0u, nullptr), 0xFFFFFFFFu);
}

TEST_F(CarLight, TheRacesLightSourcesLightWithinTheirRadius) {
  gR3dCarViewServices.headlightsLightScene = [] { return 1; };
  cars_[1]->lightMode = 0;
  tLightSource lamp{};
  lamp.on = 1;
  lamp.projector.matrix = kIdentity;
  lamp.projector.origin = {0, 0, -10};  // the lamp stands at z = 10 and shines down +z
  lamp.projector.nearClip = 1;
  lamp.projector.range = 20;
  lamp.projector.halfSize = 2;
  lamp.projector.colour = 0xFF806040u;
  gLightSources.count = 1;
  gLightSources.sources[0] = &lamp;
  struct Case {
    tVector3 at;
    uint32_t colour;
  } cases[] = {
      {{1, 1, 20}, 0xFF403020u},   // 10 m along: weight 0.5
      {{0, 0, 25}, 0xFF201810u},   // 15 m: 0.25
      {{2, 1, 20}, 0xFF000000u},   // outside its radius
      {{0, 0, 10.5f}, 0xFF000000u},  // before its near distance
  };
  for (const Case& c : cases) {
    cars_[0]->body.position = c.at;
    tVector3 v = {0, 0, 0};
    EXPECT_EQ(R3dCar_AddCarHeadlights(cars_[0].get(), 0xFF000000u, &v), c.colour) << c.at.z;
    if (c.colour != 0xFF000000u) {
      EXPECT_LT(v.z, 0.0f) << "towards the lamp";
    }
  }
  lamp.on = 0;
  cars_[0]->body.position = {0, 0, 20};
  EXPECT_EQ(R3dCar_AddCarHeadlights(cars_[0].get(), 0xFF000000u, nullptr), 0xFF000000u);
}

TEST_F(CarLight, ShadowTintsFollowTheSkyAndTheCarsLight) {
  gR3dCarViewServices.skyColour = [] { return 0xFF808080u; };
  uint32_t t[2];
  struct Case {
    const char* what;
    uint32_t light, paint;
    uint32_t tint0, tint1;
  } cases[] = {
      // Value 255 x 128 / 512 = 63, + 128: grey with its value as alpha.
      {"white light", 0xFFFFFFFFu, 0, 0xBFBFBFBFu, 0xBFBFBFBFu},
      // A white paint darkens the first tint by a quarter of its value.
      {"white paint", 0xFFFFFFFFu, 0xFFFFFFFFu, 0x80808080u, 0xBFBFBFBFu},
      // No light: the value never drops below 127.
      {"black light", 0xFF000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu, 0x80808080u},
  };
  Parts_tCar parts{};
  cars_[0]->parts = &parts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    parts.mBodyColour = c.paint;
    ASSERT_EQ(R3dCar_ShadowColours(0, cars_[0].get(), c.light, t), 1);
    EXPECT_EQ(t[0], c.tint0);
    EXPECT_EQ(t[1], c.tint1);
  }
  // A coloured sky gives its hue to both.
  gR3dCarViewServices.skyColour = [] { return 0xFF2040C0u; };
  ASSERT_EQ(R3dCar_ShadowColours(0, cars_[0].get(), 0xFFFFFFFFu, t), 1);
  EXPECT_GT(t[1] & 0xFF, (t[1] >> 16) & 0xFF) << "bluer than red";
  EXPECT_EQ(R3dCar_ShadowColours(1, cars_[0].get(), 0xFFFFFFFFu, t), 0) << "the mirror view";
  EXPECT_EQ(t[0] | t[1], 0u);
  gGameOptions.graphics.carDetail = static_cast<teCarDetail>(2);
  EXPECT_EQ(R3dCar_ShadowColours(0, cars_[0].get(), 0xFFFFFFFFu, t), 0) << "the lowest car detail";
}

TEST_F(CarLight, TheFrontEndLightsACarFromTheSceneAndTheModifiers) {
  // No track: the road's light is full; the vector is the scene light's.
  gR3dCarViewServices.sceneLight = [] { return tVector3{0, 1, 0}; };
  gR3dCarViewServices.headlightsLightScene = [] { return 1; };
  cars_[0]->body.position = {0, 0, 20};
  R3dCar_LightCarForView(cars_[0].get(), 0);
  EXPECT_EQ(cars_[0]->lightColour, 0xFFFFFFFFu);
  EXPECT_EQ(cars_[0]->lightVector.y, 1.0f);
  EXPECT_EQ(cars_[0]->lightVector.z, 0.0f);
  // With modifiers: car 1's beam adds (0, 0, -0.5) to the scene light, then normalised.
  R3dCar_LightCarForView(cars_[0].get(), 1);
  EXPECT_NEAR(cars_[0]->lightVector.y, 1.0f / std::sqrt(1.25f), 1e-5f);
  EXPECT_NEAR(cars_[0]->lightVector.z, -0.5f / std::sqrt(1.25f), 1e-5f);
  // Without a scene light the vector falls back to it even when the sum is zero.
  cars_[0]->body.position = {0, 0, 100};
  R3dCar_LightCarForView(cars_[0].get(), 1);
  EXPECT_EQ(cars_[0]->lightVector.y, 1.0f);
}

// A shape file of 32-bit shapes, each filled with one colour.
std::vector<uint8_t> ShapeFile(const std::vector<std::tuple<const char*, int, int, uint32_t>>& shapes) {
  std::vector<uint8_t> f(16 + 8 * shapes.size());
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(f.data(), "SHPI", 4);
  le32(8, static_cast<uint32_t>(shapes.size()));
  std::memcpy(f.data() + 12, "G315", 4);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const auto& [name, w, h, colour] = shapes[i];
    std::memcpy(f.data() + 16 + 8 * i, name, 4);
    le32(16 + 8 * i + 4, static_cast<uint32_t>(f.size()));
    const size_t at = f.size();
    f.resize(at + 16 + 4 * static_cast<size_t>(w * h));
    SHAPE_setheader(f.data() + at, SHAPE_typeforbpp(32), w, h);
    for (int p = 0; p < w * h; ++p) le32(at + 16 + 4 * static_cast<size_t>(p), colour);
  }
  le32(4, static_cast<uint32_t>(f.size()));
  return f;
}

TEST(RaceNumbers, ThePictureTakesTheBackgroundAndTheGlyphsOfTheArt) {
  // A grey background and a solid white 4 x 6 glyph for "1": printed black, centred.
  std::vector<uint8_t> art = ShapeFile({{"gn32", 32, 32, 0xFF808080u}, {"b031", 4, 6, 0xFFFFFFFFu}});
  ASSERT_TRUE(SHAPE_checkfile(art.data(), art.size()));
  uint32_t px[32 * 32];
  R3dCar_NumberPicture(art.data(), "1", px);
  EXPECT_EQ(px[0], 0xFF808080u);
  // The glyph's pixels from (14, 13): a = 255 over grey gives (255 x 0 + 1 x 0x80) >> 8 = 0 per
  // channel, the alpha likewise.
  EXPECT_EQ(px[13 * 32 + 14], 0u);
  EXPECT_EQ(px[18 * 32 + 17], 0u);
  EXPECT_EQ(px[13 * 32 + 13], 0xFF808080u) << "left of the glyph";
  EXPECT_EQ(px[12 * 32 + 14], 0xFF808080u) << "above it";
  // A two-character number wants the small glyphs, which this art lacks: the background alone.
  R3dCar_NumberPicture(art.data(), "11", px);
  EXPECT_EQ(px[16 * 32 + 16], 0xFF808080u);
  // No art: white.
  R3dCar_NumberPicture(nullptr, "7", px);
  EXPECT_EQ(px[16 * 32 + 16], 0xFFFFFFFFu);
}

std::vector<std::vector<uint8_t>> gMade;
tDtexTexture* RecordTexture(uint8_t* file, int32_t index) {
  const size_t size = 24 + 16 + 32 * 32 * 4;
  gMade.emplace_back(file, file + size);
  EXPECT_TRUE(SHAPE_checkfile(gMade.back().data(), size));
  EXPECT_EQ(index, 0);
  return reinterpret_cast<tDtexTexture*>(gMade.size());
}
void ForgetTexture(tDtexTexture*) {}

TEST_F(CarLight, RaceNumbersAreMadeForRacersWithANumberAndNotForTraffic) {
  if (!MEM_pool(0)) MEM_init(16u << 20);
  ASSERT_TRUE(FILESYS_init(0, 0));  // the number art is looked for (and not found here)
  gMade.clear();
  Parts_SetTextureMaker(RecordTexture, ForgetTexture);
  Parts_tCar parts[3] = {};
  tPlayerSlot slots[3];
  slots[0].kind = kSlotHuman;
  std::memcpy(slots[0].raceNumber, "42", 2);
  slots[1].kind = kSlotTraffic;
  std::memcpy(slots[1].raceNumber, "7", 1);
  slots[2].kind = kSlotComputer;  // no number
  for (int i = 0; i < 3; ++i) {
    cars_[i]->parts = &parts[i];
    cars_[i]->playerSlot = &slots[i];
  }
  R3dCar_BuildNumberTextures();
  Parts_SetTextureMaker(nullptr);
  FILESYS_shutdown();
  ASSERT_EQ(gMade.size(), 1u);
  EXPECT_NE(parts[0].mNumberTex, nullptr);
  EXPECT_EQ(parts[1].mNumberTex, nullptr);
  EXPECT_EQ(parts[2].mNumberTex, nullptr);
  const tShapeView shape{SHAPE_at(gMade[0].data(), 0)};
  EXPECT_EQ(shape.width(), 32);
  EXPECT_EQ(shape.height(), 32);
}

}  // namespace
