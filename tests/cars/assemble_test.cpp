// Assembling a car from archives on disk: the skin's fallbacks, and a car whose skin cannot be
// found failing its own load with the internal error's text rather than ending the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cars/model_kit.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "catalog/apttypes.h"
#include "commlib/crc.h"
#include "graphics/loadshp.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/sysabort.h"
#include "platform/thread.h"
#include "render/draw.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "support/paths.h"
#include "support/recording_driver.h"
#include "support/tempenv.h"
#include "track/bigw.h"

namespace {

namespace fs = std::filesystem;

// One 2 x 2 32-bit picture named `name`.
std::vector<uint8_t> Shapes(const char* name) {
  std::vector<uint8_t> f(16 + 8 + 16 + 16, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  std::memcpy(&f[0], "SHPI", 4);
  put32(4, static_cast<uint32_t>(f.size()));
  put32(8, 1);
  std::memcpy(&f[12], "GIMX", 4);
  std::memcpy(&f[16], name, 4);
  put32(20, 24);
  f[24] = 0x7D;  // 32-bit pixels
  f[28] = 2, f[30] = 2;
  for (size_t i = 40; i < f.size(); ++i) f[i] = 0x80;
  return f;
}

// A file of pictures, each named, of one pixel type (`code`: 0x7D 32-bit, 0x78 16-bit) and
// `width` x 1 pixels of `bytes` bytes each.
struct Pic {
  const char* name;
  uint8_t code;
  std::vector<uint32_t> pixels;
};
std::vector<uint8_t> Pictures(const std::vector<Pic>& pics) {
  std::vector<uint8_t> f(16 + 8 * pics.size(), 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  std::memcpy(&f[0], "SHPI", 4);
  put32(8, static_cast<uint32_t>(pics.size()));
  std::memcpy(&f[12], "GIMX", 4);
  for (size_t i = 0; i < pics.size(); ++i) {
    const Pic& p = pics[i];
    const size_t at = f.size(), bytes = p.code == 0x7D ? 4 : 2;
    std::memcpy(&f[16 + 8 * i], p.name, 4);
    put32(16 + 8 * i + 4, static_cast<uint32_t>(at));
    f.resize(at + 16 + bytes * p.pixels.size(), 0);
    f[at] = p.code;
    f[at + 4] = static_cast<uint8_t>(p.pixels.size());
    f[at + 6] = 1;
    for (size_t k = 0; k < p.pixels.size(); ++k) std::memcpy(&f[at + 16 + bytes * k], &p.pixels[k], bytes);
  }
  put32(4, static_cast<uint32_t>(f.size()));
  return f;
}

std::vector<uint8_t> Archive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
  BigW_tArchive* a = BigW_Create();
  for (const auto& [name, bytes] : files) BigW_Add(a, name.c_str(), static_cast<uint32_t>(bytes.size()), bytes.data());
  uint32_t size = 0;
  void* image = BigW_Write(a, &size);
  BigW_Destroy(a);
  std::vector<uint8_t> out(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
  MEM_free(image);
  return out;
}

// Textures are the shape's name word, so that a test sees which file each came from.
tDtexTexture* NameTexture(uint8_t* file, int32_t index) {
  uint32_t name = 0;
  SHAPE_getname(file, index, &name);
  return reinterpret_cast<tDtexTexture*>(static_cast<uintptr_t>(name));
}
uint32_t Word(const char* s) {
  uint32_t w;
  std::memcpy(&w, s, 4);
  return w;
}

class Assemble : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    ASSERT_TRUE(FILESYS_init(0, 0));
    // An installation of its own, without skins: the data paths an earlier test built (the demo
    // installation's, with its default skin) would answer the skin lookups.
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    Parts_InitPool();
    ReadyViv_Init();
    Parts_SetTextureMaker(NameTexture);
    dir_ = fs::temp_directory_path() / ("assemble." + std::to_string(::getpid()));
    fs::create_directories(dir_);
    car_ = std::make_unique<Parts_tCar>();
    std::snprintf(car_->mName, sizeof car_->mName, "Demo Coupe");
    car_->mRef.vehicleId = 7;
    car_->mRef.skinId = 3;
  }
  void TearDown() override {
    Parts_FreeModels(car_.get());
    for (tPartInfo* i : infos_) delete i;
    Parts_SetTextureMaker(nullptr);
    ReadyViv_CloseAll();
    ReadyViv_Shutdown();
    fs::remove_all(dir_);
    Parts_ClosePool();
    FILESYS_shutdown();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  void Chassis(std::vector<std::pair<std::string, std::vector<uint8_t>>> extra,
               const std::vector<carkit::PartSpec>& body = {{":Hbody"}, {":Hfirewall"}}) {
    extra.push_back({"part.fce", carkit::ModelBytes(body)});
    auto* i = new tPartInfo{};
    i->mPart.mAptId = kAptChassis;
    std::snprintf(i->mFile, sizeof i->mFile, "%s", Write("chas.viv", Archive(extra)).c_str());
    i->mNext = car_->mParts;
    car_->mParts = i;
    infos_.push_back(i);
    auto* d = new tPartInfo{};  // a driver without a model, so that none is added
    d->mPart.mAptId = kAptDriver;
    i->mNext = d;
    infos_.push_back(d);
  }
  testsupport::TempEnv env_;
  fs::path dir_;
  std::unique_ptr<Parts_tCar> car_;
  std::vector<tPartInfo*> infos_;
};

TEST_F(Assemble, TheBodyArchivesSkinStandsInForAMissingSkinFile) {
  Chassis({{"part.fsh", Shapes("body")}});
  std::snprintf(car_->mSkinName, sizeof car_->mSkinName, "nosuch");
  char error[256] = "";
  Mrc_tModel* body = Parts_Assemble(car_.get(), 128, 0, 0, 0, 0, 0, error, sizeof error);
  ASSERT_NE(body, nullptr) << error;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mBodyTex), Word("body"));
  EXPECT_EQ(body->pages[0], car_->mBodyTex);
  EXPECT_STREQ(car_->mSkinName, "nosuch");
  EXPECT_NE(Parts_GetRenderList(car_.get(), 0), nullptr);
  EXPECT_TRUE(car_->mBodyFlags & kBodyFirewall);
}

// The game names its archives with backslashes ("Data\\Models\\ch1.viv"): the body, read whole
// for its check value, is found through the path layer as every other archive is.
TEST_F(Assemble, TheBodyLoadsFromAnArchiveNamedTheGamesWayWithItsCheckValue) {
  Chassis({{"part.fsh", Shapes("body")}});
  std::string name = infos_[0]->mFile;
  name[name.rfind('/')] = '\\';
  std::snprintf(infos_[0]->mFile, sizeof infos_[0]->mFile, "%s", name.c_str());
  char error[256] = "";
  ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 0, 0, 0, 0, error, sizeof error), nullptr) << error;
  std::FILE* f = std::fopen((dir_ / "chas.viv").string().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(fs::file_size(dir_ / "chas.viv")));
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  EXPECT_EQ(infos_[0]->mModelCrc, Crc32(static_cast<int>(bytes.size()), bytes.data()));
}

TEST_F(Assemble, AMissingBodyTextureFailsTheCarWithItsText) {
  Chassis({});
  std::snprintf(car_->mSkinName, sizeof car_->mSkinName, "nosuch");
  char error[256] = "";
  EXPECT_EQ(Parts_Assemble(car_.get(), 128, 0, 0, 0, 0, 0, error, sizeof error), nullptr);
  EXPECT_NE(std::strstr(error, "Internal Error#"), nullptr) << error;
  EXPECT_NE(std::strstr(error, "car:Demo Coupe\nID:0 BPT:7 SKIN:3"), nullptr) << error;
  // The default skin was tried last, and the name cleared with it.
  EXPECT_STREQ(car_->mSkinName, "");
}

TEST_F(Assemble, ACarWithoutABodyModelIsNotAssembled) {
  auto* i = new tPartInfo{};
  i->mPart.mAptId = kAptChassis;
  std::snprintf(i->mFile, sizeof i->mFile, "%s", (dir_ / "gone.viv").string().c_str());
  car_->mParts = i;
  infos_.push_back(i);
  EXPECT_EQ(Parts_Assemble(car_.get(), 128, 0, 0, 0, 0, 0), nullptr);
}

// Assembled with its dashboard, the car's dashboard ends in front of its seated driver: the
// "_W" part level with the driver (raised under the full roof as the dashboard was placed), the
// panel the same distance from it as in its file. The body's bounds centre on (0, 0.8, 0.3).
TEST_F(Assemble, TheDashboardIsBroughtToTheDriver) {
  // This car's body has a seat, and its driver a model in an archive of its own.
  Chassis({{"part.fsh", Shapes("body")},
           {"dash.fce", carkit::ModelBytes({{":Hdash", {0.1f, 0.9f, 0.6f}}, {":Hdash_W", {-0.3f, 0.95f, 0.35f}}})},
           {"dash.fsh", Shapes("dash")}},
          {{":Hbody", {0, 0.8f, 0.3f}, {0.9f, 0.5f, 2.1f}}, {":PPdriver", {-0.4f, 0.5f, -0.2f}}});
  std::snprintf(infos_[1]->mFile, sizeof infos_[1]->mFile, "%s",
                Write("drv.viv", Archive({{"part.fce", carkit::ModelBytes({{":Hdriver"}})}})).c_str());
  char error[256] = "";
  ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 1, 0, 0, 0, error, sizeof error), nullptr) << error;
  auto* dash = static_cast<Mrc_tModel*>(car_->mDash);
  auto* driver = static_cast<Mrc_tModel*>(infos_[1]->mModel);
  ASSERT_TRUE(dash && driver);
  const tVector3 seat = Mrc_PartPosition(driver, 0), w = Mrc_PartPosition(dash, 1), panel = Mrc_PartPosition(dash, 0);
  EXPECT_NEAR(seat.x, -0.4f, 1e-5f);
  EXPECT_NEAR(seat.y, -0.25f, 1e-5f);
  EXPECT_NEAR(seat.z, -0.5f, 1e-5f);
  EXPECT_NEAR(w.x, seat.x, 1e-5f);
  EXPECT_NEAR(w.y, seat.y, 1e-5f);
  EXPECT_NEAR(w.z, seat.z, 1e-5f);
  EXPECT_NEAR(panel.x - w.x, 0.4f, 1e-5f);
  EXPECT_NEAR(panel.y - w.y, -0.05f, 1e-5f);
  EXPECT_NEAR(panel.z - w.z, 0.25f, 1e-5f);
}

// What the part texture maker was given, by shape name: its pixel words, row after row (16-bit
// ones widened).
std::map<uint32_t, std::vector<uint32_t>>& MadePixels() {
  static std::map<uint32_t, std::vector<uint32_t>> made;
  return made;
}
tDtexTexture* PixelTexture(uint8_t* file, int32_t index) {
  uint32_t name = 0;
  SHAPE_getname(file, index, &name);
  const tShapeView v{SHAPE_at(file, index)};
  const int bytes = SHAPE_bpp(v.header) == 32 ? 4 : 2;
  std::vector<uint32_t>& out = MadePixels()[name];
  out.assign(static_cast<size_t>(v.width()) * static_cast<size_t>(v.height()), 0);
  for (size_t k = 0; k < out.size(); ++k) std::memcpy(&out[k], v.pixels() + bytes * k, static_cast<size_t>(bytes));
  return reinterpret_cast<tDtexTexture*>(static_cast<uintptr_t>(name));
}

// The dashboard and a one-picture skin wear the skin's colours: each texel whose alpha marks a
// colour record (20 the first, 40 the second ... 200 the eighth) takes that record's colour at the
// brightness of its blue byte, opaque; every other texel stays. A record is six bytes: hue,
// saturation, top value, contrast, input offset, output offset.
TEST_F(Assemble, TheDashAndTheSkinWearTheSkinsColours) {
  const std::vector<uint32_t> texels = {0x14000080u, 0xC80000C0u, 0x28000050u, 0xFF123456u, 0x15000080u, 0x00000000u};
  Chassis({{"part.fsh", Pictures({{"body", 0x7D, texels}})},
           {"dash.fce", carkit::ModelBytes({{":Hdash"}})},
           {"dash.fsh", Pictures({{"dash", 0x7D, texels}})}});
  Parts_SetTextureMaker(PixelTexture, [](tDtexTexture*) {});
  const struct {
    const char* what;
    uint8_t first[6], second[6], eighth[6];
    std::vector<uint32_t> expected;
  } cases[] = {
      // Pure red at the texel's own brightness lifted by an output offset of +40; grey with the
      // contrast doubled and the input lowered by 20; grey capped at a top value of 100.
      {"red and greys", {0, 255, 255, 128, 128, 148}, {0, 0, 255, 64, 118, 128}, {0, 0, 100, 128, 128, 128},
       {0xFFA80000u, 0xFF646464u, 0xFF787878u, 0xFF123456u, 0x15000080u, 0u}},
      // Another car's paint: the same picture, other colours.
      {"grey, black and cyan", {0, 0, 255, 128, 128, 128}, {0, 0, 0, 128, 128, 128}, {128, 255, 255, 128, 128, 128},
       {0xFF808080u, 0xFF00C0C0u, 0xFF000000u, 0xFF123456u, 0x15000080u, 0u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parts_FreeModels(car_.get());
    car_->mBodyTex = car_->mDashTex = nullptr;
    MadePixels().clear();
    std::memset(car_->mSkinColours, 0x55, sizeof car_->mSkinColours);
    std::memcpy(car_->mSkinColours, c.first, 6);
    std::memcpy(car_->mSkinColours + 6, c.second, 6);
    std::memcpy(car_->mSkinColours + 42, c.eighth, 6);
    char error[256] = "";
    ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 1, 0, 0, 0, error, sizeof error), nullptr) << error;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mBodyTex), Word("body"));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mDashTex), Word("dash"));
    EXPECT_EQ(MadePixels()[Word("body")], c.expected);
    EXPECT_EQ(MadePixels()[Word("dash")], c.expected);
  }
}

// The eighth colour record paints the body: the body colour (opaque) and the spoiler (half
// see-through) are the colour that record gives the brightest texel, whatever the bytes of the
// other records hold. A record is hue, saturation, top value, contrast, input, output offset.
TEST_F(Assemble, TheBodyColourIsWhatTheEighthRecordPaintsTheBrightestTexel) {
  Chassis({{"part.fsh", Shapes("body")}});
  auto* spoiler = new tPartInfo{};
  spoiler->mPart.mAptId = kAptRearSpoiler;
  std::snprintf(spoiler->mFile, sizeof spoiler->mFile, "%s",
                Write("spoiler.viv", Archive({{"part.fce", carkit::ModelBytes({{":Hpart"}})}})).c_str());
  spoiler->mNext = car_->mParts->mNext;
  car_->mParts->mNext = spoiler;
  infos_.push_back(spoiler);
  Parts_SetTextureMaker(PixelTexture, [](tDtexTexture*) {});
  const struct {
    const char* what;
    uint8_t eighth[6];
    uint32_t colour;
  } cases[] = {
      {"the demo's candy red", {0, 228, 255, 128, 128, 128}, 0xFF1B1B},
      {"the demo's teal", {123, 146, 255, 128, 128, 128}, 0x6DFFEE},
      {"grey capped at 100", {0, 0, 100, 128, 128, 128}, 0x646464},
      {"grey capped at 200 lifted by 40", {0, 0, 200, 128, 128, 148}, 0xF0F0F0},
      {"black: a top of 0", {40, 255, 0, 128, 128, 128}, 0x000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parts_FreeModels(car_.get());
    MadePixels().clear();
    // The fourth record's last bytes once stood for the body colour: they count for nothing.
    std::memset(car_->mSkinColours, 0x55, sizeof car_->mSkinColours);
    car_->mSkinColours[21] = 0x12, car_->mSkinColours[22] = 0x34, car_->mSkinColours[23] = 0x56;
    std::memcpy(car_->mSkinColours + 42, c.eighth, 6);
    char error[256] = "";
    ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 0, 0, 0, 0, error, sizeof error), nullptr) << error;
    EXPECT_EQ(car_->mBodyColour, 0xFF000000u | c.colour);
    EXPECT_EQ(MadePixels()[Word("pict")], std::vector<uint32_t>(64, 0x7F000000u | c.colour));
  }
}

// The car widget's loader thread assembles while the race draws: every texture of the skin, the
// dashboard, the driver and the colour textures is made, and the paint done, holding the driver's
// lock; the part textures go through the cache, which holds its own.
std::vector<std::pair<uint32_t, bool>>& LockedCalls() {
  static std::vector<std::pair<uint32_t, bool>> calls;
  return calls;
}
bool HoldsDriverLock() {
  const CRITSECT* lock = Draw_GetLock();
  const uint32_t me = critsect::tOwner ? critsect::tOwner : critsect::NumberThread();
  return lock && lock->owner.load() == me;
}
tDtexTexture* LockCheckingTexture(uint8_t* file, int32_t index) {
  uint32_t name = 0;
  SHAPE_getname(file, index, &name);
  LockedCalls().push_back({name, HoldsDriverLock()});
  return reinterpret_cast<tDtexTexture*>(static_cast<uintptr_t>(name));
}

TEST_F(Assemble, ALoaderThreadMakesTheCarsTexturesUnderTheDriversLock) {
  const bool made = Draw_GetLock() == nullptr;
  if (made) Draw_CreateLock();
  Chassis({{"part.fsh", Shapes("body")},
           {"dash.fce", carkit::ModelBytes({{":Hdash"}, {":Hdash_W"}})},
           {"dash.fsh", Shapes("dash")}},
          {{":Hbody"}, {":PPdriver", {-0.4f, 0.5f, -0.2f}}});
  std::snprintf(infos_[1]->mFile, sizeof infos_[1]->mFile, "%s",
                Write("drv.viv", Archive({{"part.fce", carkit::ModelBytes({{":Hdriver"}, {":Hdriverhead"}})}}))
                    .c_str());
  auto* rim = new tPartInfo{};
  rim->mPart.mAptId = kAptRim;
  rim->mPosition = 1;
  std::snprintf(rim->mFile, sizeof rim->mFile, "%s",
                Write("rim.viv", Archive({{"part.fce", carkit::ModelBytes({{":Hrim"}})}, {"part.fsh", Shapes("rimf")}}))
                    .c_str());
  rim->mNext = car_->mParts->mNext;
  car_->mParts->mNext = rim;
  infos_.push_back(rim);
  Parts_SetTextureMaker(LockCheckingTexture, [](tDtexTexture*) {});
  LockedCalls().clear();
  char error[256] = "";
  Mrc_tModel* body = nullptr;
  std::thread loader([&] { body = Parts_Assemble(car_.get(), 128, 0, 1, 0, 0, 0, error, sizeof error); });
  loader.join();
  ASSERT_NE(body, nullptr) << error;
  EXPECT_FALSE(HoldsDriverLock());
  std::map<uint32_t, bool> locked(LockedCalls().begin(), LockedCalls().end());
  for (const char* name : {"body", "dash", "drvr", "rimf", "pict"}) {
    ASSERT_TRUE(locked.count(Word(name))) << name << " was made";
    EXPECT_TRUE(locked[Word(name)]) << name << " under the lock";
  }
  EXPECT_NE(car_->mDriverTex, nullptr);
  EXPECT_EQ(static_cast<Mrc_tModel*>(infos_[1]->mModel)->pages[0], car_->mDriverTex);
  if (made) Draw_DestroyLock();
}

// A four-picture skin goes to the set as it stands; a 16-bit picture has no alphas to mark
// colours and is used as it is, whatever its high bytes read like.
TEST_F(Assemble, FourPictureSkinsAndSixteenBitPicturesAreNotRepainted) {
  const std::vector<uint32_t> texels = {0x14000080u, 0xC80000C0u, 0xFF123456u};
  const std::vector<uint32_t> words = {0x1414u, 0xC8C8u, 0x2828u};
  Chassis({{"part.fsh", Pictures({{"sk0a", 0x7D, texels}, {"sk1a", 0x7D, texels}})},
           {"dash.fce", carkit::ModelBytes({{":Hdash"}})},
           {"dash.fsh", Pictures({{"d565", 0x78, words}})}});
  // A skin file of the installation's skins folder.
  fs::create_directories(env_.path("Data/Skins"));
  {
    const std::vector<uint8_t> skin = Pictures({{"b565", 0x78, words}});
    std::FILE* f = std::fopen(env_.path("Data/Skins/b565.fsh").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(skin.data(), 1, skin.size(), f);
    std::fclose(f);
  }
  std::memset(car_->mSkinColours, 0, sizeof car_->mSkinColours);
  for (int r = 0; r < 8; ++r) car_->mSkinColours[6 * r] = 85, car_->mSkinColours[6 * r + 1] = 255;
  Parts_SetTextureMaker(PixelTexture, [](tDtexTexture*) {});
  const struct {
    const char* what;
    const char* skin;  // "": the body archive's four pictures
    int32_t fourShape;
  } cases[] = {{"four pictures", "", 1}, {"16-bit skin and dashboard", "b565", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parts_FreeModels(car_.get());
    car_->mBodyTex = car_->mDashTex = nullptr;
    MadePixels().clear();
    std::snprintf(car_->mSkinName, sizeof car_->mSkinName, "%s", c.skin);
    char error[256] = "";
    ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 1, 0, 0, c.fourShape, error, sizeof error), nullptr) << error;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mDashTex), Word("d565"));
    EXPECT_EQ(MadePixels()[Word("d565")], words);
    if (c.fourShape) {
      EXPECT_EQ(car_->mBodyTexSetCount, 2);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mBodyTex), Word("sk0a"));
      EXPECT_EQ(MadePixels()[Word("sk0a")], texels);
      EXPECT_EQ(MadePixels()[Word("sk1a")], texels);
    } else {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mBodyTex), Word("b565"));
      EXPECT_EQ(MadePixels()[Word("b565")], words);
    }
  }
}

// The colour textures: the spoiler painted from the body colour, each axle's rims from the first
// wheel's hub cap art (else the rim's), put on both wheels of the axle; art that is missing
// leaves the texture unset.
TEST_F(Assemble, SpoilerAndRimTexturesGoOnTheirModels) {
  Chassis({{"part.fsh", Shapes("body")}});
  auto add = [&](uint32_t apt, int32_t position, const char* file, std::vector<std::pair<std::string, std::vector<uint8_t>>> files) {
    files.push_back({"part.fce", carkit::ModelBytes({{":Hpart"}})});
    auto* i = new tPartInfo{};
    i->mPart.mAptId = apt;
    i->mPosition = position;
    std::snprintf(i->mFile, sizeof i->mFile, "%s", Write(file, Archive(files)).c_str());
    i->mNext = car_->mParts->mNext;
    car_->mParts->mNext = i;
    infos_.push_back(i);
    return i;
  };
  tPartInfo* spoiler = add(kAptRearSpoiler, 0, "spoiler.viv", {});
  tPartInfo* frontLeft = add(kAptRim, 1, "rimf.viv", {{"part.fsh", Shapes("rimf")}});
  tPartInfo* frontRight = add(kAptRim, 2, "rimf2.viv", {{"part.fsh", Shapes("nope")}});
  tPartInfo* rearLeft = add(kAptRim, 3, "rimr.viv", {});  // no art
  char error[256] = "";
  ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 0, 0, 0, 0, error, sizeof error), nullptr) << error;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mSpoilerTex), Word("pict"));
  EXPECT_EQ(static_cast<Mrc_tModel*>(spoiler->mModel)->pages[0], car_->mSpoilerTex);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mFrontRimTex), Word("rimf"));
  EXPECT_EQ(static_cast<Mrc_tModel*>(frontLeft->mModel)->pages[0], car_->mFrontRimTex);
  EXPECT_EQ(static_cast<Mrc_tModel*>(frontRight->mModel)->pages[0], car_->mFrontRimTex) << "the axle's art";
  EXPECT_EQ(car_->mRearRimTex, nullptr);
  EXPECT_EQ(static_cast<Mrc_tModel*>(rearLeft->mModel)->pages[0], nullptr);
}

// The demo installation's kit as a race assembles it: the wheels' archives carry their pictures
// (the rim's or the hub cap's picture on its axle, the tyre's on its own pages) and a club's
// decal is found in the game art's club file by its id. Textures are named after their shapes.
class DemoKitArt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    ASSERT_TRUE(FILESYS_init(0, 0));
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    // The installation's art folders, as links: the scratch folder's removal leaves them be.
    fs::create_directories(env_.path("Data"));
    for (const char* folder : {"GameArt", "Skins"})
      fs::create_directory_symlink(testsupport::InBuild((std::string("demo/Data/") + folder).c_str()),
                                   env_.path(std::string("Data/") + folder));
    Parts_InitPool();
    ReadyViv_Init();
    Parts_SetTextureMaker(NameTexture, [](tDtexTexture*) {});
    car_ = std::make_unique<Parts_tCar>();
    std::snprintf(car_->mName, sizeof car_->mName, "Kit Coupe");
  }
  void TearDown() override {
    Parts_FreeModels(car_.get());
    for (tPartInfo* i : infos_) delete i;
    Parts_SetTextureMaker(nullptr, nullptr);
    ReadyViv_CloseAll();
    ReadyViv_Shutdown();
    Parts_ClosePool();
    FILESYS_shutdown();
  }
  tPartInfo* Add(uint32_t apt, int32_t position, const char* code) {
    auto* i = new tPartInfo{};
    i->mPart.mAptId = apt;
    i->mPosition = position;
    if (code)
      std::snprintf(i->mFile, sizeof i->mFile, "%s",
                    testsupport::InBuild((std::string("demo/Data/Models/") + code + ".viv").c_str()).c_str());
    tPartInfo** at = &car_->mParts;
    while (*at) at = &(*at)->mNext;
    *at = i;
    infos_.push_back(i);
    return i;
  }
  static uint32_t Named(const void* texture) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texture)); }
  testsupport::TempEnv env_;
  std::unique_ptr<Parts_tCar> car_;
  std::vector<tPartInfo*> infos_;
};

TEST_F(DemoKitArt, WheelsShowTheirPicturesAndAClubItsDecal) {
  Add(kAptChassis, 0, "ch1");
  Add(kAptDriver, 0, nullptr);
  tPartInfo* tyre = nullptr;
  for (int32_t p = 1; p <= 4; ++p) tyre = Add(kAptTire, p, "t01");
  tPartInfo* frontRim = Add(kAptRim, 1, "w01");
  Add(kAptRim, 2, "w01");
  tPartInfo* rearRim = Add(kAptRim, 3, "w02");
  Add(kAptRim, 4, "w02");
  Add(kAptHubCaps, 3, "hc1");
  car_->mRef.clubDecalId = 3;
  char error[256] = "";
  ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 0, 0, 0, 0, error, sizeof error), nullptr) << error;
  EXPECT_EQ(Named(car_->mFrontRimTex), Word("w01r"));
  EXPECT_EQ(Named(car_->mRearRimTex), Word("hc1c")) << "the hub cap's picture before the rim's";
  ASSERT_TRUE(frontRim->mModel && rearRim->mModel && tyre->mModel);
  EXPECT_EQ(Named(static_cast<Mrc_tModel*>(frontRim->mModel)->pages[0]), Word("w01r"));
  EXPECT_EQ(Named(static_cast<Mrc_tModel*>(rearRim->mModel)->pages[0]), Word("hc1c"));
  EXPECT_EQ(Named(static_cast<Mrc_tModel*>(tyre->mModel)->pages[0]), Word("t01a"));
  EXPECT_EQ(Named(car_->mDecalTex), Word("cb03"));
  // Every club of the file has its badge; an id past them finds none and keeps what was there.
  for (int32_t id : {1, 2, 4}) {
    car_->mRef.clubDecalId = static_cast<uint16_t>(id);
    Parts_LoadDecalTexture(car_.get(), 64);
    char name[5];
    std::snprintf(name, sizeof name, "cb%02d", id);
    EXPECT_EQ(Named(car_->mDecalTex), Word(name)) << id;
  }
  car_->mRef.clubDecalId = 99;
  Parts_LoadDecalTexture(car_.get(), 64);
  EXPECT_EQ(Named(car_->mDecalTex), Word("cb04"));
  Parts_SetDecalTexture(car_.get(), nullptr);
}

// The demo's paint: each stock skin's picture is marked all over, so that a car wears its skin
// row's colours; the kit's dashboard is marked along its top strip and pinstripe, its dials and
// plastic keep their own colours. Every record here is green.
TEST_F(DemoKitArt, TheStockSkinsAndTheDashboardWearTheSkinsColours) {
  Add(kAptChassis, 0, "ch1");
  Add(kAptDriver, 0, nullptr);
  Parts_SetTextureMaker(PixelTexture, [](tDtexTexture*) {});
  for (int r = 0; r < 8; ++r) {
    const uint8_t green[6] = {85, 255, 255, 128, 128, 128};
    std::memcpy(car_->mSkinColours + 6 * r, green, 6);
  }
  auto isGreen = [](uint32_t c) {
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return (c >> 24) == 0xFF && g >= 0x10 && r * 4 < g && b * 4 < g;
  };
  for (const char* skin : {"stgred", "stgblk", "rdmwht", "hwgteal", "cvppol"}) {
    SCOPED_TRACE(skin);
    Parts_FreeModels(car_.get());
    MadePixels().clear();
    std::snprintf(car_->mSkinName, sizeof car_->mSkinName, "%s", skin);
    char error[256] = "";
    ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 1, 0, 0, 0, error, sizeof error), nullptr) << error;
    ASSERT_STREQ(car_->mSkinName, skin) << "its own file";
    const std::vector<uint32_t>& body = MadePixels()[Word("skin")];
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(std::count_if(body.begin(), body.end(), isGreen), static_cast<long>(body.size()));
    ASSERT_NE(car_->mDash, nullptr) << "the kit's dashboard";
    const std::vector<uint32_t>& dash = MadePixels()[Word("dash")];
    ASSERT_EQ(dash.size(), 64u * 32u);
    EXPECT_EQ(std::count_if(dash.begin(), dash.begin() + 64, isGreen), 64) << "the strip";
    const long painted = std::count_if(dash.begin(), dash.end(), isGreen);
    EXPECT_GE(painted, 64 * 9) << "the strip and the pinstripe";
    EXPECT_LE(painted, 64 * 12) << "not the dials nor the plastic";
  }
}

// The kit's chassis seats its driver: the driver model of the car reference (here the first
// model's, "driver18") sits on the left seat inside the body, wearing his picture, his head above
// him; the dashboard, made about the same seat, is brought to him with its wheel and stands
// before him, inside the body too.
TEST_F(DemoKitArt, TheDriverSitsInTheCabinAndTheDashboardBeforeHim) {
  Add(kAptChassis, 0, "ch1");
  tPartInfo* driver = Add(kAptDriver, 0, "driver18");
  for (int32_t p = 1; p <= 4; ++p) Add(kAptTire, p, "t01");
  char error[256] = "";
  ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 1, 0, 0, 0, error, sizeof error), nullptr) << error;
  auto* seated = static_cast<Mrc_tModel*>(driver->mModel);
  auto* dash = static_cast<Mrc_tModel*>(car_->mDash);
  ASSERT_TRUE(seated && dash);
  EXPECT_NE(car_->mDriverTex, nullptr);
  EXPECT_EQ(seated->pages[0], car_->mDriverTex);
  const Parts_tRenderEntry *body = nullptr, *head = nullptr;
  for (const Parts_tRenderEntry* e = Parts_GetRenderList(car_.get(), 0); e; e = e->next) {
    if (e->order == 17) body = e;
    if (e->order == 16) head = e;
  }
  ASSERT_TRUE(body && head) << "the driver and his head are drawn";
  EXPECT_EQ(body->model, seated);
  const tVector3 half = car_->mHalfSize;
  const tVector3 hips = Mrc_PartPosition(seated, body->partIndex), crown = Mrc_PartPosition(seated, head->partIndex);
  EXPECT_LT(hips.x, -0.1f) << "the left seat";
  EXPECT_GT(crown.y, hips.y + 0.5f);
  EXPECT_LT(crown.y + 0.12f, half.y) << "under the roof";
  EXPECT_GT(hips.y, -half.y);
  int32_t w = -1, panel = -1;
  for (int32_t p = 0; p < dash->partCount; ++p) {
    char n[kFceNameSize + 1];
    const std::string name = PartsModel_PartName(dash, p, n);
    if (name == ":Hdash_W") w = p;
    if (name == ":Hdash") panel = p;
  }
  ASSERT_TRUE(w >= 0 && panel >= 0);
  const tVector3 wheel = Mrc_PartPosition(dash, w), front = Mrc_PartPosition(dash, panel);
  EXPECT_NEAR(wheel.x, hips.x, 1e-5f);
  EXPECT_NEAR(wheel.y, hips.y, 1e-5f);
  EXPECT_NEAR(wheel.z, hips.z, 1e-5f);
  EXPECT_GT(front.z, hips.z + 0.5f) << "before him";
  EXPECT_LT(front.z, half.z);
  EXPECT_LT(front.y, half.y);
  EXPECT_GT(front.y, hips.y);
}

// The body maker's calls: which shape, at what size, in what format.
struct BodyMade {
  uint32_t name;
  int32_t size, format;
};
std::vector<BodyMade>& BodyCalls() {
  static std::vector<BodyMade> calls;
  return calls;
}
tDtexTexture* BodyTexture(uint8_t* file, int32_t index, int32_t size, int32_t format) {
  uint32_t name = 0;
  SHAPE_getname(file, index, &name);
  BodyCalls().push_back({name, size, format});
  return reinterpret_cast<tDtexTexture*>(static_cast<uintptr_t>(name));
}
std::vector<std::string>& Reports() {
  static std::vector<std::string> texts;
  return texts;
}

// The skin and the dashboard are made in the format the driver offers, at the car's texture size:
// 1-5-5-5 when format 3's capability word has its first bit, else 4-4-4-4 when format 7's has;
// without a driver the part maker makes them as before; a driver offering neither is the fatal
// report (here a hook that returns, and the part maker stands in).
TEST_F(Assemble, TheBodysTexturesTakeTheFormatTheDriverOffers) {
  Chassis({{"part.fsh", Shapes("body")},
           {"dash.fce", carkit::ModelBytes({{":Hdash"}})},
           {"dash.fsh", Shapes("dash")}});
  // Put back however the test ends: the next test of the suite sees neither.
  struct Restore {
    ReportHook hook = SYS_getreporthook();
    ~Restore() {
      SYS_setreporthook(hook);
      Parts_SetBodyTextureMaker(nullptr);
    }
  } restore;
  Parts_SetBodyTextureMaker(BodyTexture);
  // The car is assembled again and again: its name-word textures are given back to nobody.
  Parts_SetTextureMaker(NameTexture, [](tDtexTexture*) {});
  SYS_setreporthook([](const char* text) {
    Reports().push_back(text);
    return 0;
  });
  const struct {
    const char* what;
    bool driver;
    int32_t format3, format7;
    int32_t expected;  // 0: made by the part maker
  } cases[] = {
      {"both offered", true, 1, 1, 3},
      {"only 4-4-4-4", true, 0, 1, 7},
      {"format 3's word without its first bit", true, 4, 1, 7},
      {"only 1-5-5-5", true, 1, 0, 3},
      {"no driver", false, 0, 0, 0},
      {"neither offered", true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BodyCalls().clear();
    Reports().clear();
    Parts_FreeModels(car_.get());
    car_->mBodyTex = car_->mDashTex = nullptr;
    std::unique_ptr<recdriver::RecordingDriver> driver;
    if (c.driver) {
      driver = std::make_unique<recdriver::RecordingDriver>();
      driver->formats[3] = c.format3;
      driver->formats[7] = c.format7;
    }
    char error[256] = "";
    ASSERT_NE(Parts_Assemble(car_.get(), 128, 0, 1, 0, 0, 0, error, sizeof error), nullptr) << error;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mBodyTex), Word("body"));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(car_->mDashTex), Word("dash"));
    if (c.expected) {
      ASSERT_EQ(BodyCalls().size(), 2u);
      EXPECT_EQ(BodyCalls()[0].name, Word("dash"));
      EXPECT_EQ(BodyCalls()[1].name, Word("body"));
      for (const BodyMade& m : BodyCalls()) {
        EXPECT_EQ(m.size, 128);
        EXPECT_EQ(m.format, c.expected);
      }
    } else {
      EXPECT_TRUE(BodyCalls().empty());
    }
    const bool fatal = c.driver && !c.expected;
    ASSERT_EQ(Reports().size(), fatal ? 1u : 0u);
    if (fatal) {
      EXPECT_NE(Reports()[0].find("Cannot support texture type"), std::string::npos) << Reports()[0];
    }
  }
}

}  // namespace
