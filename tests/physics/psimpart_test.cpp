// The physics parameter build over the demo catalogue's stock car: what it reads, the failures
// that stop it, the missing-part list, and the range checks at their edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <limits>
#include <memory>

#include "democar.h"
#include "physics/psimdbg.h"
#include "physics/psimpart.h"
#include "platform/mem.h"

namespace {


using physicstest::DemoCatalog;
using Chain = std::vector<tPartInfo>;

// Works on a private copy of the stock car's part chain. The helpers are public because the case
// tables call them through a DemoCar pointer, which a test class derived from this one could not
// do with protected members.
class DemoCar : public physicstest::StockCarSuite {
 public:
  void SetUp() override {
    StockCarSuite::SetUp();
    // Tests change the copy and go back to *stock_ for a clean car. The build gets just the
    // address of the first part, so Link has to run after each copy, removal or addition to tie
    // the parts together.
    chain_ = *stock_;
    DemoCatalog::Link(chain_);
  }

  // Returns the first match, with a negative position matching any, or null if there is none. The
  // pointer goes stale once Remove or Add moves the parts.
  tPartInfo* Find(uint32_t apt, int32_t position = -1) {
    for (tPartInfo& part : chain_)
      if (part.mPart.mAptId == apt && (position < 0 || part.mPosition == position)) return &part;
    return nullptr;
  }
  void Remove(uint32_t apt, int32_t position = -1) {
    // Takes out each match, not just the first: without a position, removing tyres would remove
    // the whole set.
    std::erase_if(chain_, [&](const tPartInfo& p) { return p.mPart.mAptId == apt && (position < 0 || p.mPosition == position); });
    DemoCatalog::Link(chain_);
  }
  // A part of a type the stock car lacks, added at the end of the chain.
  tPartInfo* Add(uint32_t apt, int32_t position, float mass, int32_t count, std::initializer_list<float> values) {
    tPartInfo part{};
    part.mPart.mAptId = apt;
    part.mPosition = position;
    part.mPhys[3] = mass;
    part.mPhys[4] = 1;
    // The count is given apart from the values, because the build also checks it. Values missing
    // from the list stay zero.
    part.mValueCount = count;
    int k = 0;
    for (float v : values) part.mPhysValues[k++] = v;
    chain_.push_back(part);
    DemoCatalog::Link(chain_);
    // Adding may move the whole vector, which makes earlier pointers from Find or Add stale unless
    // room was reserved beforehand.
    return &chain_.back();
  }
  int Build(tCarParams* p) { return PSimPart_BuildCarParams(p, chain_.data()); }
  tCarParams Built() {
    // Left uninitialised, because a successful build fills the whole record; the byte comparison
    // further down holds it to that.
    tCarParams p;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed build is
    // reported and the test goes on.
    EXPECT_EQ(Build(&p), 1);
    return p;
  }
  static void Break(tPartInfo* part) {
    part->mPart.mServiceable = 1;
    part->mPart.mPartId = 77;
    // Wear equal to durability marks the part as used up. Callers also make sure that it has a
    // branded part id.
    part->mPart.mDurability = 1000;
    part->mPart.mWear = 1000;
  }

  Chain chain_;
};

TEST_F(DemoCar, TheStockCarBuildsWithAWholeTorqueCurve) {
  const tCarParams p = Built();
  EXPECT_GT(p.totalMass, p.chassisMass);
  EXPECT_GT(p.unsprungMass, 0.0f);
  EXPECT_GT(p.frontWeightFraction, 0.3f);
  EXPECT_LT(p.frontWeightFraction, 0.7f);
  EXPECT_EQ(p.cylinders, 8);
  EXPECT_STREQ(p.engineName, "OX350");
  EXPECT_GT(p.engineHeatFactor, 0.0f);
  EXPECT_LT(p.engineHeatFactor, 1.0f);
  // With entries 500 rpm apart these are 0, 500, 11500 and 12000 rpm: the built curve has no
  // torque at either end.
  for (int k : {0, 1, 23, 24}) EXPECT_EQ(p.torqueCurve[k], 0.0f) << k;
  float peak = 0;
  for (float t : p.torqueCurve) {
    EXPECT_GE(t, 0.0f);
    peak = std::max(peak, t);
  }
  EXPECT_GT(peak, 100.0f);
  EXPECT_EQ(p.idleRpm % 25, 0);
  EXPECT_GE(p.idleRpm, 650);
  EXPECT_LE(p.idleRpm, 3150);
  // A step of 500 rpm puts the red line exactly on an entry of the torque table.
  EXPECT_EQ(p.redlineRpm % 500, 0);
  EXPECT_GT(p.redlineRpm, p.idleRpm);
  EXPECT_GT(p.peakVolEfficiency, 0.0f);
  // Every part the car needs has its durability multiplier.
  for (const tPartInfo& part : chain_)
    if (PSimPart_IsPhysicsPart(part.mPart.mAptId)) {
      EXPECT_GT(part.mScale, 0.0f) << part.mPart.mAptId;
    }
}

TEST_F(DemoCar, EachFailureStopsTheBuild) {
  struct Case {
    const char* name;
    // Each case spoils one field of an otherwise good car, so the failure can be traced to that
    // field.
    std::function<void(DemoCar*)> spoil;
  };
  const Case cases[] = {
      {"wrong value count", [](DemoCar* t) { t->Find(kAptChassis)->mValueCount = 38; }},
      {"a value out of range", [](DemoCar* t) { t->Find(kAptCarburetor)->mPhysValues[2] = 2000; }},
      {"another engine family", [](DemoCar* t) { t->Find(kAptCamShaft)->mPart.mEngineFamilyId += 1; }},
      {"no engine family", [](DemoCar* t) { t->Find(kAptPistons)->mPart.mEngineFamilyId = 0; }},
      {"family none", [](DemoCar* t) { t->Find(kAptValveTrain)->mPart.mEngineFamilyId = -1; }},
      {"zero mass in a strict row", [](DemoCar* t) { t->Find(kAptBrakes, 3)->mPhys[3] = 0; }},
      {"a bad engine block fails every family check", [](DemoCar* t) { t->Find(kAptEngineBlock)->mPhys[3] = 500; }},
      {"a tyre row outside the table", [](DemoCar* t) { t->Find(kAptTire, 2)->mPhysValues[3] = 20; }},
      {"a spring without rate", [](DemoCar* t) { t->Find(kAptSprings, 1)->mPhysValues[0] = NAN; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the stock car again, or the fault of the case before would make this one fail
    // for the wrong reason.
    chain_ = *stock_;
    DemoCatalog::Link(chain_);
    c.spoil(this);
    tCarParams p;
    EXPECT_EQ(Build(&p), 0);
  }
}

TEST_F(DemoCar, AMissingRequiredPartLeavesTheRecordUntouched) {
  Remove(kAptTire, 3);
  auto p = std::make_unique<tCarParams>();
  // A byte pattern that a build would hardly leave by chance, so that any write to the record
  // shows up.
  std::memset(p.get(), 0x5A, sizeof *p);
  EXPECT_EQ(Build(p.get()), 0);
  // The missing part has to be noticed before the first write. ASSERT stops at the first changed
  // byte instead of reporting thousands.
  for (size_t i = 0; i < sizeof *p; ++i) ASSERT_EQ(reinterpret_cast<const uint8_t*>(p.get())[i], 0x5A) << i;
}

TEST_F(DemoCar, BarsReadOnlyOnAnAxle) {
  tCarParams p{};
  tPartInfo bar{};
  bar.mPart.mAptId = kAptSwayBar;
  bar.mValueCount = 1;
  bar.mPhys[3] = 10;
  bar.mPhysValues[0] = 100;
  // None of these is an axle position: sway bars go at 10, the front, and 11, the rear.
  for (int32_t position : {0, 1, 4, 12}) {
    bar.mPosition = position;
    EXPECT_EQ(PSimPart_ReadSwayBar(&p, &bar), kReadBadValue) << position;
    bar.mPart.mAptId = kAptTractionBar;
    // The same part now plays a traction bar, which carries no values. With the matching count,
    // the refusal can only come from the position.
    bar.mValueCount = 0;
    EXPECT_EQ(PSimPart_ReadTractionBar(&p, &bar), kReadBadValue) << position;
    // Turned back into a sway bar for the next position and for the accepted case after the loop.
    bar.mPart.mAptId = kAptSwayBar;
    bar.mValueCount = 1;
  }
  bar.mPosition = 11;
  EXPECT_EQ(PSimPart_ReadSwayBar(&p, &bar), kReadOk);
  EXPECT_EQ(p.swayBarRear.rate, 100.0f);
}

TEST_F(DemoCar, WithoutTheTyreTableTheTyresFail) {
  // The tyre table is shared by the whole program, so it must be loaded again before the test
  // ends. The checks in between use EXPECT, so a failure there does not skip the reload.
  ASSERT_EQ(DbFreeTireAux(), DB_SUCCESS);
  tCarParams p;
  // The reader names the reason; the build as a whole reports just 0.
  EXPECT_EQ(PSimPart_ReadTire(&p, Find(kAptTire, 1)), kReadNoTireTable);
  EXPECT_EQ(Build(&p), 0);
  ASSERT_EQ(DbLoadTireAux(), DB_SUCCESS);
  EXPECT_EQ(Build(&p), 1);
}

TEST_F(DemoCar, MissingPartsAreListedInReverseTableOrder) {
  // Starts at -1, so that the 0 below proves that the call wrote the count for a complete car too.
  int32_t count = -1;
  EXPECT_EQ(PSimPart_ListMissingParts(chain_.data(), &count), nullptr);
  EXPECT_EQ(count, 0);

  Remove(kAptChassis);
  Remove(kAptTire, 4);
  Remove(kAptTire, 3);
  Remove(kAptEngineBlock);
  Remove(kAptRollBar);  // not strict: never listed
  tMissingPart* list = PSimPart_ListMissingParts(chain_.data(), &count);
  ASSERT_EQ(count, 4);
  // The order follows the table of required parts and not the order of removal above, which was
  // chassis, tyre 4, tyre 3, engine block. Parts that have no place of their own are listed at
  // position 0.
  const std::pair<uint32_t, int32_t> expected[] = {{kAptTire, 3}, {kAptTire, 4}, {kAptEngineBlock, 0}, {kAptChassis, 0}};
  const tMissingPart* m = list;
  for (const auto& [apt, position] : expected) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->aptId, static_cast<int32_t>(apt));
    EXPECT_EQ(m->position, position);
    m = m->next;
  }
  EXPECT_EQ(m, nullptr);
  // The list belongs to the caller. The free function returns null, which can be stored over the
  // old pointer.
  EXPECT_EQ(PSimPart_FreeMissingParts(list), nullptr);

  EXPECT_TRUE(PSimPart_IsPhysicsPart(kAptTire));
  EXPECT_TRUE(PSimPart_IsPhysicsPart(kAptLubrication));
  // The build does read a sway bar when there is one, but it can do without it, so the bar does
  // not count here.
  EXPECT_FALSE(PSimPart_IsPhysicsPart(kAptSwayBar));
  EXPECT_FALSE(PSimPart_IsPhysicsPart(kAptRollBar));
  EXPECT_EQ(PSimPart_HasPartType(chain_.data(), kAptCamShaft), 1);
  EXPECT_EQ(PSimPart_HasPartType(chain_.data(), kAptChassis), 0);
}

// What a change to the stock car does to the record, beside the stock record.
TEST_F(DemoCar, PartsAddTheirShare) {
  const tCarParams base = Built();
  struct Case {
    const char* name;
    std::function<void(DemoCar*)> change;
    // Receives the stock record as well, so that a check can state the change as a difference and
    // does not depend on the catalogue's own figures.
    std::function<void(const tCarParams& base, const tCarParams& p)> check;
  };
  const Case cases[] = {
      {"no muffler behind high-performance headers",
       [](DemoCar* t) {
         t->Remove(kAptMuffler);
         t->Find(kAptExhaustManifold)->mPhysValues[0] = 1;
       },
       [](const tCarParams&, const tCarParams& p) { EXPECT_FLOAT_EQ(p.exhaustBonus, 0.03f); }},
      {"a muffler whose flag is 0",
       [](DemoCar* t) { t->Find(kAptMuffler)->mPhysValues[1] = 0; },
       [](const tCarParams&, const tCarParams& p) { EXPECT_EQ(p.exhaustBonus, 0.0f); }},
      {"two fog lights of a kind: the first only, anywhere but 5 or 6 no record",
       [](DemoCar* t) {
         t->Add(kAptWhiteFog, 0, 3, 1, {0.01f});
         t->Add(kAptWhiteFog, 5, 4, 1, {0.02f});
       },
       [](const tCarParams& base, const tCarParams& p) {
         // Just the light at position 0 counts, so the mass grows by 3 and not by 7. The one at 5
         // could have had a record, but it is the second of its kind and is passed over.
         EXPECT_FLOAT_EQ(p.totalMass, base.totalMass + 3);
         EXPECT_FLOAT_EQ(p.cd, base.cd + 0.01f);
         EXPECT_EQ(p.whiteFogLights[0].mass, 0.0f);
         EXPECT_EQ(p.whiteFogLights[1].mass, 0.0f);
       }},
      {"right-hand springs give no roll stiffness",
       [](DemoCar* t) {
         t->Find(kAptSprings, 2)->mPhysValues[0] = 100000;
         t->Find(kAptSprings, 4)->mPhysValues[0] = 100000;
       },
       [](const tCarParams& base, const tCarParams& p) {
         // Springs 2 and 4 are on the right. Even an absurd rate of 100000 there changes nothing,
         // while the left-hand springs lift the stiffness above its base value.
         EXPECT_EQ(p.rollStiffnessFront, base.rollStiffnessFront);
         EXPECT_EQ(p.rollStiffnessRear, base.rollStiffnessRear);
         EXPECT_GT(p.rollStiffnessFront, p.baseRollStiffnessFront);
       }},
      {"eight half-kilogram pistons",
       [](DemoCar* t) { t->Find(kAptPistons)->mPhys[3] = 0.5f; },
       [](const tCarParams& base, const tCarParams& p) {
         // The part gives the mass of one piston, which is multiplied by the eight cylinders: 8 x
         // 0.5 = 4. The total then swaps the old set for the new one.
         EXPECT_EQ(p.pistonsMass, 4.0f);
         EXPECT_FLOAT_EQ(p.totalMass, base.totalMass - base.pistonsMass + 4.0f);
       }},
      {"a broken sway bar keeps its mass but not its rate",
       [](DemoCar* t) {
         // Uses the stock car's front bar if it has one; otherwise it adds one with mass 12 and
         // rate 150.
         tPartInfo* bar = t->Find(kAptSwayBar, 10) ? t->Find(kAptSwayBar, 10) : t->Add(kAptSwayBar, 10, 12, 1, {150});
         bar->mPart.mBrandedPartId = bar->mPart.mBrandedPartId ? bar->mPart.mBrandedPartId : 1;
         Break(bar);
       },
       [](const tCarParams&, const tCarParams& p) {
         // Breaking takes the bar's effect away but not the metal: the rate is zero, and the mass
         // still counts in the unsprung mass.
         EXPECT_EQ(p.swayBarFront.rate, 0.0f);
         EXPECT_GT(p.swayBarFront.mass, 0.0f);
         EXPECT_GT(p.unsprungMass, p.swayBarFront.mass);
       }},
      {"a broken blower still drags",
       [](DemoCar* t) {
         tPartInfo* blower = t->Add(kAptBlower, 0, 20, 9, {0, 1, 5, 0, 0, 0, 0, 0, 0});
         blower->mPart.mBrandedPartId = 1;
         Break(blower);
       },
       [](const tCarParams& base, const tCarParams& p) {
         EXPECT_FLOAT_EQ(p.cd, base.cd + 0.05f);
         // The boost is gone with the break, while the drag and the 20 of mass stay, because the
         // blower is still on the car.
         EXPECT_EQ(p.blowerBoost, 0.0f);
         EXPECT_FLOAT_EQ(p.totalMass, base.totalMass + 20);
       }},
      {"the later front tyre wins, both weigh",
       [](DemoCar* t) {
         t->Find(kAptTire, 2)->mPhysValues[0] = 205;
         t->Find(kAptTire, 2)->mPhys[3] += 1;
       },
       [](const tCarParams& base, const tCarParams& p) {
         // The record has one front tyre for two wheels, so the part later in the chain overwrites
         // the width. The masses are added up wheel by wheel, so the total grows by the extra 1.
         EXPECT_EQ(p.tireFront.width, 205.0f);
         EXPECT_FLOAT_EQ(p.totalMass, base.totalMass + 1);
       }},
      {"a roll bar and hub caps weigh nothing",
       [](DemoCar* t) {
         t->Remove(kAptRollBar);
         t->Remove(kAptHubCaps);
         // The old parts are taken out and heavy ones put in. An unchanged total shows that
         // neither the stock ones nor these 32 are weighed.
         t->Add(kAptRollBar, 0, 30, 0, {});
         t->Add(kAptHubCaps, 1, 2, 0, {});
       },
       [](const tCarParams& base, const tCarParams& p) { EXPECT_EQ(p.totalMass, base.totalMass); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chain_ = *stock_;
    DemoCatalog::Link(chain_);
    // No case adds more than two parts, so room for four keeps pointers from Find and Add valid.
    // Reserving may itself move the parts, so they are linked again below.
    chain_.reserve(chain_.size() + 4);  // Add keeps pointers valid
    DemoCatalog::Link(chain_);
    c.change(this);
    tCarParams p;
    ASSERT_EQ(Build(&p), 1);
    c.check(base, p);
  }
}

TEST_F(DemoCar, TheSameChainGivesTheSameBytes) {
  auto a = std::make_unique<tCarParams>(), b = std::make_unique<tCarParams>();
  // One record starts as zeros and the other as 0xFF bytes. They can only end up equal if the
  // build writes each byte, padding and unused fields included.
  std::memset(b.get(), 0xFF, sizeof *b);
  ASSERT_EQ(Build(a.get()), 1);
  ASSERT_EQ(Build(b.get()), 1);
  EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0);
}

// The checks at their edges, each on a copy of a stock part.
TEST_F(DemoCar, RangeChecksAtTheirEdges) {
  // Changes a copy of the stock part, so the chain keeps its good values for the cases after it.
  // The part must exist, since Find's result is used without a test.
  auto with = [this](uint32_t apt, std::function<void(tPartInfo*)> change) {
    tPartInfo part = *Find(apt);
    change(&part);
    return part;
  };
  // The checks that compare engine families need a built record to compare with.
  tCarParams p = Built();
  struct Case {
    const char* name;
    tPartInfo part;
    int expected;
  };
  auto chassis = [&](float mass, float max, float shape, float cg) {
    return with(kAptChassis, [=](tPartInfo* q) {
      q->mPhys[3] = mass;
      // Slot 8 is the largest mass allowed, 6 the body shape and 4 the height of the centre of
      // gravity.
      q->mPhysValues[8] = max;
      q->mPhysValues[6] = shape;
      q->mPhysValues[4] = cg;
    });
  };
  auto gearbox = [&](float gears, std::vector<float> ratios) {
    return with(kAptTransmission, [=](tPartInfo* q) {
      q->mPhysValues[1] = gears;
      // The ratios fill slots 3 to 10; those not given are set to zero, so the stock gearbox's own
      // ratios cannot fill the gap.
      for (int k = 0; k < 8; ++k) q->mPhysValues[3 + k] = k < static_cast<int>(ratios.size()) ? ratios[k] : 0;
    });
  };
  auto head = [&](float kind, float layout) {
    return with(kAptCylinderHead, [=](tPartInfo* q) {
      q->mPhysValues[0] = kind;
      q->mPhysValues[2] = layout;
    });
  };
  const Case chassisCases[] = {
      {"mass at its maximum", chassis(1500, 1500, 1, 0.5f), 2},
      {"mass below its maximum", chassis(1500, 1501, 1, 0.5f), 0},
      {"low body shape 6 sits low", chassis(1500, 2000, 6, 0.254f), 0},
      {"low body shape 6 sits high", chassis(1500, 2000, 6, 1.524f), 0},
      {"other shapes do not", chassis(1500, 2000, 5, 0.254f), 2},
      {"other shapes, top", chassis(1500, 2000, 5, 1.27f), 0},
      {"NaN maximum", chassis(1500, NAN, 1, 0.5f), 2},
  };
  // 0 is a pass and 2 a failure. The mass must stay strictly under its maximum: 1500 of 1500
  // fails, 1500 of 1501 passes. Shape 6 accepts a height of 0.254, which shape 5 refuses.
  for (const Case& c : chassisCases) EXPECT_EQ(PSimDbg_CheckChassis(&c.part), c.expected) << c.name;
  const Case gearboxCases[] = {
      {"six gears, five ratios", gearbox(6, {3, 2, 1.5f, 1, 0.8f}), 0},
      {"six gears, four ratios", gearbox(6, {3, 2, 1.5f, 1}), 2},
      {"five gears, four ratios", gearbox(5, {3, 2, 1.5f, 1}), 0},
      {"a ratio of 5", gearbox(5, {5, 2, 1.5f, 1}), 2},
      {"a NaN ratio", gearbox(5, {NAN, 2, 1.5f, 1}), 2},
  };
  // The gear number is one more than the ratios it needs: six gears want five ratios, and with
  // four the check fails, while five gears are content with four.
  for (const Case& c : gearboxCases) EXPECT_EQ(PSimDbg_CheckTransmission(&c.part), c.expected) << c.name;
  const Case headCases[] = {{"kind 2, layout 3", head(2, 3), 2}, {"kind 2, layout 4", head(2, 4), 0},
                            {"kind 1, layout 4", head(1, 4), 2}, {"kind 0, layout 1", head(0, 1), 0},
                            {"kind 0, layout 2", head(0, 2), 2}};
  // The layout has to suit the kind: layout 4 passes with kind 2 and fails with kind 1, and kind 0
  // takes layout 1 but not 2.
  for (const Case& c : headCases) EXPECT_EQ(PSimDbg_CheckCylinderHead(&p, &c.part), c.expected) << c.name;

  // Dual pipes with a boost fail the check; the build clears that boost first.
  tPartInfo* pipes = Find(kAptExhaustPipes);
  pipes->mPhysValues[1] = 1;
  pipes->mPhysValues[2] = 2;
  // Called directly, the check sees the boost still in place and fails. This has to run before the
  // build, which would accept the same pipes.
  EXPECT_EQ(PSimDbg_CheckExhaustPipes(pipes), 2);
  tCarParams built;
  EXPECT_EQ(Build(&built), 1);
  EXPECT_EQ(built.pipesBoost, 0.0f);
  EXPECT_EQ(built.pipesDual, 1);

  // The family check: 0 the engine's, 1 none given, 2 any other ("none", -1, among them).
  tPartInfo cam = *Find(kAptCamShaft);
  EXPECT_EQ(PartComp_CheckFamily(&p, &cam), 0);
  cam.mPart.mEngineFamilyId = 0;
  EXPECT_EQ(PartComp_CheckFamily(&p, &cam), 1);
  // A family not given and a wrong family are told apart by PartComp_CheckFamily, but the part's
  // own check turns both into a failure.
  EXPECT_EQ(PSimDbg_CheckCamShaft(&p, &cam), 2);
  cam.mPart.mEngineFamilyId = -1;
  EXPECT_EQ(PartComp_CheckFamily(&p, &cam), 2);
  EXPECT_EQ(PSimDbg_CheckCamShaft(&p, &cam), 2);
}

// A mass that is not a number fails every check, and with it the build.
TEST_F(DemoCar, ANaNMassFailsEveryCheck) {
  const tCarParams p = Built();
  auto withFamily = [&p](int (*check)(const tCarParams*, const tPartInfo*)) {
    // Gives the checks that need the engine's record the same one-argument form as the others. p
    // is captured by reference and must outlive the table; check is copied, because it is a
    // parameter and gone once withFamily returns.
    return std::function<int(const tPartInfo*)>([&p, check](const tPartInfo* q) { return check(&p, q); });
  };
  const std::map<uint32_t, std::function<int(const tPartInfo*)>> checks = {
      {kAptChassis, PSimDbg_CheckChassis}, {kAptEngineBlock, PSimDbg_CheckEngineBlock},
      {kAptCylinderHead, withFamily(PSimDbg_CheckCylinderHead)}, {kAptCamShaft, withFamily(PSimDbg_CheckCamShaft)},
      {kAptCrankShaft, withFamily(PSimDbg_CheckCrankShaft)}, {kAptConnectingRods, withFamily(PSimDbg_CheckConnectingRods)},
      {kAptPistons, withFamily(PSimDbg_CheckPistons)}, {kAptIntake, withFamily(PSimDbg_CheckIntakeManifold)},
      {kAptExhaustManifold, withFamily(PSimDbg_CheckExhaustManifold)}, {kAptValveTrain, withFamily(PSimDbg_CheckValveTrain)},
      {kAptCarburetor, PSimDbg_CheckCarburetor}, {kAptBlower, PSimDbg_CheckBlower}, {kAptNitrous, PSimDbg_CheckNitrous},
      {kAptAirCleaner, PSimDbg_CheckAirCleaner}, {kAptAirScoop, PSimDbg_CheckAirScoop},
      {kAptChinSpoiler, PSimDbg_CheckSpoiler}, {kAptRearSpoiler, PSimDbg_CheckSpoiler},
      {kAptExhaustPipes, PSimDbg_CheckExhaustPipes}, {kAptMuffler, PSimDbg_CheckMuffler},
      {kAptTransCooler, PSimDbg_CheckTransmissionCooler}, {kAptLubrication, PSimDbg_CheckLubricationSystem},
      {kAptCooling, PSimDbg_CheckCoolingSystem}, {kAptElectrical, PSimDbg_CheckElectricalSystem},
      {kAptTransmission, PSimDbg_CheckTransmission}, {kAptRearEnd, PSimDbg_CheckRearEnd},
      {kAptBrakes, PSimDbg_CheckBrakes}, {kAptSprings, PSimDbg_CheckSprings}, {kAptShocks, PSimDbg_CheckShocks},
      {kAptSwayBar, PSimDbg_CheckSwayBar}, {kAptTractionBar, PSimDbg_CheckTractionBar}, {kAptRim, PSimDbg_CheckRim},
      {kAptTire, PSimDbg_CheckTire}};
  for (const tPartInfo& stock : *stock_) {
    const uint32_t apt = stock.mPart.mAptId;
    if (apt == kAptRollBar || apt == kAptHubCaps || apt == kAptDriver) continue;  // their mass never counts
    // Such an entry has neither values nor mass of its own, so there is no mass to spoil.
    if (stock.mValueCount == 0 && stock.mPhys[3] == 0) continue;                      // a group of parts
    SCOPED_TRACE(apt);
    tPartInfo part = stock;
    if (auto check = checks.find(apt); check != checks.end()) {
      // The untouched part must pass first; otherwise the 2 below could come from some other
      // value.
      EXPECT_EQ(check->second(&part), 0);
      // Comparisons with NaN are false, so a check that merely looks for a mass that is too small
      // or too large would let it through.
      part.mPhys[3] = NAN;
      EXPECT_EQ(check->second(&part), 2);
    }
    // The previous round left a NaN in chain_, so each round starts from the stock parts.
    chain_ = *stock_;
    for (tPartInfo& o : chain_)
      if (o.mPart.mAptId == apt && o.mPosition == stock.mPosition) o.mPhys[3] = NAN;
    DemoCatalog::Link(chain_);
    tCarParams q;
    // Runs for types without an entry in the table as well, so their masses are tested through the
    // build alone.
    EXPECT_EQ(Build(&q), 0);
  }
}

}  // namespace
