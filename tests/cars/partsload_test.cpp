// Loading a car's part models from its archives: which records load, from which archive, the
// body's check value, and archives that are missing, cut short or hold a bad model.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cars/model_kit.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "catalog/apttypes.h"
#include "commlib/crc.h"
#include "platform/mem.h"
#include "shell/readyviv.h"
#include "track/bigw.h"

namespace {

namespace fs = std::filesystem;

// The written image is a block of its own, still valid once the archive object is destroyed. It is
// copied out and given back with MEM_free, so this needs the memory pool that SetUp makes.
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

// The tests build a car's chain by hand, write real archives to a temporary directory and let
// Parts_LoadModels fill in mModel. infos_ owns the parts, and the car's chain merely points at
// them. The directory is also the current one, so that a bare name such as .hole would be found if
// it were opened as a path.
class PartsLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    Parts_InitPool();
    ReadyViv_Init();
    dir_ = fs::temp_directory_path() / ("partsload." + std::to_string(::getpid()));
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    car_ = std::make_unique<Parts_tCar>();
  }
  void TearDown() override {
    // The models hang on the infos, so they go first. The archives are then closed and the old
    // directory restored before the temporary one is removed.
    Parts_FreeModels(car_.get());
    for (tPartInfo* i : infos_) delete i;
    ReadyViv_CloseAll();
    ReadyViv_Shutdown();
    fs::current_path(old_);
    fs::remove_all(dir_);
    Parts_ClosePool();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);  // an empty vector may have no buffer
    std::fclose(f);
    return path;
  }
  tPartInfo* Add(uint32_t apt, const std::string& file, const char* code = "") {
    auto* i = new tPartInfo{};
    i->mPart.mAptId = apt;
    std::snprintf(i->mFile, sizeof i->mFile, "%s", file.c_str());
    std::snprintf(i->mCode, sizeof i->mCode, "%s", code);
    // Appends at the tail through a pointer to the link itself, so an empty chain needs no case of
    // its own and chain order is the order of adding.
    tPartInfo** at = &car_->mParts;
    while (*at) at = &(*at)->mNext;
    *at = i;
    infos_.push_back(i);
    return i;
  }
  static std::vector<uint8_t> Part(const char* name) { return carkit::ModelBytes({{name}}); }

  fs::path dir_, old_;
  std::unique_ptr<Parts_tCar> car_;
  std::vector<tPartInfo*> infos_;
};

TEST_F(PartsLoad, VariantNamesLoadNoModel) {
  // An archive that a variant name would open if it were taken as a path.
  Write(".hole", Archive({{"part.fce", Part(":Hhood")}}));
  // The same archive under an ordinary name does load, so a null model for .hole comes from its
  // name and not from its contents.
  const std::string hood = Write("hood.viv", Archive({{"part.fce", Part(":Hhood")}}));
  tPartInfo* variant = Add(kAptHood, ".hole");
  tPartInfo* real = Add(kAptHood, hood);
  tPartInfo* none = Add(kAptHood, "");
  Parts_LoadModels(car_.get(), 0, 0);
  EXPECT_EQ(variant->mModel, nullptr);
  EXPECT_NE(real->mModel, nullptr);
  EXPECT_EQ(none->mModel, nullptr);
}

TEST_F(PartsLoad, TheBodyArchiveServesPartsByCodeAndGivesTheCheckValue) {
  // The engine's own archive does not exist, so its model must come from engine.fce in the chassis
  // archive, found by its code. The check value covers the bytes of that whole archive, not of one
  // model, and goes to the chassis; the engine keeps 0.
  const std::vector<uint8_t> body = Archive({{"part.fce", Part(":Hbody")}, {"engine.fce", Part(":Hengine")}});
  const std::string chassis = Write("chas.viv", body);
  tPartInfo* c = Add(kAptChassis, chassis, "chas");
  tPartInfo* engine = Add(kAptEngineBlock, (dir_ / "engine.viv").string(), "engine");  // no such archive
  Parts_LoadModels(car_.get(), 0, 0);
  ASSERT_NE(c->mModel, nullptr);
  ASSERT_NE(engine->mModel, nullptr);
  EXPECT_EQ(Mrc_FindPartIndex(static_cast<Mrc_tModel*>(engine->mModel), ":Hengine"), 0);
  EXPECT_EQ(c->mModelCrc, Crc32(static_cast<int>(body.size()), body.data()));
  EXPECT_EQ(engine->mModelCrc, 0u);
}

TEST_F(PartsLoad, MirroredModelsStandMirrored) {
  const std::string tyre = Write("tyre.viv", Archive({{"part.fce", carkit::ModelBytes({{":Htire", {0.7f, 0, 1}}})}}));
  tPartInfo* t = Add(kAptTire, tyre);
  // The last argument asks for mirrored models, which negates x: the tyre's 0.7 becomes -0.7.
  Parts_LoadModels(car_.get(), 0, 1);
  ASSERT_NE(t->mModel, nullptr);
  EXPECT_FLOAT_EQ(Mrc_PartPosition(static_cast<Mrc_tModel*>(t->mModel), 0).x, -0.7f);
}

TEST_F(PartsLoad, BadArchivesLeaveTheirPartWithoutAModel) {
  std::vector<uint8_t> good = Archive({{"part.fce", Part(":Hbody")}});
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> badModel = Part(":Hbody");
  const int32_t parts = 1000;  // far more parts than a model may have
  std::memcpy(badModel.data() + kFceOffPartCount, &parts, 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut short", cut},
      {"without the model", Archive({{"other.fce", Part(":Hbody")}})},
      {"with a bad model", Archive({{"part.fce", badModel}})},
      {"not an archive", std::vector<uint8_t>(64, 0x5A)},
      {"empty", {}},
  };
  const std::string fine = Write("fine.viv", good);
  for (const Case& c : cases) {
    // The order matters: models are freed while the chain still leads to them, and the head is
    // cleared once the infos are gone, or Add would walk deleted memory.
    Parts_FreeModels(car_.get());
    for (tPartInfo* i : infos_) delete i;
    infos_.clear();
    car_->mParts = nullptr;
    ReadyViv_CloseAll();
    const std::string bad = Write(std::string("bad") + std::to_string(&c - cases) + ".viv", c.bytes);
    tPartInfo* broken = Add(kAptChassis, bad);
    // The good part comes after the bad one in the chain, so a failure must not end the loading.
    tPartInfo* other = Add(kAptBumpers, fine);
    Parts_LoadModels(car_.get(), 0, 0);
    EXPECT_EQ(broken->mModel, nullptr) << c.what;
    EXPECT_NE(other->mModel, nullptr) << c.what;
  }
  // A missing archive too.
  Parts_FreeModels(car_.get());
  tPartInfo* gone = Add(kAptHood, (dir_ / "gone.viv").string());
  Parts_LoadModels(car_.get(), 0, 0);
  EXPECT_EQ(gone->mModel, nullptr);
}

}  // namespace
