// Assembling a car from archives on disk: the skin's fallbacks, and a car whose skin cannot be
// found failing its own load with the internal error's text rather than ending the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cars/model_kit.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "catalog/apttypes.h"
#include "commlib/crc.h"
#include "graphics/loadshp.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "shell/readyviv.h"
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
  void Chassis(std::vector<std::pair<std::string, std::vector<uint8_t>>> extra) {
    extra.push_back({"part.fce", carkit::ModelBytes({{":Hbody"}, {":Hfirewall"}})});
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

}  // namespace
