// The engine dyno model: the post-processing's adjustments and limits on tables of our own, the
// whole model over generated engines, and one reference engine frozen as a golden table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <cstring>
#include <random>

#include "democar.h"
#include "physics/dyno.h"
#include "physics/psimpart.h"
#include "platform/mem.h"

namespace {


using physicstest::DemoCatalog;

// A record as the build leaves it for the post-processing, with limits that do not act.
tCarParams Engine() {
  tCarParams p{};
  p.engineBore = 0.1016f;
  p.engineStroke = 0.0889f;
  p.engineCylinders = 8;
  p.compressionRatio = 9;
  p.carbFlow = 300;
  p.carbFactor = 1;
  p.redlineRpm = 7000;
  p.rpmLimit = 12000;
  p.powerLimit = 2000;
  p.valveFloatRpm = 20000;
  return p;
}

// Torque (ft lb) rising to 300 at output `peakAt` and falling after, by `slope` per speed.
tDynoInput Outputs(int peakAt, float slope = 40) {
  tDynoInput in{};
  for (int k = 0; k < 19; ++k) in.torqueFtLb[k] = 300.0f - slope * static_cast<float>(std::abs(k - peakAt));
  return in;
}

tCarParams Finish(tCarParams p, tDynoInput in) {
  Dyno_PostProcess(&p, &in);
  return p;
}

TEST(DynoPostProcess, AdjustmentsScaleTheWholeTable) {
  const tCarParams base = Finish(Engine(), Outputs(8));
  EXPECT_EQ(base.torqueCurve[12], 300.0f * kDynoNmPerFtLb);
  struct Case {
    const char* name;
    void (*change)(tCarParams*);
    float factor;
  };
  const Case cases[] = {
      {"compression 5", [](tCarParams* p) { p->compressionRatio = 5; }, 1 - 0.0725f},
      {"a 250 cfm carburettor", [](tCarParams* p) { p->carbFlow = 250; }, 1 - 0.075f},
      {"both", [](tCarParams* p) { p->compressionRatio = 5, p->carbFlow = 250; }, 1 - 0.0725f - 0.075f},
      {"a 250 cfm air-demand carburettor is not short", [](tCarParams* p) { p->carbFlow = 250, p->carbType = 6; }, 1},
      {"an engine short on power at the red line", [](tCarParams* p) { p->rpmLimit = 6000; }, 0.95f},
      {"and over its electrics' power", [](tCarParams* p) { p->rpmLimit = 6000, p->powerLimit = 100; }, 0.85f},
      {"over its electrics' power alone", [](tCarParams* p) { p->powerLimit = 100; }, 0.95f},
  };
  for (const Case& c : cases) {
    tCarParams p = Engine();
    c.change(&p);
    p = Finish(p, Outputs(8));
    for (int k = 2; k < 25; ++k) EXPECT_NEAR(p.torqueCurve[k], base.torqueCurve[k] * c.factor, 0.01f) << c.name << " " << k;
  }
}

TEST(DynoPostProcess, AnOversizedCarburettorScalesByDemandButNotBelowSixTenths) {
  const tCarParams base = Finish(Engine(), Outputs(8));
  bool floored = false, scaled = false;
  for (int cylinders : {8, 6}) {
    for (float flow : {1200.0f, 1600.0f}) {
      tCarParams p = Engine();
      p.engineCylinders = cylinders;
      p.carbFlow = flow;
      p = Finish(p, Outputs(8));
      tCarParams atRedline = Engine();
      atRedline.engineCylinders = cylinders;
      atRedline.redlineRpm = p.redlineRpm;
      const float demand = PSimPart_AirDemand(&atRedline, 1.0f);
      const float q = flow > demand ? std::max(demand / flow, 0.6f) : 1.0f;
      floored |= q == 0.6f;
      scaled |= q > 0.6f && q < 1.0f;
      // The base table at 300 cfm loses nothing to the carburettor.
      for (int k = 2; k < 25; ++k)
        EXPECT_NEAR(p.torqueCurve[k], base.torqueCurve[k] * q, 0.01f) << cylinders << " " << flow << " " << k;
    }
  }
  EXPECT_TRUE(floored);
  EXPECT_TRUE(scaled);
}

TEST(DynoPostProcess, ValveFloatScalesTheSpeedsAboveIt) {
  const tCarParams base = Finish(Engine(), Outputs(8));
  tCarParams p = Engine();
  p.valveFloatRpm = 6000;
  p = Finish(p, Outputs(8));
  EXPECT_EQ(p.torqueCurve[12], base.torqueCurve[12]);  // 6000 rpm itself
  EXPECT_FLOAT_EQ(p.torqueCurve[13], base.torqueCurve[13] * (6000.0f / 7000.0f) * (6000.0f / 7000.0f));
  EXPECT_FLOAT_EQ(p.torqueCurve[14], base.torqueCurve[14] * (6000.0f / 7500.0f) * (6000.0f / 7500.0f));
}

TEST(DynoPostProcess, TheTailAndTheIdle) {
  // Still rising at 11000 rpm: that entry goes, the table ends at 10500 and the red line is 11000.
  const tCarParams rising = Finish(Engine(), Outputs(18, 10));
  EXPECT_EQ(rising.torqueCurve[22], 0.0f);
  EXPECT_GT(rising.torqueCurve[21], 0.0f);
  EXPECT_EQ(rising.redlineRpm, 11000);

  // A peak at 6000 rpm: the tail ends past the last entry of a tenth of the peak.
  const tCarParams peaked = Finish(Engine(), Outputs(8));
  EXPECT_EQ(peaked.redlineRpm % 500, 0);
  const int last = peaked.redlineRpm / 500;
  EXPECT_EQ(peaked.torqueCurve[last], 0.0f);
  EXPECT_GT(peaked.torqueCurve[last - 1], 0.0f);

  // Idle: where the table first reaches 0.35 of its peak, between 90 and 180 N m.
  for (const tCarParams& p : {rising, peaked}) {
    EXPECT_EQ(p.idleRpm % 25, 0);
    EXPECT_GE(p.idleRpm, 650);
    EXPECT_LE(p.idleRpm, 3150);
    for (int k : {0, 1, 23, 24}) EXPECT_EQ(p.torqueCurve[k], 0.0f);
  }
  // An empty table never reaches its threshold: the lowest idle the rule gives.
  const tCarParams empty = Finish(Engine(), tDynoInput{});
  EXPECT_EQ(empty.idleRpm, 650);
  for (float t : empty.torqueCurve) EXPECT_EQ(t, 0.0f);
}

TEST(DynoPostProcess, PipesAddTheirBoostAtThePowerPeak) {
  const tCarParams base = Finish(Engine(), Outputs(8));
  tCarParams p = Engine();
  p.pipesMass = 10;
  p.pipesBoost = 5;
  p = Finish(p, Outputs(8));
  const float ratio = p.torqueCurve[12] / base.torqueCurve[12];
  EXPECT_GT(ratio, 1.0f);
  EXPECT_LE(ratio, 1.1f);
  for (int k = 2; k < 23; ++k) EXPECT_NEAR(p.torqueCurve[k], base.torqueCurve[k] * ratio, 0.01f) << k;
}

// The model's unit constants against NIST's conversion factors.
TEST(DynoUnits, ConstantsMatchNist) {
  EXPECT_NEAR(kDynoNmPerFtLb / 1.3558179f, 1.0f, 1e-4f);
  EXPECT_NEAR(kDynoInchesPerMetre * 0.0254f, 1.0f, 1e-6f);
  // hp = ft lbf x rpm / 5250: 1 hp = 745.7 W = 550 ft lbf/s.
  const double ftLbfPerSecondPerHp = 745.7 / 1.3558179;
  EXPECT_NEAR(kDynoFtLbRpmPerHp / (ftLbfPerSecondPerHp * 60.0 / (2 * M_PI)), 1.0, 5e-4);
  EXPECT_NEAR(kDynoKwPerNmEntry, 500.0 * 2 * M_PI / 60.0 / 1000.0, 1e-7);
}

using DemoEngine = physicstest::StockCarSuite;

// Generated engines within the catalogue's ranges: each gives a table over most of its speeds,
// never negative, and its speeds keep their steps.
TEST_F(DemoEngine, GeneratedEnginesGiveSoundTables) {
  std::mt19937 rng(46);
  auto pick = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto whole = [&rng](int lo, int hi) { return static_cast<float>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  int built = 0;
  for (int i = 0; i < 60; ++i) {
    std::vector<tPartInfo> chain = *stock_;
    for (tPartInfo& q : chain) {
      float* v = q.mPhysValues;
      switch (q.mPart.mAptId) {
        // Bores of 3-4.5 in: a narrower one would not hold the stock heads' 2.02 in valves.
        case kAptEngineBlock: v[0] = pick(0.0762f, 0.1143f), v[1] = pick(0.0635f, 0.1016f), v[3] = whole(6, 8); break;
        case kAptCylinderHead: v[0] = whole(0, 2), v[2] = v[0] == 2 ? whole(4, 5) : v[0] == 1 ? whole(0, 3) : whole(0, 1);
                               v[3] = pick(0.97f, 1.03f), v[4] = pick(6, 14), v[5] = pick(25.4f, 63.5f), v[6] = pick(25.4f, 50.8f); break;
        // Grinds about the catalogue's (lifts of 10-11 mm; intake 20-22 degrees before top dead
        // centre to 60-62 after bottom, exhaust 64-66 before bottom to 16-18 after top): a cam
        // whose exhaust opens late or whose intake shuts early is no engine, and the model runs it
        // to an empty table.
        case kAptCamShaft: v[0] = whole(0, 2), v[3] = pick(9, 12), v[4] = pick(9, 12), v[5] = pick(12, 37),
                           v[6] = pick(52, 77), v[7] = pick(56, 81), v[8] = pick(8, 33);
                           break;
        case kAptValveTrain: v[0] = whole(0, 2), v[1] = pick(0.9f, 1.1f), v[2] = whole(4000, 12000); break;
        case kAptIntake: v[0] = whole(0, 2), v[2] = pick(0.9f, 1.1f); break;
        case kAptCarburetor: v[0] = whole(0, 6), v[1] = pick(0.9f, 1.1f), v[2] = pick(100, 1600); break;
        case kAptExhaustManifold: v[0] = whole(0, 3), v[2] = pick(0.9f, 1.1f); break;
        case kAptElectrical: v[0] = pick(7000, 12000), v[1] = pick(100, 2000); break;
        case kAptPistons: v[2] = pick(-1, 4); break;
        default: break;
      }
    }
    DemoCatalog::Link(chain);
    tCarParams p;
    if (PSimPart_BuildCarParams(&p, chain.data()) != 1) continue;
    ++built;
    SCOPED_TRACE(i);
    for (float t : p.torqueCurve) {
      EXPECT_TRUE(std::isfinite(t));
      EXPECT_GE(t, 0.0f);
    }
    EXPECT_EQ(p.idleRpm % 25, 0);
    EXPECT_GE(p.idleRpm, 650);
    EXPECT_LE(p.idleRpm, 3150);
    EXPECT_EQ(p.redlineRpm % 500, 0);
    EXPECT_TRUE(std::isfinite(p.peakVolEfficiency));
    // A table that ends after its first speeds checks nothing above.
    EXPECT_GE(std::count_if(std::begin(p.torqueCurve), std::end(p.torqueCurve), [](float t) { return t > 0.0f; }), 10);
  }
  EXPECT_GT(built, 30);
}

// Chains with values that may be anything fail the build or build finite tables.
TEST_F(DemoEngine, HostileValuesNeverCrash) {
  std::mt19937 rng(4646);
  const float nasty[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, -1, 0, 3e9f, -3e9f, 1e-30f};
  for (int i = 0; i < 400; ++i) {
    std::vector<tPartInfo> chain = *stock_;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes; ++c) {
      tPartInfo& q = chain[rng() % chain.size()];
      switch (rng() % 4) {
        case 0: q.mPhysValues[rng() % 50] = nasty[rng() % 10]; break;
        case 1: q.mPhys[3 + rng() % 2] = nasty[rng() % 10]; break;
        case 2: q.mValueCount = static_cast<int32_t>(rng() % 60) - 5; break;
        default: q.mPhysValues[rng() % 20] *= std::uniform_real_distribution<float>(0.5f, 1.5f)(rng); break;
      }
    }
    DemoCatalog::Link(chain);
    tCarParams p;
    if (PSimPart_BuildCarParams(&p, chain.data()) != 1) continue;
    for (float t : p.torqueCurve) ASSERT_TRUE(std::isfinite(t) && t >= 0.0f) << i;
    ASSERT_TRUE(std::isfinite(p.totalMass)) << i;
  }
}

// The demo engine's table, reviewed once and frozen: a 350 cubic-inch V8 with about 530 N m at
// 4000 rpm, idling at 925 and revving to 9500. Any change to the model's arithmetic shows here, and
// a second process must give the same bytes.
constexpr uint32_t kReferenceTable[25] = {
    0x00000000, 0x00000000, 0x439b8319, 0x43cf5976, 0x43e944a4, 0x43f0fa2f, 0x4400a49c, 0x4403695b, 0x4403d251,
    0x4401cfd6, 0x43f968cc, 0x43ee5f96, 0x43d88d25, 0x4397031c, 0x436218c7, 0x4327606a, 0x42f39729, 0x42ad1ffd,
    0x42642625, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000};

std::string TableText(const tCarParams& p) {
  std::string text;
  char word[16];
  for (float t : p.torqueCurve) {
    std::snprintf(word, sizeof word, "%08x ", std::bit_cast<uint32_t>(t));
    text += word;
  }
  return text + std::to_string(p.idleRpm) + " " + std::to_string(p.redlineRpm);
}

TEST_F(DemoEngine, TheReferenceTableIsFrozen) {
  std::vector<tPartInfo> chain = *stock_;
  DemoCatalog::Link(chain);
  tCarParams p;
  ASSERT_EQ(PSimPart_BuildCarParams(&p, chain.data()), 1);
  for (int k = 0; k < 25; ++k) EXPECT_EQ(std::bit_cast<uint32_t>(p.torqueCurve[k]), kReferenceTable[k]) << k;
  EXPECT_EQ(p.idleRpm, 925);
  EXPECT_EQ(p.redlineRpm, 9500);
  // The same table from a second build, and from this program run again in a process of its own.
  tCarParams again;
  ASSERT_EQ(PSimPart_BuildCarParams(&again, chain.data()), 1);
  EXPECT_EQ(TableText(again), TableText(p));
  if (const char* child = std::getenv("CALDREVO_DYNO_CHILD")) {
    std::FILE* out = std::fopen(child, "w");
    ASSERT_NE(out, nullptr);
    std::fputs(TableText(p).c_str(), out);
    std::fclose(out);
    return;
  }
  const std::string file = std::string(::testing::TempDir()) + "dyno_child.txt";
  const std::string cmd = "CALDREVO_DYNO_CHILD='" + file + "' /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=DemoEngine.TheReferenceTableIsFrozen >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, TableText(p));
  std::remove(file.c_str());
}

}  // namespace
