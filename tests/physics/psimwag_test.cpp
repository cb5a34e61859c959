// Performance estimates: the demo car's figures in their ranges, the bounds every estimate keeps
// on odd cars (a weak car, no rear tyre width, zero ratios and mass), the class rules, and the
// road resistance the car constants share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "catalog/dbparts.h"
#include "democar.h"
#include "physics/psimcalc.h"
#include "physics/psimcar.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"
#include "physics/psimwag.h"

namespace {

using physicstest::DemoCatalog;
using physicstest::StockCarSuite;

class Estimate : public StockCarSuite {
 protected:
  void SetUp() override {
    StockCarSuite::SetUp();
    chain_ = *stock_;
    DemoCatalog::Link(chain_);
    ASSERT_EQ(PSimPart_BuildCarParams(&p_, chain_.data()), 1);
  }
  float Area() const { return PSimWAG_Area(&p_); }
  // The top gear's road speed at 500 rpm under the red line.
  float TopGearLimit() const {
    int top = 3;
    for (int g = 7; g >= 2; --g)
      if (p_.gearRatio[g] > 0.005f) {
        top = g;
        break;
      }
    const float r = PSimCalc_TyreRadius(&p_.tireRear);
    return static_cast<float>(p_.redlineRpm - 500) / 60.0f * 6.2831855f * r / (p_.gearRatio[top] * p_.finalDrive);
  }
  std::vector<tPartInfo> chain_;
  tCarParams p_;
};

TEST_F(Estimate, TheDemoCarsSummaryIsFilledInRange) {
  DbPerfSummary s;
  std::memset(&s, 0, sizeof s);
  ASSERT_EQ(PSimWAG_Estimate(chain_.data(), &s), 1);
  const DbPerfFigures& f = s.figures;
  EXPECT_EQ(s.estimate, 1u);
  EXPECT_GE(f.zeroToSixty, 3.0f);
  EXPECT_LT(f.zeroToSixty, 12.0f);  // a V8 muscle car
  EXPECT_GT(f.quarterMile, f.zeroToSixty);
  EXPECT_LE(f.quarterMile, 30.0f);
  EXPECT_GT(f.topSpeed, 30.0f);
  EXPECT_LE(f.topSpeed, std::ceil(TopGearLimit()));
  EXPECT_EQ(f.topSpeed, std::nearbyint(f.topSpeed));
  EXPECT_EQ(f.forwardGears, p_.gearCount - 2);
  EXPECT_EQ(f.shiftRpm, p_.redlineRpm - 500);
  EXPECT_GE(f.peakPowerRpm, 2000);
  EXPECT_EQ(f.peakPower, std::nearbyint(f.powerCurve[f.peakPowerRpm / 500]));
  EXPECT_NEAR(f.powerCurve[8], f.torqueCurve[8] * 4000.0f * 0.00010471976f, 1e-3f);
  EXPECT_GE(f.carClass, 1);
  EXPECT_LE(f.carClass, 7);
  EXPECT_EQ(f.carClass, PSimWAG_Class(&f));
  EXPECT_GE(f.grade, 0.0f);
  EXPECT_LE(f.grade, 45.0f);
  EXPECT_EQ(f.mass, std::nearbyint(p_.totalMass));
  EXPECT_FLOAT_EQ(f.dragCoefficient * 100.0f, std::nearbyint(p_.cd * 100.0f));
  for (int j = 1; j < 50; ++j) EXPECT_GE(f.dragCurve[j], f.dragCurve[j - 1]);
  for (float x : f.frontLateral) EXPECT_TRUE(std::isfinite(x));
  // Gear speeds rise gear by gear.
  for (int g = 1; g < f.forwardGears && g < 6; ++g) EXPECT_GT(f.gearSpeeds[g], f.gearSpeeds[g - 1]);
}

TEST_F(Estimate, AFailedBuildFillsNothing) {
  DbPerfSummary s;
  std::memset(&s, 0x5A, sizeof s);
  std::vector<tPartInfo> chassisOnly;
  for (const tPartInfo& part : chain_)
    if (part.mPart.mAptId == 20001) chassisOnly.push_back(part);
  chassisOnly.push_back(tPartInfo{});
  EXPECT_EQ(PSimWAG_Estimate(chassisOnly.data(), &s), 0);
  EXPECT_EQ(s.estimate, 0u);
  EXPECT_EQ(s.figures.carClass, 0x5A5A5A5A);
}

TEST_F(Estimate, AWeakCarGetsTheRuleOfThumbAndKeepsItsBounds) {
  // A fifth of the torque in a car four times the mass: no 60 mph within 25 s.
  for (float& t : p_.torqueCurve) t *= 0.2f;
  p_.totalMass *= 4.0f;
  ASSERT_GE(PSimWAG_RunTime(&p_, Area(), kWagGoalSixty), 25.0f);
  const float thumb =
      PSimWAG_RuleOfThumb(&p_.gearRatio[2], p_.finalDrive, p_.redlineRpm, p_.totalMass, p_.torqueCurve, &p_.tireRear);
  EXPECT_GE(thumb, 2.0f);
  DbPerfFigures f;
  std::memset(&f, 0, sizeof f);
  PSimWAG_Fill(&p_, &f);
  EXPECT_FLOAT_EQ(f.zeroToSixty, std::clamp(thumb, 3.0f, 25.0f));
  EXPECT_GE(f.quarterMile, 25.0f);  // the run stops at 25 s
  EXPECT_LE(f.quarterMile, 30.0f);
  // No torque at all: the rule gives 0, the summary still 3..25.
  std::memset(p_.torqueCurve, 0, sizeof p_.torqueCurve);
  EXPECT_EQ(PSimWAG_RuleOfThumb(&p_.gearRatio[2], p_.finalDrive, p_.redlineRpm, p_.totalMass, p_.torqueCurve,
                                &p_.tireRear),
            0.0f);
  PSimWAG_Fill(&p_, &f);
  EXPECT_FLOAT_EQ(f.zeroToSixty, 3.0f);
}

TEST_F(Estimate, TheQuarterMileStaysWithin5And30) {
  for (float mass : {5.0f, 300.0f, 1500.0f, 9000.0f, 60000.0f}) {
    tCarParams p = p_;
    p.totalMass = mass;
    const float q = PSimWAG_QuarterMile(&p, Area());
    EXPECT_GE(q, 5.0f) << mass;
    EXPECT_LE(q, 30.0f) << mass;
  }
}

TEST_F(Estimate, TopSpeedNeverPassesTheTopGearAtRedLineLess500) {
  // Far more power than the air can hold back: the gearing decides.
  for (float& t : p_.torqueCurve) t *= 10.0f;
  EXPECT_LE(PSimWAG_TopSpeed(&p_, Area()), TopGearLimit());
  EXPECT_GT(PSimWAG_TopSpeed(&p_, Area()), TopGearLimit() - 1.0f);
  float table[kWagSpeeds];
  float perSpeed[8] = {};
  perSpeed[2] = 200.0f;  // red line passed at 6000 / 200 = 30 m/s
  PSimWAG_ForceTable(table, perSpeed, 0.33f, 2, &p_);
  for (int i = 0; i < kWagSpeeds; ++i) {
    if (static_cast<float>(i) * 200.0f > static_cast<float>(p_.redlineRpm) + 0.5f) {
      EXPECT_EQ(table[i], 0.0f) << i;
    }
  }
}

TEST_F(Estimate, WithoutARearWidthTheWheelIs33Centimetres) {
  tCarParams a = p_, b = p_;
  a.tireRear.width = 0.0f;
  // The same radius given as a rim alone: 0.66 m across.
  b.tireRear.width = 1e-9f;
  b.tireRear.aspect = 0.0f;
  b.tireRear.rimDiameter = 0.66f / 0.0254f;
  EXPECT_NEAR(PSimWAG_RunTime(&a, Area(), kWagGoalQuarter), PSimWAG_RunTime(&b, Area(), kWagGoalQuarter), 0.11f);
}

TEST_F(Estimate, ZeroRatiosSpeedsAndMassGiveFiniteFigures) {
  struct Case {
    const char* what;
    void (*spoil)(tCarParams*);
  } cases[] = {
      {"no final drive", [](tCarParams* p) { p->finalDrive = 0; }},
      {"no gears", [](tCarParams* p) { std::memset(p->gearRatio, 0, sizeof p->gearRatio); }},
      {"no mass", [](tCarParams* p) { p->totalMass = 0; }},
      {"no wheelbase", [](tCarParams* p) { p->wheelbase = 0; }},
      {"no red line", [](tCarParams* p) { p->redlineRpm = 0, p->idleRpm = 0; }},
      {"no tyres", [](tCarParams* p) { std::memset(&p->tireRear, 0, sizeof p->tireRear); }},
  };
  for (const Case& c : cases) {
    tCarParams p = p_;
    c.spoil(&p);
    DbPerfFigures f;
    std::memset(&f, 0, sizeof f);
    PSimWAG_Fill(&p, &f);
    const float* words = reinterpret_cast<const float*>(&f);
    for (size_t k = 0; k < offsetof(DbPerfFigures, shiftRpm) / 4; ++k)  // the words up to the rpm pair
      EXPECT_TRUE(std::isfinite(words[k])) << c.what << ", word " << k;
    EXPECT_GE(f.zeroToSixty, 3.0f) << c.what;
    EXPECT_LE(f.zeroToSixty, 25.0f) << c.what;
    EXPECT_GE(f.quarterMile, 5.0f) << c.what;
    EXPECT_LE(f.quarterMile, 30.0f) << c.what;
  }
}

TEST(EstimateClass, ThresholdsRollStepAndFloors) {
  struct Case {
    float quarter, roll;
    int32_t category, expected;
  } cases[] = {
      {9.9f, 0, 0, 7},  {10.0f, 0, 0, 6}, {12.9f, 0, 0, 6}, {14.9f, 0, 0, 5}, {16.9f, 0, 0, 4},
      {18.9f, 0, 0, 3}, {20.9f, 0, 0, 2}, {21.0f, 0, 0, 1}, {30.0f, 0, 0, 1},
      {9.9f, 6.1f, 0, 6}, {9.9f, 6.0f, 0, 7}, {25.0f, 6.5f, 0, 1},  // never below 1
      {25.0f, 0, 3, 5}, {25.0f, 0, 7, 5}, {9.0f, 0, 3, 7},          // category 3 and up: at least 5
      {25.0f, 0, 1, 3}, {25.0f, 0, 2, 3}, {14.0f, 6.5f, 2, 4},      // 1 or 2: at least 3
  };
  for (const Case& c : cases) {
    DbPerfFigures f;
    std::memset(&f, 0, sizeof f);
    f.quarterMile = c.quarter;
    f.rollGradient = c.roll;
    f.category = c.category;
    EXPECT_EQ(PSimWAG_Class(&f), c.expected) << c.quarter << " s, roll " << c.roll << ", category " << c.category;
  }
}

TEST(EstimateResistance, AirAndRollingBySpeed) {
  float r[kWagSpeeds];
  PSimWAG_ResistanceTable(r, 1500.0f, 2.2f, 0.4f, 2);
  EXPECT_EQ(r[0], 0.0f);  // rolling resistance starts at 1 m/s
  const float v = 30.0f;
  EXPECT_NEAR(r[30], v * v * 2.2f * 0.4f * 0.5905f + (0.012f + 0.000096f * v) * 1.1f * 1500.0f * 9.81f, 1e-2f);
  for (int i = 2; i < kWagSpeeds; ++i) EXPECT_GT(r[i], r[i - 1]);
}

}  // namespace
