// Licence plates: the design table, where a plate's characters go, the composed picture against
// the blend computed here, the race texture's cells, and the quad on the car's plate part.
#include "cars/plates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "cars/model_kit.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "catalog/apttypes.h"
#include "graphics/loadshp.h"
#include "platform/clip.h"
#include "platform/mem.h"
#include "platform/transform.h"
#include "render/render.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "support/paths.h"

namespace {

// ---- A shape file made here: 5-6-5 shapes with their comment and points attachments.
struct Shape {
  std::string name;
  int w, h, centreY;
  std::vector<uint16_t> pixels;
  std::string comment;            // none when empty
  std::vector<int32_t> points;    // x, y pairs; none when empty
  int32_t claimedPoints = -1;     // a count word other than the pairs held (a damaged file)
};

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
size_t Round16(size_t n) { return (n + 15) & ~size_t{15}; }

std::vector<uint8_t> ShapeFile(const std::vector<Shape>& shapes) {
  std::vector<uint8_t> f(16 + 8 * shapes.size(), 0);
  std::memcpy(f.data(), "SHPI", 4);
  Put32(f, 8, static_cast<uint32_t>(shapes.size()));
  std::memcpy(f.data() + 12, "G315", 4);
  for (size_t s = 0; s < shapes.size(); ++s) {
    const Shape& sh = shapes[s];
    const size_t at = f.size();
    std::memcpy(f.data() + 16 + 8 * s, sh.name.data(), 4);
    Put32(f, 16 + 8 * s + 4, static_cast<uint32_t>(at));
    // The picture, then its attachments, each record's next word the step to the following one.
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> image(Round16(16 + 2 * sh.pixels.size()), 0);
    SHAPE_setheader(image.data(), SHAPE_typeforbpp(16), sh.w, sh.h);
    image[10] = static_cast<uint8_t>(sh.centreY);
    image[11] = static_cast<uint8_t>(sh.centreY >> 8);
    for (size_t i = 0; i < sh.pixels.size(); ++i) {
      image[16 + 2 * i] = static_cast<uint8_t>(sh.pixels[i]);
      image[17 + 2 * i] = static_cast<uint8_t>(sh.pixels[i] >> 8);
    }
    records.push_back(image);
    if (!sh.points.empty()) {
      std::vector<uint8_t> r(Round16(8 + 4 * sh.points.size()), 0);
      r[0] = 0x7C;
      Put32(r, 4, static_cast<uint32_t>(sh.claimedPoints >= 0 ? sh.claimedPoints : sh.points.size() / 2));
      for (size_t i = 0; i < sh.points.size(); ++i) Put32(r, 8 + 4 * i, static_cast<uint32_t>(sh.points[i]));
      records.push_back(r);
    }
    if (!sh.comment.empty()) {
      std::vector<uint8_t> r(Round16(8 + sh.comment.size() + 1), 0);
      r[0] = 0x6F;
      std::memcpy(r.data() + 8, sh.comment.data(), sh.comment.size());
      records.push_back(r);
    }
    for (size_t r = 0; r + 1 < records.size(); ++r) {
      const size_t step = records[r].size();
      records[r][1] = static_cast<uint8_t>(step);
      records[r][2] = static_cast<uint8_t>(step >> 8);
      records[r][3] = static_cast<uint8_t>(step >> 16);
    }
    for (const auto& r : records) f.insert(f.end(), r.begin(), r.end());
  }
  Put32(f, 4, static_cast<uint32_t>(f.size()));
  return f;
}

// The blend the plate's text is drawn with: each channel widened to 8 bits, text x coverage +
// background x (255 - coverage), over 255, narrowed back.
int Widen(int v, int bits) { return bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4); }
uint16_t Blend(uint16_t background, uint16_t coverage, uint32_t text) {
  const int bits[3] = {5, 6, 5}, shift[3] = {11, 5, 0}, t[3] = {int(text >> 16 & 0xFF), int(text >> 8 & 0xFF), int(text & 0xFF)};
  uint16_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const int mask = (1 << bits[c]) - 1;
    const int b = Widen(background >> shift[c] & mask, bits[c]), k = Widen(coverage >> shift[c] & mask, bits[c]);
    const int o = (t[c] * k + b * (255 - k)) / 255;
    out |= static_cast<uint16_t>((o >> (8 - bits[c])) << shift[c]);
  }
  return out;
}

TEST(PlateDesigns, FiveGroupsWithTheirRegionsTypesAndUniqueCodes) {
  EXPECT_EQ(Plates_CountRegions(), 5);
  const int32_t counts[5] = {51, 10, 10, 3, 3}, types[5] = {0, 0, 2, 1, 0};
  std::set<std::string> codes;
  for (int32_t g = 0; g < 5; ++g) {
    EXPECT_EQ(Plates_CountDesigns(g), counts[g]) << g;
    EXPECT_EQ(Plates_GroupType(g), types[g]) << g;
    for (int32_t r = 0; r < counts[g]; ++r) {
      const char* code = Plates_RegionCode(g, r);
      ASSERT_NE(code, nullptr);
      EXPECT_EQ(std::strlen(code), 4u);
      codes.insert(code);
    }
  }
  EXPECT_EQ(codes.size(), 77u);
  EXPECT_STREQ(Plates_RegionCode(0, 8), "WADC");
  EXPECT_STREQ(Plates_RegionCode(4, 2), "ATAI");
  for (int32_t g : {-1, 5, 99}) {
    EXPECT_EQ(Plates_CountDesigns(g), 0);
    EXPECT_EQ(Plates_GroupType(g), 0);
    EXPECT_EQ(Plates_GroupTextId(g), 0);
    EXPECT_EQ(Plates_RegionCode(g, 0), nullptr);
  }
  EXPECT_EQ(Plates_RegionTextId(1, 10), 0);
  // The keys are the game's text keys.
  EXPECT_GT(Plates_GroupTextId(0), 0);
  EXPECT_GT(Plates_RegionTextId(3, 2), Plates_GroupTextId(0));
  EXPECT_FLOAT_EQ(Plates_HalfWidth(1) * Plates_HeightFactor(1), 0.05f);
  EXPECT_FLOAT_EQ(Plates_HeightFactor(2), 0.33f);
}

TEST(PlateLayout, CharactersAreDealtBetweenTheFieldsAndPlaced) {
  struct Case {
    const char* text;
    int32_t bounds[4];
    const char* shown;
    std::vector<int32_t> x;
  } cases[] = {
      // Two fields of three: A, B and the space right-aligned to 24, C and D from 40.
      {"AB CD", {0, 24, 40, 64}, "AB CD", {0, 8, 16, 40, 48}},
      {"ABCD", {0, 24, 40, 64}, "ABCD", {8, 16, 40, 48}},
      // The default fields join into one of 64: centred, at most 7 characters of 8 that fit.
      {"ABC", {0, 64, 64, 64}, "ABC", {20, 28, 36}},
      {"ABCDEFGH", {0, 64, 64, 64}, "ABCDEFG", {4, 12, 20, 28, 36, 44, 52}},
      {"", {0, 64, 64, 64}, "", {}},
      // Touching fields join; a lone right field is centred in its own span.
      {"XY", {0, 32, 32, 48}, "XY", {16, 24}},
      {"XY", {10, 10, 20, 44}, "XY", {24, 32}},
      {"XY", {8, 40, 60, 60}, "XY", {16, 24}},
      // A field whose end lies before its start holds nothing.
      {"XY", {30, 10, 40, 56}, "XY", {40, 48}},
      {"XY", {30, 10, 64, 64}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" " << c.bounds[0] << "," << c.bounds[1] << ","
                                    << c.bounds[2] << "," << c.bounds[3]);
    Plates_tLayout l;
    Plates_LayoutText(c.text, c.bounds, &l);
    EXPECT_EQ(std::string(l.characters, l.count), c.shown);
    EXPECT_EQ(std::vector<int32_t>(l.x, l.x + l.count), c.x);
  }
}

class PlateArt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
  }
  static constexpr uint16_t kBlue = 0x001F, kGrey = 0x8410, kGreen = 0x07E0;
  // The plate art: ALAB grey with red text and two fields, AAUS green without attachments,
  // BRIT blue with bounds outside the plate; the font's "A" (0041) a 4 x 3 coverage pattern.
  std::vector<uint8_t> Plates() {
    return ShapeFile({{"ALAB", 64, 32, 16, std::vector<uint16_t>(64 * 32, kGrey), "200,40,10", {0, 0, 24, 0, 40, 0, 64, 0}},
                      {"AAUS", 64, 32, 0, std::vector<uint16_t>(64 * 32, kGreen), "", {}},
                      {"BRIT", 64, 32, 20, std::vector<uint16_t>(64 * 32, kBlue), "", {-20, 0, 99, 0, 99, 0, 99, 0}}});
  }
  std::vector<uint16_t> glyph_ = {0xFFFF, 0x0000, 0x8410, 0x07E0,  // full, none, half, green only
                                  0xF800, 0x001F, 0x4208, 0xFFFF,
                                  0x0000, 0x0000, 0x0000, 0x1234};
  std::vector<uint8_t> Font() { return ShapeFile({{"0041", 4, 3, 0, glyph_, "", {}}}); }
};

TEST_F(PlateArt, TheComposedPlateIsTheBackgroundWithTheTextBlendedOverIt) {
  std::vector<uint8_t> plates = Plates(), font = Font();
  ASSERT_EQ(SHAPE_checkfile(plates.data(), plates.size()), 1);
  ASSERT_EQ(SHAPE_checkfile(font.data(), font.size()), 1);
  // "a B": a is drawn as A; B has no glyph (skipped, its place kept); the space draws nothing.
  // Fields [0, 24] and [40, 64]: a, the space, B dealt left, left, right... as the layout says.
  Plates_tPlate plate = {"a B", 0, 0};
  std::vector<uint16_t> image(64 * 32, 0xABCD);
  Plates_ComposePlate(image.data(), 0, 0, 64, 32, plates.data(), font.data(), plate);
  Plates_tLayout layout;
  const int32_t bounds[4] = {0, 24, 40, 64};
  Plates_LayoutText("a B", bounds, &layout);
  ASSERT_EQ(layout.characters[0], 'a');
  std::vector<uint16_t> expected(64 * 32, kGrey);
  const uint32_t text = 200u << 16 | 40u << 8 | 10u;
  // The text row: the centre (16) less 10.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) expected[(6 + y) * 64 + layout.x[0] + x] = Blend(kGrey, glyph_[y * 4 + x], text);
  EXPECT_EQ(image, expected);
}

TEST_F(PlateArt, GroupsWrapTheBoundsAreClampedAndAMissingBackgroundLeavesThePixels) {
  std::vector<uint8_t> plates = Plates(), font = Font();
  struct Case {
    int32_t group, region;
    uint16_t background;
  } cases[] = {
      {7, 0, kGreen},   // 7 is group 2, region 0 its AAUS
      {2, 10, kGreen},  // the region wraps as well
      {3, 0, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.group << "/" << c.region);
    std::vector<uint16_t> image(64 * 32, 0);
    Plates_ComposePlate(image.data(), 0, 0, 64, 32, plates.data(), font.data(), {"", c.group, c.region});
    EXPECT_EQ(image[0], c.background);
    EXPECT_EQ(image[64 * 32 - 1], c.background);
  }
  // BRIT's bounds lie outside the plate: clamped to 0, 64, 64, 64, one centred field.
  int32_t b[4];
  Plates_FieldBounds(SHAPE_find(plates.data(), "BRIT"), b);
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{0, 64, 64, 64}));
  Plates_FieldBounds(SHAPE_find(plates.data(), "AAUS"), b);
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{0, 64, 64, 64}));
  // The BRIT text goes 10 above its centre (20): "A" centred at 28..31, rows 10..12, in black.
  std::vector<uint16_t> image(64 * 32, 0);
  Plates_ComposePlate(image.data(), 0, 0, 64, 32, plates.data(), font.data(), {"A", 3, 0});
  EXPECT_EQ(image[10 * 64 + 28], Blend(kBlue, 0xFFFF, 0));
  EXPECT_EQ(image[9 * 64 + 28], kBlue);
  // No background of the code (the font file has none): the pixels stay, the text is drawn on them.
  std::vector<uint16_t> kept(64 * 32, 0x1111);
  Plates_ComposePlate(kept.data(), 0, 0, 64, 32, font.data(), font.data(), {"", 0, 0});
  EXPECT_EQ(kept, std::vector<uint16_t>(64 * 32, 0x1111));
  // Clipped to the image: a plate half outside a 64 x 32 image writes nothing outside it.
  std::vector<uint16_t> small(64 * 32 + 8, 0x2222);
  Plates_ComposePlate(small.data(), 40, 20, 64, 32, plates.data(), font.data(), {"AAAA", 0, 0});
  EXPECT_EQ(small[19 * 64 + 63], 0x2222);
  EXPECT_EQ(small[20 * 64 + 40], kGrey);
  for (int i = 64 * 32; i < 64 * 32 + 8; ++i) EXPECT_EQ(small[i], 0x2222);
}

// A points record whose count names more pairs than the file holds is cut by the loader's check,
// so the reader never reads past the file; the plate then takes the default fields.
TEST_F(PlateArt, APointsRecordRunningPastTheFileIsCutByTheCheck) {
  Shape damaged{"ALAB", 64, 32, 16, std::vector<uint16_t>(64 * 32, kGrey), "", {0, 0}};
  damaged.claimedPoints = 4000000;
  std::vector<uint8_t> file = ShapeFile({damaged});
  ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1);
  int32_t b[4];
  Plates_FieldBounds(SHAPE_find(file.data(), "ALAB"), b);
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{0, 64, 64, 64}));
}

TEST(PlateAtlas, EachOfEightCarsHasItsCell) {
  struct Case {
    int32_t car;
    float uv[4];
  } cases[] = {{0, {0, 0, 0.5f, 0.25f}}, {1, {0.5f, 0, 1, 0.25f}}, {2, {0, 0.25f, 0.5f, 0.5f}},
               {7, {0.5f, 0.75f, 1, 1}}};
  for (const Case& c : cases) {
    float uv[4];
    Plates_CellUv(c.car, uv);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(uv[i], c.uv[i]) << c.car << " " << i;
  }
}

// The installed demo art holds a background for every region and a glyph for every letter and
// digit a plate can show.
TEST(PlateDemoArt, EveryRegionHasItsBackgroundAndEveryCharacterItsGlyph) {
  auto read = [](const char* name) {
    std::ifstream in(testsupport::InBuild(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  std::vector<uint8_t> plateFile = read("demo/Data/GameArt/plate.fsh"), fontFile = read("demo/Data/GameArt/platefnt.fsh");
  ASSERT_EQ(SHAPE_checkfile(plateFile.data(), plateFile.size()), 1);
  ASSERT_EQ(SHAPE_checkfile(fontFile.data(), fontFile.size()), 1);
  uint8_t* plates = plateFile.data();
  uint8_t* font = fontFile.data();
  for (int32_t g = 0; g < 5; ++g)
    for (int32_t r = 0; r < Plates_CountDesigns(g); ++r) {
      uint8_t* s = SHAPE_find(plates, Plates_RegionCode(g, r));
      ASSERT_NE(s, nullptr) << Plates_RegionCode(g, r);
      EXPECT_EQ(SHAPE_bpp(s), 16);
      EXPECT_EQ(tShapeView{s}.width(), 64);
      EXPECT_EQ(tShapeView{s}.height(), 32);
      ASSERT_NE(SHAPE_comment(s), nullptr);
      int rgb[3];
      EXPECT_EQ(std::sscanf(SHAPE_comment(s), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]), 3);
    }
  for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"; *c; ++c) {
    char name[16];
    std::snprintf(name, sizeof name, "%04x", static_cast<unsigned>(static_cast<uint8_t>(*c)));
    EXPECT_NE(SHAPE_find(font, name), nullptr) << *c;
  }
}

// The plate quad on a car: a box car with its plate part in front of a view at the origin that
// looks down +z; the car faces away (its rear towards the eye) unless turned.
class PlateQuad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    Parts_InitPool();
    parts_ = std::make_unique<Parts_tCar>();
    car_ = std::make_unique<Cars_tCar>();
    car_->parts = parts_.get();
    car_->carFlags = kCarRacer;
    car_->plateCell = 1;
    Plates_CellUv(3, car_->plateUv);
    car_->lightColour = 0xFF808080u;
    car_->viewDistance = 10;
    view_.orientation = view_.transposed = kIdentity;
    TRANSFORM_setprojection(0, 0, 800, 600, 0.5f, 1000.0f, 0.125f, 0.09375f);
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    kept_ = gRenderArena;
    gRenderArena.base = arena_;
    gRenderArena.top = 0;
    gRenderArena.capacity = sizeof arena_ - 100;
    GmeSetup_Set32(kRsMirrored, 0);
  }
  void TearDown() override {
    gRenderArena = kept_;
    GmeSetup_Set32(kRsMirrored, 0);
    if (info_) {
      Mrc_FreeModel(static_cast<Mrc_tModel*>(info_->mModel));
      delete info_;
    }
    Parts_ClosePool();
  }
  void Body(float plateZ, bool withPlate = true) {
    std::vector<carkit::PartSpec> parts = {{":Hbody", {}, {0.9f, 0.6f, 2.2f}}};
    if (withPlate) parts.push_back({":PPlicense", {0.0f, 0.3f, plateZ}});
    info_ = new tPartInfo{};
    info_->mPart.mAptId = kAptChassis;
    info_->mModel = carkit::Model(parts);
    parts_->mParts = info_;
  }
  tRenderList Draw(const tMatrix3& m = kIdentity, tVector3 at = {0, 0, 10}) {
    gRenderArena.top = 0;
    return Plates_AddPlateToList(&view_, car_.get(), at, m);
  }
  static constexpr tMatrix3 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Turned half round about y: the car's front towards the eye.
  static constexpr tMatrix3 kTurned = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  alignas(32) uint8_t arena_[4096];
  tRenderArena kept_;
  std::unique_ptr<Parts_tCar> parts_;
  std::unique_ptr<Cars_tCar> car_;
  tPartInfo* info_ = nullptr;
  tRenderView view_;
};

TEST_F(PlateQuad, ARearPlateFacingTheEyeIsAQuadOfTheCarsCell) {
  Body(0.0f);  // z = 0 counts as a rear plate
  const tRenderList list = Draw();
  ASSERT_NE(list.head, nullptr);
  ASSERT_EQ(list.head->type, kNodeQuad);
  const auto* q = reinterpret_cast<const tPolyNode*>(list.head);
  ASSERT_NE(q->texture, nullptr);
  // Read left to right: the first corner (left u) is on the screen's left.
  EXPECT_LT(q->v[0]->x, q->v[1]->x);
  EXPECT_LT(q->v[0]->y, q->v[3]->y);
  const float u0 = car_->plateUv[0], v0 = car_->plateUv[1], u1 = car_->plateUv[2], v1 = car_->plateUv[3];
  const float expected[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q->uv[i][0], expected[i][0]) << i;
    EXPECT_FLOAT_EQ(q->uv[i][1], expected[i][1]) << i;
  }
  // Group 0 is of type 0: 0.4 m wide, 0.16 m high, 10 m away on an 800-wide quarter-turn view.
  EXPECT_NEAR(q->v[1]->x - q->v[0]->x, 0.4f / 10.0f * 400.0f, 0.5f);
  EXPECT_EQ(q->v[0]->colour, 0xFF808080u);
  EXPECT_EQ(q->v[3]->colour, 0xFF808080u);
  // With the lamps on the top edge is white.
  car_->lightMode = 1;
  q = reinterpret_cast<const tPolyNode*>(Draw().head);
  EXPECT_EQ(q->v[0]->colour, 0xFFFFFFFFu);
  EXPECT_EQ(q->v[2]->colour, 0xFF808080u);
}

TEST_F(PlateQuad, TheFlipSwitchSwapsUAndAFrontPlateReadsFromTheFront) {
  Body(-2.3f);
  GmeSetup_Set32(kRsMirrored, 1);
  auto* q = reinterpret_cast<const tPolyNode*>(Draw().head);
  ASSERT_NE(q, nullptr);
  EXPECT_FLOAT_EQ(q->uv[0][0], car_->plateUv[2]);
  EXPECT_FLOAT_EQ(q->uv[1][0], car_->plateUv[0]);
  GmeSetup_Set32(kRsMirrored, 0);
  TearDown();
  SetUp();
  // A front plate, seen with the car turned towards the eye: its left corner is still on the left.
  Body(2.3f);
  q = reinterpret_cast<const tPolyNode*>(Draw(kTurned).head);
  ASSERT_NE(q, nullptr);
  EXPECT_LT(q->v[0]->x, q->v[1]->x);
}

TEST_F(PlateQuad, NoPartABackFacingPlateOrAFullArenaDrawNothing) {
  Body(-2.3f);
  // The rear plate seen from in front of the car faces away.
  EXPECT_EQ(Draw(kTurned, {0, 0, 10}).head, nullptr);
  // The arena refuses the node: the plate is dropped, nothing else breaks.
  gRenderArena.capacity = 4 * static_cast<int32_t>(sizeof(tDriverVertex)) + 8;
  EXPECT_EQ(Draw().head, nullptr);
  gRenderArena.capacity = sizeof arena_ - 100;
  // Only the first eight cars have a cell.
  car_->plateCell = 0;
  EXPECT_EQ(Draw().head, nullptr);
  car_->plateCell = 1;
  EXPECT_NE(Draw().head, nullptr);
  TearDown();
  SetUp();
  Body(-2.3f, false);
  EXPECT_EQ(Draw().head, nullptr);
}

}  // namespace
