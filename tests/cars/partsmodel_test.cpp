// Car assembly's model side: the body's sub-meshes chosen from the installed parts, the render
// lists built from the body and its attachment points, the gloss file names and the shape-texture
// cache.
#include "cars/partsmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "cars/model_kit.h"
#include "cars/parts.h"
#include "catalog/apttypes.h"
#include "mesh/damage.h"
#include "mesh/mrc.h"
#include "platform/mem.h"

namespace {

using carkit::Model;

// A car of hand-made records, each with its own model.
class CarKit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    Parts_InitPool();
    car_ = std::make_unique<Parts_tCar>();
  }
  void TearDown() override {
    Parts_FreeRenderLists(car_.get());
    Mrc_FreeModel(static_cast<Mrc_tModel*>(car_->mDash));
    for (tPartInfo* i : infos_) {
      Mrc_FreeModel(static_cast<Mrc_tModel*>(i->mModel));
      delete i;
    }
    Parts_ClosePool();
  }
  // A new car for the next case of a table.
  void Reset() {
    TearDown();
    infos_.clear();
    SetUp();
  }
  tPartInfo* Add(uint32_t apt, int32_t position, Mrc_tModel* model, const char* file = "") {
    auto* i = new tPartInfo{};
    i->mPart.mAptId = apt;
    i->mPosition = position;
    i->mModel = model;
    std::snprintf(i->mFile, sizeof i->mFile, "%s", file);
    // Chain order is the order of adding.
    tPartInfo** at = &car_->mParts;
    while (*at) at = &(*at)->mNext;
    *at = i;
    infos_.push_back(i);
    return i;
  }
  // A chassis with a body, an engine point, wheel points and the optional meshes named.
  Mrc_tModel* Body(std::vector<std::string> extra) {
    std::vector<carkit::PartSpec> parts = {{":Hbody"},
                                           {":Hfirewall"},
                                           {":PPengine", {0, 0.3f, 1.2f}},
                                           {":PPLFwheel", {-0.8f, 0.3f, 1.3f}},
                                           {":PPRFwheel", {0.8f, 0.3f, 1.3f}},
                                           {":PPLRwheel", {-0.8f, 0.3f, -1.3f}},
                                           {":PPRRwheel", {0.8f, 0.3f, -1.3f}}};
    for (const std::string& e : extra) parts.push_back({e});
    return Model(parts);
  }
  std::vector<std::string> Names(int32_t level) {
    std::vector<std::string> out;
    for (const Parts_tRenderEntry* e = Parts_GetRenderList(car_.get(), level); e; e = e->next) {
      char n[kFceNameSize + 1];
      out.push_back(PartsModel_PartName(static_cast<Mrc_tModel*>(e->model), e->partIndex, n));
    }
    return out;
  }
  void Build() {
    Parts_ComputeBodyFlags(car_.get());
    for (int l = 0; l < 4; ++l) car_->mRenderList[l] = Parts_BuildRenderList(car_.get(), l);
  }
  static bool Has(const std::vector<std::string>& v, const std::string& n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  }

  std::unique_ptr<Parts_tCar> car_;
  std::vector<tPartInfo*> infos_;
};

TEST_F(CarKit, WithoutAHoodTheFirewallAndEngineShowUpToLevelTwo) {
  Add(kAptChassis, 0, Body({":Hhood"}));
  Add(kAptEngineBlock, 0, Model({{":Hengine"}}));
  Build();
  EXPECT_TRUE(car_->mBodyFlags & kBodyFirewall);
  EXPECT_FALSE(car_->mBodyFlags & kBodyHood);
  for (int level = 0; level <= 2; ++level) {
    const auto names = Names(level);
    EXPECT_TRUE(Has(names, ":Hfirewall")) << level;
    EXPECT_TRUE(Has(names, ":Hengine")) << level;
  }
  // The far level leaves the engine bay closed.
  EXPECT_FALSE(Has(Names(3), ":Hengine"));
  EXPECT_FALSE(Has(Names(3), ":Hfirewall"));
}

TEST_F(CarKit, HoodVariantsChooseTheirMeshes) {
  struct Case {
    const char* variant;
    std::vector<std::string> meshes;  // of the body besides the common ones
    uint32_t expected;                // hood bits and the firewall
  } cases[] = {
      {"", {":Hhood"}, kBodyHood},
      {".factory", {":Hhood", ":Hscoopfact"}, kBodyScoopFact},
      // Without the scoop's own mesh the plain hood is the first rule that fits.
      {".factory", {":Hhood"}, kBodyHood},
      {".large", {":Hhoodhole", ":Hscooplarge"}, kBodyHoodHole | kBodyScoopLarge},
      {".large", {":Hhood", ":Hscooplarge"}, kBodyHood | kBodyScoopLarge},
      {".small", {":Hscoopsmall"}, kBodyScoopSmall},
      // A hole alone leaves the engine to be seen.
      {".hole", {":Hhoodhole"}, kBodyHoodHole | kBodyFirewall},
      // No hood mesh at all: nothing covers the bay.
      {"", {}, kBodyFirewall},
  };
  for (const Case& c : cases) {
    TearDown();
    infos_.clear();
    SetUp();
    Add(kAptChassis, 0, Body(c.meshes));
    Add(kAptHood, 0, nullptr, c.variant);
    Parts_ComputeBodyFlags(car_.get());
    const uint32_t mask = kBodyHood | kBodyHoodHole | kBodyScoopLarge | kBodyScoopSmall | kBodyScoopFact | kBodyFirewall;
    EXPECT_EQ(car_->mBodyFlags & mask, c.expected) << "variant '" << c.variant << "' meshes " << c.meshes.size();
  }
}

TEST_F(CarKit, AnAirScoopCutsAHoleInTheHood) {
  Add(kAptChassis, 0, Body({":Hhood", ":Hhoodhole"}));
  tPartInfo* hood = Add(kAptHood, 0, nullptr, "");
  Add(kAptAirScoop, 0, nullptr);
  Parts_ComputeBodyFlags(car_.get());
  EXPECT_STREQ(hood->mFile, ".hole");
  EXPECT_EQ(car_->mBodyFlags & (kBodyHood | kBodyHoodHole | kBodyFirewall), kBodyHoodHole | kBodyFirewall);
}

TEST_F(CarKit, WheelsTakeTheirOrderAndRightSidePartsAreMarked) {
  Add(kAptChassis, 0, Body({}));
  const std::map<int32_t, int32_t> tyreOrder = {{1, 8}, {2, 9}, {3, 11}, {4, 10}};
  const std::map<int32_t, int32_t> capOrder = {{1, 4}, {2, 5}, {3, 7}, {4, 6}};
  for (int32_t pos = 1; pos <= 4; ++pos) {
    Add(kAptTire, pos, Model({{":Htire"}}));
    Add(kAptHubCaps, pos, Model({{":Hhubcap"}}));
  }
  Build();
  int tyres = 0, caps = 0;
  for (const Parts_tRenderEntry* e = Parts_GetRenderList(car_.get(), 0); e; e = e->next) {
    char n[kFceNameSize + 1];
    const std::string name = PartsModel_PartName(static_cast<Mrc_tModel*>(e->model), e->partIndex, n);
    if (name != ":Htire" && name != ":Hhubcap") continue;
    const tPartInfo* owner = nullptr;
    for (const tPartInfo* i : infos_)
      if (i->mModel == e->model) owner = i;
    ASSERT_NE(owner, nullptr);
    const bool right = owner->mPosition == 2 || owner->mPosition == 4;
    EXPECT_EQ((e->flags & kRenderRightSide) != 0, right) << name << " at " << owner->mPosition;
    EXPECT_TRUE(e->flags & kRenderAttached);
    EXPECT_TRUE(e->flags & 1);
    EXPECT_EQ(e->order, (name == ":Htire" ? tyreOrder : capOrder).at(owner->mPosition));
    // Placed at its point: a right-side part stands mirrored, drawn with the mirrored matrix.
    const tVector3 at = Mrc_PartPosition(static_cast<Mrc_tModel*>(e->model), e->partIndex);
    EXPECT_FLOAT_EQ(at.x, -0.8f);
    (name == ":Htire" ? tyres : caps)++;
  }
  EXPECT_EQ(tyres, 4);
  EXPECT_EQ(caps, 4);
}

// Fitting: a 205/60 R15 tyre takes its radius (0.3135 m) and width from its values, a wheel of
// a narrower tyre moves out to keep its face where the stock one was; then the car's level-0
// parts are centred on the origin, the right side counted where it is drawn (mirrored back).
TEST_F(CarKit, FittingSizesTheTyresAndCentresTheCar) {
  Add(kAptChassis, 0,
      Model({{":Hbody", {0, 0.8f, 0}, {0.9f, 0.5f, 2.1f}},
             {":PPLFwheel", {-0.8f, 0.34f, 1.3f}},
             {":PPRFwheel", {0.8f, 0.34f, 1.3f}}}));
  tPartInfo* tyres[2];
  for (int32_t pos = 1; pos <= 2; ++pos) {
    tyres[pos - 1] = Add(kAptTire, pos, Model({{":Htire", {}, {0.12f, 0.34f, 0.34f}}, {":PHtire", {}, {0.12f, 0.34f, 0.34f}}}));
    tyres[pos - 1]->mValueCount = 3;
    tyres[pos - 1]->mPhysValues[0] = 205, tyres[pos - 1]->mPhysValues[1] = 60, tyres[pos - 1]->mPhysValues[2] = 15;
  }
  Build();
  tVector3 half{};
  Parts_FitModels(car_.get(), &half);
  const float r = 0.3135f, centreY = (1.3f + 0.34f - r) * 0.5f;
  EXPECT_NEAR(half.x, 0.825f + 0.1025f, 1e-4f);
  EXPECT_NEAR(half.y, (1.3f - (0.34f - r)) * 0.5f, 1e-4f);
  EXPECT_NEAR(half.z, 2.1f, 1e-4f);
  EXPECT_FLOAT_EQ(car_->mHalfSize.y, half.y);
  auto* tyre = static_cast<Mrc_tModel*>(tyres[0]->mModel);
  tVector3 size{};
  ASSERT_TRUE(Mrc_GetPartHalfExtents(tyre, 0, &size));
  EXPECT_NEAR(size.y, r, 1e-4f);
  EXPECT_NEAR(size.x, 0.1025f, 1e-4f);
  for (tPartInfo* t : tyres) {
    const tVector3 at = Mrc_PartPosition(static_cast<Mrc_tModel*>(t->mModel), 0);
    EXPECT_NEAR(at.x, -0.825f, 1e-4f) << t->mPosition;  // both stand on the left; the right is drawn mirrored
    EXPECT_NEAR(at.y, 0.34f - centreY, 1e-4f);
  }
  const tVector3 body = Mrc_PartPosition(static_cast<Mrc_tModel*>(infos_[0]->mModel), 0);
  EXPECT_NEAR(body.y, 0.8f - centreY, 1e-4f);
}

// A tyre without values keeps its model's size; the car is still centred.
TEST_F(CarKit, ATyreWithoutValuesKeepsItsSize) {
  Add(kAptChassis, 0, Model({{":Hbody", {0, 0.8f, 0}, {0.9f, 0.5f, 2.1f}}, {":PPLFwheel", {-0.8f, 0.34f, 1.3f}}}));
  tPartInfo* tyre = Add(kAptTire, 1, Model({{":Htire", {}, {0.12f, 0.34f, 0.34f}}, {":PHtire", {}, {0.12f, 0.34f, 0.34f}}}));
  Build();
  Parts_FitModels(car_.get(), nullptr);
  tVector3 size{};
  ASSERT_TRUE(Mrc_GetPartHalfExtents(static_cast<Mrc_tModel*>(tyre->mModel), 0, &size));
  EXPECT_FLOAT_EQ(size.y, 0.34f);
  EXPECT_NEAR(car_->mHalfSize.y, (1.3f - 0.0f) * 0.5f, 1e-4f);
}

TEST_F(CarKit, ListsRunLargestOrderFirstAndKeepTheOrderOfEquals) {
  Add(kAptChassis, 0, Body({":Hheadlight", ":Hinterior", ":Hsteer", ":Hbumper", ":Hwheelwell", ":Hshield"}));
  Add(kAptBumpers, 0, nullptr);
  Build();
  const auto names = Names(0);
  std::vector<int32_t> orders;
  for (const Parts_tRenderEntry* e = Parts_GetRenderList(car_.get(), 0); e; e = e->next) orders.push_back(e->order);
  EXPECT_TRUE(std::is_sorted(orders.rbegin(), orders.rend()));
  EXPECT_EQ(names.front(), ":Hinterior");
  // Order 0 entries keep the order they were found in: bumper, wheel well, firewall, shield.
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos(":Hbumper"), pos(":Hwheelwell"));
  EXPECT_LT(pos(":Hwheelwell"), pos(":Hfirewall"));
  EXPECT_LT(pos(":Hfirewall"), pos(":Hshield"));
}

TEST_F(CarKit, CoarseLevelsFallBackToFinerMeshesAndListsToLowerLevels) {
  Add(kAptChassis, 0, Model({{":Hbody"}, {":Sbody"}}));
  car_->mRenderList[0] = Parts_BuildRenderList(car_.get(), 0);
  car_->mRenderList[1] = Parts_BuildRenderList(car_.get(), 1);
  EXPECT_EQ(Names(1), std::vector<std::string>{":Hbody"});
  car_->mRenderList[3] = Parts_BuildRenderList(car_.get(), 3);
  EXPECT_EQ(Names(3), std::vector<std::string>{":Sbody"});
  // No level-2 list: the level-1 list answers.
  EXPECT_EQ(Parts_GetRenderList(car_.get(), 2), Parts_GetRenderList(car_.get(), 1));
  EXPECT_EQ(Parts_GetRenderList(nullptr, 0), nullptr);
}

TEST_F(CarKit, AnEmptyListIsNotMade) {
  Add(kAptChassis, 0, Model({{":Hsomething"}}));
  EXPECT_EQ(Parts_BuildRenderList(car_.get(), 0), nullptr);
}

TEST_F(CarKit, TheDriverSitsAtItsPointWithItsHead) {
  Add(kAptChassis, 0, Model({{":Hbody"}, {":PPdriver", {-0.4f, 0.5f, -0.2f}}}));
  Add(kAptDriver, 0, Model({{":Hdriver", {0, 0, 0}}, {":Hdriverhead", {0, 0.6f, 0}}}));
  car_->mRenderList[0] = Parts_BuildRenderList(car_.get(), 0);
  const Parts_tRenderEntry* e = Parts_GetRenderList(car_.get(), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->order, 17);
  const tVector3 body = Mrc_PartPosition(static_cast<Mrc_tModel*>(e->model), e->partIndex);
  EXPECT_FLOAT_EQ(body.x, -0.4f);
  ASSERT_NE(e->next, nullptr);
  EXPECT_EQ(e->next->order, 16);
  const tVector3 head = Mrc_PartPosition(static_cast<Mrc_tModel*>(e->next->model), e->next->partIndex);
  EXPECT_FLOAT_EQ(head.y, 1.1f);
}

// 0x80 marks what was placed at an attachment point: the driver and its head, the rear suspension,
// the wheels, a part at a named point and the parts at that part's own points. The body's own
// meshes stand where they are and lack it, save the interior and the steering wheel, whose 128
// and 384 hold the same bit.
TEST_F(CarKit, PartsPlacedAtAttachmentPointsCarryTheirBit) {
  Add(kAptChassis, 0,
      Model({{":Hbody"}, {":Hfirewall"}, {":Hheadlight"}, {":Hinterior"}, {":Hsteer"}, {":Hwheelwell"},
             {":PPengine", {0, 0.3f, 1.2f}}, {":PPLFwheel", {-0.8f, 0.3f, 1.3f}}, {":PPRRwheel", {0.8f, 0.3f, -1.3f}},
             {":PPdriver", {-0.4f, 0.5f, -0.2f}}, {":PPrearsusp", {0, 0.2f, -1.3f}}}));
  Add(kAptEngineBlock, 0, Model({{":Hengine"}, {":PPcarb", {0, 0.2f, 0}}}));
  Add(kAptCarburetor, 0, Model({{":Hcarb"}}));
  Add(kAptDriver, 0, Model({{":Hdriver"}, {":Hdriverhead", {0, 0.6f, 0}}}));
  Add(kAptSuspension, 0, Model({{":Hrearsusp"}}));
  Add(kAptTire, 1, Model({{":Htire"}}));
  Add(kAptTire, 4, Model({{":Htire"}}));
  Add(kAptHubCaps, 4, Model({{":Hhubcap"}}));
  Build();
  ASSERT_TRUE(car_->mBodyFlags & kBodyFirewall) << "no hood: the engine bay shows";
  const std::map<std::string, bool> attached = {
      {":Hbody", false},   {":Hfirewall", false},  {":Hheadlight", false}, {":Hwheelwell", false},
      {":Hinterior", true}, {":Hsteer", true},     {":Hengine", true},     {":Hcarb", true},
      {":Hdriver", true},  {":Hdriverhead", true}, {":Hrearsusp", true},   {":Htire", true},
      {":Hhubcap", true}};
  for (int level = 0; level <= 2; ++level) {
    std::map<std::string, int> seen;
    for (const Parts_tRenderEntry* e = Parts_GetRenderList(car_.get(), level); e; e = e->next) {
      char n[kFceNameSize + 1];
      const std::string name = PartsModel_PartName(static_cast<Mrc_tModel*>(e->model), e->partIndex, n);
      ASSERT_TRUE(attached.count(name)) << name;
      EXPECT_EQ((e->flags & kRenderAttached) != 0, attached.at(name)) << name << " at level " << level;
      EXPECT_TRUE(e->flags & (1u << level)) << name;
      ++seen[name];
    }
    for (const auto& [name, bit] : attached)
      EXPECT_EQ(seen[name], name == ":Htire" ? 2 : 1) << name << " at level " << level;
  }
}

// The dashboard: a panel, its "_W" part (not the first), a point part and a marker.
Mrc_tModel* Dashboard() {
  return Model({{":Hdash", {0.1f, 0.9f, 0.6f}}, {":Hdash_W", {-0.3f, 0.95f, 0.35f}}, {":PPgauge", {0.2f, 1.0f, 0.6f}}},
               {{"dial", {0.3f, 1.1f, 0.7f}}});
}
std::vector<tVector3> Positions(const Mrc_tModel* m) {
  std::vector<tVector3> out;
  for (int32_t p = 0; p < m->partCount; ++p) out.push_back(Mrc_PartPosition(m, p));
  for (int32_t d = 0; d < m->dummyCount; ++d) out.push_back(Mrc_DummyPosition(m, d));
  return out;
}

// The dashboard is brought to the driver once the car is centred: its "_W" part 0.05 above the
// driver's centred seat, every other part and marker by the same offset. A full roof then raises
// the driver by as much, so he ends level with it; under a chopped top he stays 0.05 below it.
TEST_F(CarKit, TheDashboardFollowsTheCentredDriver) {
  for (const bool chopped : {false, true}) {
    SCOPED_TRACE(chopped ? "chopped top" : "full roof");
    Reset();
    // The body's bounds centre on (0, 0.8, 0.3); the driver sits inside them.
    Add(kAptChassis, 0,
        Model({{":Hbody", {0, 0.8f, 0.3f}, {0.9f, 0.5f, 2.1f}}, {":PPdriver", {-0.4f, 0.5f, -0.2f}}}));
    tPartInfo* driver = Add(kAptDriver, 0, Model({{":Hdriver"}, {":Hdriverhead", {0, 0.6f, 0}}}));
    auto* dash = Dashboard();
    ASSERT_NE(dash, nullptr);
    car_->mDash = dash;
    const std::vector<tVector3> before = Positions(dash);
    Build();
    if (chopped) car_->mBodyFlags |= kBodyTopChop;
    Parts_FitModels(car_.get(), nullptr);
    const tVector3 seat = Mrc_PartPosition(static_cast<Mrc_tModel*>(driver->mModel), 0);
    EXPECT_NEAR(seat.y, chopped ? -0.3f : -0.25f, 1e-5f);
    const tVector3 w = Mrc_PartPosition(dash, 1);
    EXPECT_NEAR(w.x, -0.4f, 1e-5f);
    EXPECT_NEAR(w.y, -0.25f, 1e-5f);
    EXPECT_NEAR(w.z, -0.5f, 1e-5f);
    const tVector3 d = {w.x - before[1].x, w.y - before[1].y, w.z - before[1].z};
    const std::vector<tVector3> after = Positions(dash);
    ASSERT_EQ(after.size(), 4u);
    for (size_t k = 0; k < after.size(); ++k) {
      EXPECT_NEAR(after[k].x, before[k].x + d.x, 1e-5f) << k;
      EXPECT_NEAR(after[k].y, before[k].y + d.y, 1e-5f) << k;
      EXPECT_NEAR(after[k].z, before[k].z + d.z, 1e-5f) << k;
    }
  }
}

// Without a seated driver or without a "_W" part the dashboard stays where its file put it.
TEST_F(CarKit, TheDashboardStaysWithoutADriverOrAWheelPart) {
  const struct {
    const char* what;
    bool driverPoint, driverRecord;
    std::vector<carkit::PartSpec> driver, dash;
  } cases[] = {
      {"no driver record", true, false, {}, {{":Hdash", {0.1f, 0.9f, 0.6f}}, {":Hdash_W", {-0.3f, 0.95f, 0.35f}}}},
      {"no driver point", false, true, {{":Hdriver"}}, {{":Hdash", {0.1f, 0.9f, 0.6f}}, {":Hdash_W", {-0.3f, 0.95f, 0.35f}}}},
      {"a driver model without its body", true, true, {{":Hdriverhead"}},
       {{":Hdash", {0.1f, 0.9f, 0.6f}}, {":Hdash_W", {-0.3f, 0.95f, 0.35f}}}},
      {"no _W part", true, true, {{":Hdriver"}}, {{":Hdash", {0.1f, 0.9f, 0.6f}}, {":Hdash_w", {-0.3f, 0.95f, 0.35f}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    std::vector<carkit::PartSpec> body = {{":Hbody", {0, 0.8f, 0.3f}, {0.9f, 0.5f, 2.1f}}};
    if (c.driverPoint) body.push_back({":PPdriver", {-0.4f, 0.5f, -0.2f}});
    Add(kAptChassis, 0, Model(body));
    if (c.driverRecord) Add(kAptDriver, 0, Model(c.driver));
    car_->mDash = Model(c.dash, {{"dial", {0.3f, 1.1f, 0.7f}}});
    ASSERT_NE(car_->mDash, nullptr);
    const std::vector<tVector3> before = Positions(static_cast<Mrc_tModel*>(car_->mDash));
    Build();
    Parts_FitModels(car_.get(), nullptr);
    const std::vector<tVector3> after = Positions(static_cast<Mrc_tModel*>(car_->mDash));
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); ++k) {
      EXPECT_EQ(after[k].x, before[k].x) << k;
      EXPECT_EQ(after[k].y, before[k].y) << k;
      EXPECT_EQ(after[k].z, before[k].z) << k;
    }
  }
}

// An impact dents the body model's parts near it, in the body model's axes, and keeps the dented
// decal groups in the live damage summary's last word.
TEST_F(CarKit, AnImpactDeformsTheBodyPartsNearIt) {
  auto car = std::make_unique<Cars_tCar>();
  Cars_tCar& race = *car;
  race.parts = car_.get();
  EXPECT_EQ(Parts_DeformBody(&race, {0, 0, 0}, 1.0f, 1.0f), 0u) << "no body model";
  // Two parts: the nose at z = 2 and the tail at z = -2, boxes of half size 0.1.
  Add(kAptChassis, 0, Model({{":Hbody", {0, 0, 2}}, {":Htail", {0, 0, -2}}}));
  EXPECT_EQ(Parts_DeformBody(&race, {0, 0, 10}, 1.0f, 0.5f), 0u) << "nothing within reach";
  const uint32_t result = Parts_DeformBody(&race, {0.1f, 0.1f, 2.1f}, 0.5f, 0.3f);
  EXPECT_TRUE(result & kMrcDamageMoved);
  auto* m = static_cast<Mrc_tModel*>(infos_[0]->mModel);
  // Only the nose's corner near the impact took the weight.
  const int32_t tail = Mrc_PartFirstVertex(m, 1);
  for (int32_t v = tail; v < tail + Mrc_PartVertexCount(m, 1); ++v) EXPECT_EQ(m->weights[v], 0.0f);
  float most = 0.0f;
  for (int32_t v = 0; v < Mrc_PartVertexCount(m, 0); ++v) most = std::max(most, m->weights[Mrc_PartFirstVertex(m, 0) + v]);
  EXPECT_FLOAT_EQ(most, 0.5f);
  // A weaker impact at the same place moves nothing more.
  EXPECT_FALSE(Parts_DeformBody(&race, {0.1f, 0.1f, 2.1f}, 0.25f, 0.3f) & kMrcDamageMoved);
}

TEST(GlossFiles, TheShortNameFormOnlyForNamesOverThreeCharacters) {
  struct Case {
    const char* skin;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"abc", {"S/abcg.fsh"}},
      {"abcd", {"S/abcdg.fsh", "S/abcdting.fsh"}},
      {"sunsetred", {"S/sunsetredg.fsh", "S/sunseting.fsh"}},
  };
  for (const Case& c : cases) {
    char names[2][256];
    const int32_t n = Parts_GlossFileNames("S/", c.skin, names);
    ASSERT_EQ(n, static_cast<int32_t>(c.names.size())) << c.skin;
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(names[i], c.names[i]) << c.skin;
  }
}

// A shape file's directory alone, which is all the cache reads: "SHPI", size, count, then
// {name, offset} per shape.
std::vector<uint8_t> Directory(int32_t count, const char* prefix) {
  std::vector<uint8_t> f(16 + 8 * count);
  std::memcpy(f.data(), "SHPI", 4);
  const uint32_t size = static_cast<uint32_t>(f.size());
  std::memcpy(f.data() + 4, &size, 4);
  std::memcpy(f.data() + 8, &count, 4);
  std::memcpy(f.data() + 12, "GIMX", 4);
  for (int32_t i = 0; i < count; ++i) {
    char name[5];
    std::snprintf(name, sizeof name, "%s%03d", prefix, i % 1000);
    std::memcpy(f.data() + 16 + 8 * i, name, 4);
  }
  return f;
}

int gMade = 0;
tDtexTexture* FakeTexture(uint8_t*, int32_t) { return reinterpret_cast<tDtexTexture*>(static_cast<uintptr_t>(0x1000 + 16 * ++gMade)); }

class ShapeCache : public ::testing::Test {
 protected:
  void SetUp() override {
    gMade = 0;
    Parts_SetTextureMaker(FakeTexture);
    Parts_CacheEndFrame();
  }
  void TearDown() override {
    Parts_SetTextureMaker(nullptr);
    Parts_CacheEndFrame();
  }
};

TEST_F(ShapeCache, OneTexturePerNameUntilTheFrameEnds) {
  std::vector<uint8_t> a = Directory(3, "a"), b = Directory(3, "a");
  tDtexTexture* first = Parts_ShapeTexture(a.data(), 1, 0);
  EXPECT_EQ(Parts_ShapeTexture(b.data(), 1, 0), first);  // same name, another file
  EXPECT_NE(Parts_ShapeTexture(a.data(), 2, 0), first);
  EXPECT_NE(Parts_ShapeTexture(a.data(), 1, 1), first);  // asked to be new
  EXPECT_EQ(Parts_CacheCount(), 2);
  Parts_CacheEndFrame();
  EXPECT_EQ(Parts_CacheCount(), 0);
  EXPECT_NE(Parts_ShapeTexture(a.data(), 1, 0), first);
  // Past the directory: no name, no texture.
  EXPECT_EQ(Parts_ShapeTexture(a.data(), 3, 0), nullptr);
}

TEST_F(ShapeCache, AFullCacheAnswersTheFirstEntrysTexture) {
  std::vector<uint8_t> f = Directory(kPartsCacheSize + 2, "x");
  std::vector<uint8_t> g = Directory(1, "y");
  tDtexTexture* first = Parts_ShapeTexture(f.data(), 0, 0);
  for (int32_t i = 1; i < kPartsCacheSize; ++i) Parts_ShapeTexture(f.data(), i, 0);
  EXPECT_EQ(Parts_CacheCount(), kPartsCacheSize);
  const int made = gMade;
  EXPECT_EQ(Parts_ShapeTexture(f.data(), kPartsCacheSize, 0), first);
  EXPECT_EQ(Parts_ShapeTexture(g.data(), 0, 0), first);
  EXPECT_EQ(gMade, made);
}

std::vector<tDtexTexture*> gGivenBack;
void RecordRelease(tDtexTexture* t) { gGivenBack.push_back(t); }
// Addresses of their own, apart from the other tests' textures the cache may still count.
uintptr_t gNextOwn = 0x7000000;
tDtexTexture* OwnTexture(uint8_t*, int32_t) { return reinterpret_cast<tDtexTexture*>(gNextOwn += 16); }

TEST_F(ShapeCache, ATextureSharedByModelsGoesBackWithItsLastHolder) {
  gGivenBack.clear();
  Parts_SetTextureMaker(OwnTexture, RecordRelease);
  std::vector<uint8_t> a = Directory(2, "h");
  tDtexTexture* shared = Parts_ShapeTexture(a.data(), 0, 0);
  ASSERT_EQ(Parts_ShapeTexture(a.data(), 0, 0), shared);  // a second car's part, same frame
  EXPECT_EQ(Parts_CacheHolds(shared), 2);
  Parts_ReleaseShapeTexture(shared);
  EXPECT_TRUE(gGivenBack.empty()) << "the other car still draws with it";
  Parts_ReleaseShapeTexture(shared);
  ASSERT_EQ(gGivenBack.size(), 1u);
  EXPECT_EQ(gGivenBack[0], shared);
  EXPECT_EQ(Parts_CacheHolds(shared), 0);
  // Freed within the frame: the cache makes the name anew rather than answer a freed texture.
  EXPECT_NE(Parts_ShapeTexture(a.data(), 0, 0), shared);
  // A texture the cache never handed out (a car's own) is not its to free.
  tDtexTexture* own = Parts_ShapeTexture(a.data(), 1, 1);
  Parts_ReleaseShapeTexture(own);
  EXPECT_EQ(gGivenBack.size(), 1u);
}

}  // namespace
