// Spec sheets and group names from physics values: pinned texts in both unit settings, the cut of
// a group's member list, the broken-part text, and the names a car's groups get from their members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbcarload.h"
#include "catalog/dbpartdef.h"
#include "catalog/dbphysics.h"
#include "catalog/dbunits.h"
#include "shell/gmesetup.h"

namespace {

PartRecord Part(uint32_t apt, std::initializer_list<std::pair<int, float>> values, float weight = 0,
                uint32_t weightClass = 1) {
  PartRecord p;
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  p.mAptId = apt;
  p.mBrandedPartId = 1;
  for (auto [k, v] : values) std::memcpy(p.mPhysics + kPhysValues + 4 * (k - 1), &v, 4);
  std::memcpy(p.mPhysics + kPhysWeight, &weight, 4);
  std::memcpy(p.mPhysics + kPhysWeightClass, &weightClass, 4);
  return p;
}

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> out;
  std::string s = text;
  size_t at = 0;
  for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(s.substr(at, nl - at));
  out.push_back(s.substr(at));
  return out;
}

class Units : public ::testing::Test {
 protected:
  void TearDown() override { gGameOptions.hud.units = saved_; }
  void Metric(bool on) { gGameOptions.hud.units = static_cast<GameSetup_units>(on ? 1 : 0); }
  std::vector<std::string> Sheet(PartRecord p) {
    DbPartBuildSpecSheet(&p);
    return Lines(p.mDescription);
  }

 private:
  GameSetup_units saved_ = gGameOptions.hud.units;
};

using SpecSheet = Units;
using Strings = std::vector<std::string>;

TEST_F(SpecSheet, TheBrakeExampleInBothUnits) {
  const PartRecord brake = Part(10001, {{1, 0}, {5, 1}, {2, 2}, {3, 6}, {4, 0.025f}}, 8.2f);
  Metric(true);
  EXPECT_EQ(Sheet(brake), (Strings{"Disk (ABS)", "Semi-Metallic", "Fade Limit 375 C", "279 mm x 25 mm", " 8.2 kg per brake"}));
  Metric(false);
  EXPECT_EQ(Sheet(brake), (Strings{"Disk (ABS)", "Semi-Metallic", "Fade Limit 707 F", "11.0 in x 1.0 in", "18 lbs per brake"}));
}

TEST_F(SpecSheet, WeightsBySize) {
  struct Case {
    float kg;
    bool metric;
    const char* text;
  } cases[] = {{1.0f, true, "1.0 kg"},    {9.99f, true, "10.0 kg"}, {10.0f, true, "10 kg"},
               {1.0f, false, " 2.2 lbs"}, {0.4f, false, "0.9 lb"},  {100.0f, false, "220 lbs"}};
  for (const Case& c : cases) {
    Metric(c.metric);
    char out[32];
    DbFormatWeight(c.kg, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.kg << (c.metric ? " kg metric" : " kg imperial");
  }
  char out[32];
  DbFormatDuty(2, out, sizeof out);
  EXPECT_STREQ(out, "Heavy Duty");
  DbFormatDuty(7, out, sizeof out);
  EXPECT_STREQ(out, "? Duty");
  DbFormatMaterial(9, out, sizeof out);
  EXPECT_STREQ(out, "Composite");
  DbFormatMaterial(-1, out, sizeof out);
  EXPECT_STREQ(out, "?");
}

TEST_F(SpecSheet, TransmissionShowsItsForwardGearsOnly) {
  Metric(true);
  const Strings lines =
      Sheet(Part(130001, {{1, 0}, {2, 6}, {4, 2.56f}, {6, 2.52f}, {7, 1.88f}, {8, 1.46f}, {9, 1.0f}, {10, 0.8f}}, 55));
  EXPECT_EQ(lines, (Strings{"4-Speed Manual", "Normal Duty", "Torque Limit 500 Nm", "1st: 2.52", "2nd: 1.88",
                            "3rd: 1.46", "4th: 1.00", "R: 2.56", "55 kg"}));
}

TEST_F(SpecSheet, PortsChambersAndTheDualExhaust) {
  Metric(true);
  const Strings head = Sheet(Part(1000001, {{1, 0}, {2, 2}, {3, 3}, {5, 9.8f}, {6, 51.3f}, {7, 40.6f}}, 20));
  ASSERT_GE(head.size(), 6u);
  EXPECT_EQ(head[3], "Stock");
  EXPECT_EQ(head[4], " Ports");  // ports 3 has no name beside chamber 0
  const Strings single = Sheet(Part(290001, {{1, 0}, {2, 1}, {3, 40}}, 14));
  EXPECT_EQ(single, (Strings{"Normal Duty", "Cast Iron", "14 kg"}));
  const Strings dual = Sheet(Part(290001, {{1, 0}, {2, 0}, {3, 40}}, 14));
  EXPECT_EQ(dual, (Strings{"Normal Duty", "Cast Iron", "Dual", "54 hp boost", "14 kg"}));
}

TEST_F(SpecSheet, WornPartsAndTheDurabilityOfZero) {
  PartRecord hubcaps = Part(120001, {}, 2);
  hubcaps.mServiceable = 1;
  hubcaps.mPartId = 5;
  hubcaps.mDurability = hubcaps.mWear = 1000;
  EXPECT_EQ(Sheet(hubcaps), (Strings{"This part has exceeded", "its wear limit and is broken!"}));
  PartRecord brake = Part(10001, {}, 8);
  brake.mServiceable = 1;
  brake.mPartId = 6;
  brake.mDurability = 10;
  brake.mWear = 11;
  EXPECT_EQ(Sheet(brake), (Strings{"This part has exceeded", "its wear limit and is broken!", "", "You must replace this part."}));
  brake.mDurability = 0;
  EXPECT_EQ(Sheet(brake)[0], "Disk");
}

TEST_F(SpecSheet, ATyreRowOutsideTheTableLeavesTheRollLineOut) {
  Metric(true);
  // No tyre table is loaded here, and row 7 lies outside any table of this catalogue.
  const Strings lines = Sheet(Part(110001, {{1, 215}, {2, 70}, {3, 15}, {4, 7}}, 11));
  EXPECT_EQ(lines, (Strings{"Normal Duty", "215/70/15", "190 kph", "11 kg per tire"}));
}

TEST(GroupSheet, MemberListKeepsWholeLinesUpTo351) {
  std::vector<PartRecord> parts(40);
  for (PartRecord& p : parts) std::memset(static_cast<void*>(&p), 0, sizeof p);
  parts[0].mAptId = 36001;
  parts[0].mBrandedPartId = 3;
  for (size_t j = 1; j < parts.size(); ++j) {
    parts[j].mAptId = 180001;
    parts[j].mBrandedPartId = 4;
    parts[j].mParentIndex = 0;
    std::snprintf(parts[j].mShortName, sizeof parts[j].mShortName, "Crank %02zu", j);
    std::snprintf(parts[j].mAptName, sizeof parts[j].mAptName, "CrankShaft");
  }
  DbCarBuildDescriptions(static_cast<uint32_t>(parts.size()), parts.data());
  const std::string text = parts[0].mDescription;
  const std::string line = "Crank 01 CrankShaft";  // no point name: no space for it
  EXPECT_EQ(text.substr(0, line.size() + 1), line + "\n");
  EXPECT_LE(text.size(), 351u);
  EXPECT_GT(text.size(), 351u - line.size() - 1);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.size() % (line.size() + 1), line.size());  // whole lines only
}

TEST(GroupNames, GearboxAndFinalDrive) {
  std::vector<PartRecord> parts = {Part(4001, {}), Part(130001, {{2, 6}, {1, 0}}), Part(140001, {{1, 3.73f}})};
  for (PartRecord& p : parts) p.mParentIndex = 0;
  DbNameTransmissions(3, parts.data());
  EXPECT_STREQ(parts[0].mDisplayName, "4 Speed Manual 3.73");
  EXPECT_STREQ(parts[0].mShortName, "4 Speed Manual 3.73");
  // Fewer than three gear slots and no final drive: the type's name.
  parts[1] = Part(130001, {{2, 2}});
  parts[2] = Part(140001, {});
  std::snprintf(parts[0].mAptName, sizeof parts[0].mAptName, "DriveTrain");
  DbNameTransmissions(3, parts.data());
  EXPECT_STREQ(parts[0].mDisplayName, "DriveTrain");
}

TEST(GroupNames, SpringsAndBrakesBySize) {
  std::vector<PartRecord> springs = {Part(1001, {}), Part(12001, {{1, 350}}), Part(12001, {{1, 45000}})};
  springs[1].mAttachPointId = kAttachFront;
  springs[2].mAttachPointId = kAttachRear;
  DbCarNameGroups(3, springs.data());
  EXPECT_STREQ(springs[0].mDisplayName, "2 lb\" / 257 lb\"");

  char name[64];
  PartRecord plain = Part(10001, {{1, 0}});
  EXPECT_EQ(_fNameBrake(&plain, name), 1);  // size index 0: 8 inches, a disk
  EXPECT_STREQ(name, "8.0\" Disk");
  PartRecord abs = Part(10001, {{3, 6}, {5, 1}, {1, 7}});
  EXPECT_EQ(_fNameBrake(&abs, name), 1);
  EXPECT_STREQ(name, "11.0\" ABS");
  PartRecord odd = Part(10001, {{3, 6}, {1, 2}});
  EXPECT_EQ(_fNameBrake(&odd, name), 0);
  EXPECT_STREQ(name, "");
}

TEST(GroupNames, AnEngineWithoutABlockHasItsTypeNameAndNoYear) {
  std::vector<PartRecord> parts = {Part(36001, {}), Part(180001, {})};
  parts[0].mModelYear = 1969;
  std::snprintf(parts[0].mAptName, sizeof parts[0].mAptName, "Engine");
  std::snprintf(parts[0].mBrandName, sizeof parts[0].mBrandName, "Ostrix");
  DbNameEngines(2, parts.data());
  EXPECT_STREQ(parts[0].mDisplayName, "Engine");
  EXPECT_STREQ(parts[0].mModelName, "Engine");
  EXPECT_STREQ(parts[0].mBrandName, "");
  const int32_t year = parts[0].mModelYear;  // a packed field: copied, not referenced
  EXPECT_EQ(year, 0);
}

}  // namespace

// The unit factors against NIST's published conversion factors (Special Publication 811, Appendix
// B): inch 2.54 E-02 m exactly, pound (avoirdupois) 4.535 924 E-01 kg, mile per hour 4.4704 E-01 m/s,
// foot-pound-force 1.355 818 J, horsepower (550 ft lbf/s) 7.456 999 E+02 W. Each factor must be
// right to the digits it gives (half a unit of its last place), but for the two of miles per
// hour, which the game has always shown a unit or so off in the last places.
TEST(UnitFactors, AgreeWithNistToTheirStatedPrecision) {
  constexpr double kInch = 0.0254, kPound = 0.45359237, kMph = 0.44704, kFootPound = 1.355818, kHorsepower = 745.6999;
  struct Case {
    const char* what;
    float factor;
    double exact, halfUnit;
  } cases[] = {
      {"inch to mm", dbunits::kInchToMm, kInch * 1000.0, 0.05},
      {"metre to inch", dbunits::kMetreToInch, 1.0 / kInch, 0.00005},
      {"kg to lb", dbunits::kKgToLb, 1.0 / kPound, 0.00005},
      {"lb to kg", dbunits::kLbToKg, kPound, 0.000005},
      {"N m to ft lbf", dbunits::kNmToFtLb, 1.0 / kFootPound, 0.00005},
      {"kW to hp", dbunits::kKwToHp, 1000.0 / kHorsepower, 0.0005},
      {"hp to kW", dbunits::kHpToKw, kHorsepower / 1000.0, 0.00005},
      {"m to ft", dbunits::kMetreToFoot, 1.0 / (12.0 * kInch), 0.00005},
      {"mph to m/s", dbunits::kMphToMps, kMph, 0.000015},  // one unit off in the last place
      {"m/s to mph", dbunits::kMpsToMph, 1.0 / kMph, 0.00006},  // five units off
  };
  for (const Case& c : cases)
    EXPECT_NEAR(static_cast<double>(c.factor), c.exact, c.halfUnit + 1e-7 * c.exact) << c.what;
}
