// The AI lane data: slice arithmetic on a ring and a strip, the cell profile and its run-length
// text, sliceInfo.bin and sliceInfo.ini read and written in a track folder of a temporary
// installation (with Python's configparser as the outside reader and writer of the text form),
// the flags the load derives, the editing operations and the travel map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cars/aislice.h"
#include "cars/cars.h"
#include "cars/slice_fuzz.h"
#include "commlib/crc.h"
#include "host/profile.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/bwinit.h"
#include "track/frd.h"
#include "track/frdwrite.h"
#include "track/track.h"

namespace {

// Loads a generated ring (or strip) of `slices` slices; a count that is not a multiple of 8
// ends in a short section.
bool LoadTrack(int slices, bool ring = true) {
  tFlatTrack shape;
  shape.ring = ring;
  shape.slices = (slices + 7) / 8 * 8;
  tFrdBuild build;
  if (!Frd_BuildFlat(shape, &build)) return false;
  if (slices % 8) {
    build.slices.resize(static_cast<size_t>(slices));
    build.sections.back().record.sliceCount = slices % 8;
  }
  const std::vector<uint8_t> bytes = Frd_Write(build);
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  return Bwinit_LoadFrdBlock(block, bytes.size(), std::free) != 0;
}

// A record whose right half is `right` and left half `left`, as run-length texts.
AiSlice_tInfo Record(const char* right, const char* left, uint8_t speedF = 0, uint8_t speedB = 0) {
  AiSlice_tInfo r{};
  AiSlice_ParseCells(right, r.right);
  AiSlice_ParseCells(left, r.left);
  r.speed[0] = speedF;
  r.speed[1] = speedB;
  return r;
}

std::string Cells(const uint32_t cells[2]) {
  AiSlice_tInfo r{};
  r.right[0] = cells[0];
  r.right[1] = cells[1];
  std::string out;
  for (int i = 0; i < 32; ++i) out += kAiSliceCellLetters[AiSlice_CellCode(r, 0, i)];
  return out;
}

std::string Profile(int32_t s) {
  char p[kAiSliceProfileCells];
  AiSlice_GetProfile(s, p);
  return std::string(p, sizeof p);
}

class SliceData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    ASSERT_TRUE(FILESYS_init(0, 0));
    GmeSetup_Reset();
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    folder_ = env_.dir() + "/Data/Tracks/Ring/";
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "info.ini") << "[basetrackdata]\nid=7\n";
    ASSERT_EQ(Track_BuildList(), 1);
    GmeSetup_Set32(kRsTrackId, 7);
    profile::ClearCache();
  }
  void TearDown() override {
    AiSlice_Free();
    Bwinit_FreeFrd();
    Track_FreeList();
    GmeSetup_Reset();
  }
  void WriteBinary(const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder_ + "sliceInfo.bin", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> ReadBinary() {
    std::ifstream in(folder_ + "sliceInfo.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  testsupport::TempEnv env_;
  std::string folder_;
};

// ---- Slice arithmetic -------------------------------------------------------------------------

TEST_F(SliceData, DifferenceAndOffsetOnARingAndAStrip) {
  ASSERT_TRUE(LoadTrack(100));
  ASSERT_EQ(Track_SliceCount(), 100);
  EXPECT_EQ(AiSlice_Difference(2, 98), 4);
  EXPECT_EQ(AiSlice_Difference(98, 2), -4);
  EXPECT_EQ(AiSlice_Difference(10, 60), -50) << "half the ring stays as it is";
  EXPECT_EQ(AiSlice_Offset(0, -1), 99);
  EXPECT_EQ(AiSlice_Offset(99, 1), 0);
  EXPECT_TRUE(AiSlice_IsAhead(2, 98));
  EXPECT_TRUE(AiSlice_IsBehind(98, 2));
  // Half the ring either way: the plain difference is not strictly shorter, so the wrapped one
  // (the other sign) is taken.
  EXPECT_TRUE(AiSlice_IsBehind(60, 10));
  EXPECT_TRUE(AiSlice_IsAhead(10, 60));
  EXPECT_FALSE(AiSlice_IsAhead(5, 5));
  EXPECT_FALSE(AiSlice_IsBehind(5, 5));

  GmeSetup_Set32(kRsPointToPoint, 1);
  EXPECT_EQ(AiSlice_Difference(2, 98), -96);
  EXPECT_EQ(AiSlice_Difference(98, 2), 96);
  EXPECT_EQ(AiSlice_Offset(0, -1), 0);
  EXPECT_EQ(AiSlice_Offset(98, 5), 99);
  EXPECT_TRUE(AiSlice_IsBehind(2, 98));
  EXPECT_TRUE(AiSlice_IsAhead(60, 10));
}

TEST_F(SliceData, InRangeWrapsOnceOnARingAndClampsOnAStrip) {
  ASSERT_TRUE(LoadTrack(100));
  const struct {
    int32_t s, first, n;
    bool ring, strip;
  } cases[] = {
      {95, 90, 20, true, true},    // inside, before the end
      {5, 90, 20, true, false},    // past the ring's end: wrapped on the ring, cut on the strip
      {11, 90, 20, false, false},  // beyond the stretch
      {90, 90, 0, true, true},     // a stretch of one slice
      {0, -1, 10, false, false},   // refused arguments
      {0, 100, 10, false, false},
      {0, 0, 101, false, false},
      {0, 5, -1, false, false},
      {50, 0, 100, false, true},   // a whole ring wraps onto its first slice
  };
  for (const auto& c : cases) {
    GmeSetup_Set32(kRsPointToPoint, 0);
    EXPECT_EQ(AiSlice_InRange(c.s, c.first, c.n), c.ring) << c.s << " in " << c.first << "+" << c.n;
    GmeSetup_Set32(kRsPointToPoint, 1);
    EXPECT_EQ(AiSlice_InRange(c.s, c.first, c.n), c.strip) << c.s << " in " << c.first << "+" << c.n << " strip";
  }
}

TEST_F(SliceData, CourseLimitsCloseSlicesAndStepStopsBeforeThem) {
  ASSERT_TRUE(LoadTrack(200));
  GmeSetup_Set32(kRsStartSlice, 20);
  GmeSetup_Set32(kRsFinishSlice, 150);
  GmeSetup_Set32(kRsLimitSlices, static_cast<uint32_t>(-1));
  GmeSetup_Set32(kRsLimitSlices + 4, static_cast<uint32_t>(-1));
  EXPECT_FALSE(AiSlice_IsClosed(199)) << "no limits";
  // Limits below the start and beyond the finish: outside them is closed.
  GmeSetup_Set32(kRsLimitSlices, 10);
  GmeSetup_Set32(kRsLimitSlices + 4, 160);
  EXPECT_TRUE(AiSlice_IsClosed(5));
  EXPECT_TRUE(AiSlice_IsClosed(170));
  EXPECT_FALSE(AiSlice_IsClosed(100));
  EXPECT_EQ(AiSlice_Step(100, 5), 105);
  EXPECT_EQ(AiSlice_Step(158, 5), 158) << "the step would enter a closed slice";
  EXPECT_EQ(AiSlice_Step(12, -5), 12);
  EXPECT_EQ(AiSlice_Step(198, 5), 198) << "clamped to 199, which is closed";
  // A first limit beyond the start: only the slices between the two limits are closed.
  GmeSetup_Set32(kRsLimitSlices, 180);
  GmeSetup_Set32(kRsLimitSlices + 4, 170);
  EXPECT_TRUE(AiSlice_IsClosed(175));
  EXPECT_FALSE(AiSlice_IsClosed(185));
  EXPECT_FALSE(AiSlice_IsClosed(5));
  // A ring race (start and finish on one slice) steps round the ring and knows no limits.
  GmeSetup_Set32(kRsFinishSlice, 20);
  EXPECT_FALSE(AiSlice_IsClosed(175));
  EXPECT_EQ(AiSlice_Step(198, 5), 3);
}

TEST_F(SliceData, LookAheadAndStartZoneFollowTheCar) {
  ASSERT_TRUE(LoadTrack(128));
  Cars_tCar car{};
  car.roadSlice = 126;
  car.roadSpeedAbs = 30.0f;  // 33 m in 1.1 s: 5.5 slices, to the even 6
  car.speed = -30.0f;        // the body's own speed has no say: the road values lead
  EXPECT_EQ(AiSlice_LookAhead(&car, 1.1f, 4, 14), 4);
  car.speed = 30.0f;
  car.reversing = 1;  // backing up: behind the car
  EXPECT_EQ(AiSlice_LookAhead(&car, 1.1f, 4, 14), 120);
  car.aiFlags = 0x800;  // running against the track: ahead of it again
  EXPECT_EQ(AiSlice_LookAhead(&car, 1.1f, 4, 14), 4);
  car.aiFlags = 0x800 | 0x200;
  EXPECT_EQ(AiSlice_LookAhead(&car, 1.1f, 4, 14), 120);
  car.roadSpeedAbs = 0.0f;
  car.reversing = 0;
  car.aiFlags = 0;
  EXPECT_EQ(AiSlice_LookAhead(&car, 1.1f, 4, 14), 2) << "at least min";
  car.roadSpeedAbs = 500.0f;
  EXPECT_EQ(AiSlice_LookAhead(&car, 1.1f, 4, 14), 12) << "at most max";

  // A ring of 128 slices: the 14 slices ahead turn 39 degrees, no sharp turn.
  car.roadSpeedAbs = 40.0f;
  EXPECT_FALSE(AiSlice_TurnAhead(&car));

  const struct {
    int32_t opponents, backward, progress, order, extra;
    bool in;
  } zone[] = {
      {1, 0, 16, 0, 0, true},   {1, 0, 17, 0, 0, false}, {1, 0, 3, 1, 0, false}, {1, 0, 3, 1, 1, true},
      {4, 0, 50, 0, 0, true},   {2, 0, 51, 0, 0, false}, {5, 0, 233, 0, 0, true}, {11, 1, 208, 0, 0, false},
      {11, 1, 207, 0, 0, true}, {0, 1, -10, 0, 0, true},
  };
  for (const auto& z : zone) {
    GmeSetup_Set32(kRsDrivers, static_cast<uint32_t>(z.opponents));
    GmeSetup_Set32(kRsBackward, static_cast<uint32_t>(z.backward));
    car.roadProgress = z.progress;
    car.trackOrder = z.order;
    EXPECT_EQ(AiSlice_InStartZone(&car, z.extra), z.in) << z.opponents << " " << z.progress;
  }
}

// ---- Cells -------------------------------------------------------------------------------------

TEST_F(SliceData, RunLengthTextParsesAndPrints) {
  const struct {
    const char* text;
    const char* cells;  // from the centre line out
  } cases[] = {
      {"S3.0U29.0", "SSSUUUUUUUUUUUUUUUUUUUUUUUUUUUUU"},
      {"P40", "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP"},
      {"S0.1", "UUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU"},  // nearest(0.5) is 0: nothing written
      {"X3.0P29.0", "UUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU"},  // a foreign first letter ends the text
      {"P2.0S1.1O0.6U28", "PPSSOUUUUUUUUUUUUUUUUUUUUUUUUUUU"},  // 1.5 to the even 2; 1.0
      {"P1.5xS3", "PPUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU"},  // 1.9: two cells; 'x' stops the text
      {"P31S5", "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPS"},  // further writes stay on the outermost cell
      {"", "UUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU"},
  };
  for (const auto& c : cases) {
    uint32_t cells[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    AiSlice_ParseCells(c.text, cells);
    EXPECT_EQ(Cells(cells), c.cells) << c.text;
  }
  uint32_t cells[2];
  AiSlice_ParseCells("S3.0U29.0", cells);
  EXPECT_EQ(AiSlice_FormatCells(cells), "S3.0U29.0");
  AiSlice_ParseCells("P4O1S2U25", cells);
  EXPECT_EQ(AiSlice_FormatCells(cells), "P4.0O1.0S2.0U25.0");
  AiSlice_ParseCells("P40", cells);
  EXPECT_EQ(AiSlice_FormatCells(cells), "P32.0");
}

TEST_F(SliceData, ProfileIndexesAcrossTheSlice) {
  ASSERT_TRUE(LoadTrack(64));
  const tTrackSlice* s = Track_GetSlice(5);
  auto at = [&](float x) {
    return tVector3{s->position.x + s->right.x * x, s->position.y + 3.0f, s->position.z + s->right.z * x};
  };
  const struct {
    float x;
    int32_t k;
  } cases[] = {{-0.5f, 32}, {0.5f, 32}, {0.0f, 32}, {1.05f, 33}, {1.9f, 33}, {-1.05f, 31},
               {-1.9f, 31}, {31.5f, 63}, {45.0f, 63}, {-45.0f, 0}};
  for (const auto& c : cases) EXPECT_EQ(AiSlice_CellUnder(5, at(c.x)), c.k) << c.x;
}

TEST_F(SliceData, CellOperationsOnLoadedDataAndWithout) {
  ASSERT_TRUE(LoadTrack(64));
  // Without data: all U, no flag, nothing to edit.
  EXPECT_EQ(Profile(3), std::string(64, 'U'));
  EXPECT_FALSE(AiSlice_IsUAtCentre(3));
  EXPECT_FALSE(AiSlice_NearUAtCentre(3));
  EXPECT_TRUE(AiSlice_TrafficAllowed(3));
  EXPECT_EQ(AiSlice_GetSpeed(3, 0), 0.0f);
  AiSlice_CycleCell(3, 40);
  AiSlice_SetSpeed(3, 0, 20.0f);
  EXPECT_EQ(AiSlice_GetSpeed(3, 0), 0.0f);

  std::vector<AiSlice_tInfo> table(64, Record("P5S1O2U24", "P4S1O2U25", 30, 25));
  table[10] = Record("U32", "P4S1O2U25");  // U right of the centre line
  AiSlice_SetTable(table, {});
  EXPECT_EQ(Profile(3), std::string(25, 'U') + "OOSPPPP" + "PPPPPSOO" + std::string(24, 'U'));
  EXPECT_FALSE(AiSlice_IsUAtCentre(3));
  EXPECT_TRUE(AiSlice_IsUAtCentre(10));
  EXPECT_TRUE(AiSlice_NearUAtCentre(8));
  EXPECT_TRUE(AiSlice_NearUAtCentre(12));
  EXPECT_FALSE(AiSlice_NearUAtCentre(13));

  char run[9];
  AiSlice_GetCellRun(3, 27, 9, false, run);
  EXPECT_EQ(std::string(run, 9), "SPPPPPPPP");
  AiSlice_GetCellRun(3, 31, 9, true, run);
  EXPECT_EQ(std::string(run, 9), "OOSPPPPPP");
  AiSlice_GetCellRun(3, -3, 4, false, run);
  EXPECT_EQ(std::string(run, 4), "UUUU") << "indexes kept within the profile";

  // Right: P cells with a P beyond them (32..35 of 32..36); left: every P (31..28).
  int32_t a = 0, b = 0;
  AiSlice_FindSideCells(3, 0, &a, &b);
  EXPECT_EQ(a, 33);
  EXPECT_EQ(b, 33);
  AiSlice_FindSideCells(3, 1, &a, &b);
  EXPECT_EQ(a, 30) << "only four P cells: no fifth";
  EXPECT_EQ(b, 30);
  AiSlice_SetTable(std::vector<AiSlice_tInfo>(64, Record("P10U22", "P10U22")), {});
  AiSlice_FindSideCells(3, 0, &a, &b);
  EXPECT_EQ(a, 36);
  EXPECT_EQ(b, 33);
  AiSlice_FindSideCells(3, 1, &a, &b);
  EXPECT_EQ(a, 27);
  EXPECT_EQ(b, 30);

  // Cycling, copying through the clipboard, and slice 0 taking no part.
  AiSlice_SetTable(table, {});
  AiSlice_CycleCell(3, 63);  // right cell 31: U -> O
  AiSlice_CycleCell(3, 0);   // left cell 31
  AiSlice_CycleCell(3, 0);
  AiSlice_CycleCell(3, 32);  // P -> U
  EXPECT_EQ(Profile(3), "S" + std::string(24, 'U') + "OOSPPPP" + "UPPPPSOO" + std::string(23, 'U') + "O");
  AiSlice_CopyCells(3, -1);
  AiSlice_CopyCells(-1, 7);
  EXPECT_EQ(Profile(7), Profile(3));
  AiSlice_CopyCells(10, 8);
  EXPECT_EQ(Profile(8), Profile(10));
  const std::string zero = Profile(0);
  AiSlice_CopyCells(-1, 0);
  AiSlice_CopyCells(0, 5);
  EXPECT_EQ(Profile(0), zero);
  EXPECT_EQ(Profile(5), Profile(4));
  EXPECT_EQ(AiSlice_GetSpeed(7, 0), 30.0f) << "cells only";

  AiSlice_SetSpeed(64 + 5, 1, 41.7f);
  AiSlice_SetWaypointOffset(-59, 0, -2.5f);
  AiSlice_SetCoast(5, 1, true);
  EXPECT_EQ(AiSlice_GetSpeed(5, 1), 41.0f);
  EXPECT_EQ(AiSlice_GetWaypointOffset(5, 0), -2.5f);
  EXPECT_TRUE(AiSlice_IsCoast(5, 1));
  EXPECT_FALSE(AiSlice_IsCoast(5, 0));
  tVector3 p;
  AiSlice_WaypointPos(&p, 5, 0);
  const tTrackSlice* s = Track_GetSlice(5);
  EXPECT_FLOAT_EQ(p.x, s->position.x - 2.5f * s->right.x);
  EXPECT_FLOAT_EQ(p.z, s->position.z - 2.5f * s->right.z);
}

// ---- Files ---------------------------------------------------------------------------------------

TEST_F(SliceData, BinaryLoadDerivesFlagsAndKeepsTheFileCrc) {
  ASSERT_TRUE(LoadTrack(40));
  std::vector<AiSlice_tInfo> table(40, Record("P4S1O2", "P4S1O2", 20, 20));
  for (int i = 20; i < 24; ++i) table[i].speed[0] = table[i].speed[1] = 10;  // falls at 20, rises at 24
  table[3] = Record("U2P4", "P4", 20, 20);
  table[6].flags = kAiSliceUAtCentre | kAiSliceFCoast;  // stored flags survive
  AiSlice_tTraffic traffic{};
  traffic.max = 4;
  traffic.life = 900;
  traffic.numRanges = 3;
  traffic.start[0] = 36, traffic.end[0] = 45;  // past the last slice: marks 36..39 only
  traffic.start[1] = 10, traffic.end[1] = 5;   // backwards: marks nothing
  traffic.start[2] = 15, traffic.end[2] = 15;
  traffic.start[3] = 0, traffic.end[3] = 39;  // not a range in use
  const std::vector<uint8_t> bytes = AiSlice_EncodeBinary(table.data(), 40, traffic);
  ASSERT_EQ(bytes.size(), 40u * 28 + 76);
  WriteBinary(bytes);

  AiSlice_Load();
  ASSERT_EQ(AiSlice_RecordCount(), 40);
  EXPECT_EQ(AiSlice_GetCrc(), Crc32(static_cast<int>(bytes.size()), bytes.data()));
  EXPECT_NE(AiSlice_GetCrc(), 0u);
  EXPECT_EQ(AiSlice_Traffic().life, 900);
  for (int s = 0; s < 40; ++s) {
    const bool inRange = s >= 36 || s == 15;
    EXPECT_EQ(AiSlice_TrafficAllowed(s), !inRange) << s;
  }
  EXPECT_TRUE(AiSlice_IsUAtCentre(3));
  EXPECT_TRUE(AiSlice_IsUAtCentre(6));
  EXPECT_TRUE(AiSlice_IsCoast(6, 0));
  EXPECT_FALSE(AiSlice_IsUAtCentre(4));
  // F holds where the next 15 speeds never fall: not from 5 (the fall at 20 lies 15 ahead), yes
  // from 4 and from 20; B likewise walking down (the fall at 23 coming from 24).
  const AiSlice_tInfo* r = AiSlice_Records();
  EXPECT_FALSE(r[5].flags & kAiSliceFHolds);
  EXPECT_TRUE(r[4].flags & kAiSliceFHolds) << "a fall 16 ahead is not looked at";
  EXPECT_TRUE(r[20].flags & kAiSliceFHolds);
  EXPECT_FALSE(r[19].flags & kAiSliceFHolds);
  EXPECT_TRUE(r[19].flags & kAiSliceBHolds);
  EXPECT_FALSE(r[38].flags & kAiSliceBHolds) << "walking down from 38 it falls at 23";
  EXPECT_TRUE(r[39].flags & kAiSliceBHolds);

  // Written back and read again: the same bytes, so the same CRC.
  AiSlice_SaveBinary();
  const std::vector<uint8_t> saved = ReadBinary();
  AiSlice_Load();
  EXPECT_EQ(AiSlice_GetCrc(), Crc32(static_cast<int>(saved.size()), saved.data()));
  AiSlice_SaveBinary();
  EXPECT_EQ(ReadBinary(), saved) << "a second write changes nothing";
}

TEST_F(SliceData, AShortFileIsAbsentAndRangeCountsStayWithinEight) {
  ASSERT_TRUE(LoadTrack(40));
  std::vector<AiSlice_tInfo> table(40, Record("P4", "P4", 20, 20));
  AiSlice_tTraffic traffic{};
  traffic.numRanges = 1;
  traffic.start[0] = 0, traffic.end[0] = 39;
  std::vector<uint8_t> bytes = AiSlice_EncodeBinary(table.data(), 40, traffic);
  WriteBinary(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
  AiSlice_Load();
  EXPECT_EQ(AiSlice_GetCrc(), 0u);
  EXPECT_EQ(AiSlice_Records(), nullptr);
  EXPECT_EQ(AiSlice_GetSpeed(5, 0), 0.0f);
  EXPECT_TRUE(AiSlice_TrafficAllowed(5));

  // A count of 1000 ranges: read as eight, the walk never leaves the block.
  bytes[40 * 28 + 8] = 0xE8;
  bytes[40 * 28 + 9] = 0x03;
  WriteBinary(bytes);
  AiSlice_Load();
  EXPECT_EQ(AiSlice_Traffic().numRanges, 8);
  EXPECT_FALSE(AiSlice_TrafficAllowed(5));
  // A longer file is fine: its records are the track's count.
  bytes.push_back(0);
  WriteBinary(bytes);
  AiSlice_Load();
  EXPECT_EQ(AiSlice_RecordCount(), 40);

  std::filesystem::remove(folder_ + "sliceInfo.bin");
  AiSlice_Load();
  EXPECT_EQ(AiSlice_GetCrc(), 0u);
  EXPECT_EQ(AiSlice_Records(), nullptr);
}

TEST_F(SliceData, TextFormReadsWhatItWritesAndSettlesMissingKeys) {
  ASSERT_TRUE(LoadTrack(16));
  std::vector<AiSlice_tInfo> table(16, Record("P4S1O2", "P3S1O1", 31, 27));
  table[2].flags = kAiSliceFCoast | kAiSliceBCoast;
  table[2].waypoint[0] = -1.25f;
  table[2].waypoint[1] = 3.5f;
  table[5].flags = kAiSliceBCoast;
  AiSlice_tTraffic traffic{};
  traffic.max = 3, traffic.life = 500, traffic.numRanges = 2;
  traffic.start[0] = 1, traffic.end[0] = 4, traffic.start[1] = 12, traffic.end[1] = 14;
  AiSlice_SetTable(table, traffic);
  AiSlice_WriteIni();
  std::string text;
  ASSERT_TRUE(profile::ReadWholeFile(folder_ + "sliceInfo.ini", text));
  EXPECT_NE(text.find("[slice0002]"), std::string::npos);
  EXPECT_NE(text.find("FLAGS=FCOAST|BCOAST|"), std::string::npos);
  EXPECT_NE(text.find("FBWP=-1.250,  3.500"), std::string::npos);
  EXPECT_NE(text.find("R=P4.0S1.0O2.0U25.0"), std::string::npos);

  AiSlice_Free();
  ASSERT_EQ(AiSlice_ReadIni(), 1);
  ASSERT_EQ(AiSlice_RecordCount(), 16);
  const AiSlice_tInfo* r = AiSlice_Records();
  EXPECT_TRUE(AiSlice_IsCoast(2, 0));
  EXPECT_TRUE(AiSlice_IsCoast(2, 1));
  EXPECT_TRUE(AiSlice_IsCoast(5, 1));
  EXPECT_FALSE(AiSlice_IsCoast(5, 0));
  EXPECT_EQ(AiSlice_GetWaypointOffset(2, 1), 3.5f);
  EXPECT_EQ(AiSlice_GetSpeed(9, 1), 27.0f);
  EXPECT_EQ(Cells(r[9].left), Cells(table[9].left));
  EXPECT_EQ(AiSlice_Traffic().numRanges, 2);
  EXPECT_EQ(AiSlice_Traffic().end[1], 14);
  EXPECT_EQ(r[3].flags & kAiSliceTraffic, 0) << "the text reader derives no flag";

  // Keys missing or out of range: no R gives all U, no FBSPD speeds 0, ranges at most eight.
  std::ofstream(folder_ + "sliceInfo.ini") << "[slice0001]\nL=P2\nFBWP=1.5, 2\n"
                                              "[traffic]\nnumRanges=50\nstart7=3\nend7=4\nstart8=9\n";
  profile::ClearCache();
  ASSERT_EQ(AiSlice_ReadIni(), 1);
  r = AiSlice_Records();
  EXPECT_EQ(Cells(r[1].right), std::string(32, 'U'));
  EXPECT_EQ(Cells(r[1].left), "PP" + std::string(30, 'U'));
  EXPECT_EQ(r[1].speed[0], 0);
  EXPECT_EQ(r[1].speed[1], 0);
  EXPECT_EQ(r[1].waypoint[0], 1.5f);
  EXPECT_EQ(AiSlice_Traffic().numRanges, 8);
  EXPECT_EQ(AiSlice_Traffic().start[7], 3);

  std::filesystem::remove(folder_ + "sliceInfo.ini");
  EXPECT_EQ(AiSlice_ReadIni(), 0);
}

TEST_F(SliceData, WritingTheLanesKeepsTheOtherKeys) {
  ASSERT_TRUE(LoadTrack(8));
  std::ofstream(folder_ + "sliceInfo.ini") << "[slice0000]\nR=P1\nFBSPD=12, 13\n";
  AiSlice_SetTable(std::vector<AiSlice_tInfo>(8, Record("S2", "O3")), {});
  AiSlice_WriteIniLanes();
  profile::Document doc;
  std::string text, value;
  ASSERT_TRUE(profile::ReadWholeFile(folder_ + "sliceInfo.ini", text));
  doc.Parse(text);
  ASSERT_TRUE(doc.Get("slice0000", "R", value));
  EXPECT_EQ(value, "S2.0U30.0");
  ASSERT_TRUE(doc.Get("slice0000", "FBSPD", value));
  EXPECT_EQ(value, "12, 13");
  ASSERT_TRUE(doc.Get("slice0007", "L", value));
  EXPECT_EQ(value, "O3.0U29.0");
  EXPECT_FALSE(doc.Get("slice0007", "FBSPD", value));
}

// Python's configparser reads the text we write, and our reader the text it writes.
TEST_F(SliceData, ConfigparserReadsOurTextAndWeReadItsText) {
  if (std::system("python3 -c 'import configparser' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  ASSERT_TRUE(LoadTrack(16));
  std::vector<AiSlice_tInfo> table(16, Record("P4S1O2", "P3S1O1", 31, 27));
  table[2].flags = kAiSliceFCoast;
  table[2].waypoint[0] = -1.25f;
  AiSlice_tTraffic traffic{};
  traffic.max = 3, traffic.life = 500, traffic.numRanges = 1, traffic.start[0] = 4, traffic.end[0] = 6;
  AiSlice_SetTable(table, traffic);
  AiSlice_WriteIni();
  const std::string script = env_.path("check.py");
  std::ofstream(script) << R"(import configparser, sys
src, dst = sys.argv[1], sys.argv[2]
c = configparser.RawConfigParser()
c.optionxform = str
assert c.read(src) == [src]
assert len([s for s in c.sections() if s.startswith('slice')]) == 16, c.sections()
s = c['slice0002']
assert s['R'] == 'P4.0S1.0O2.0U25.0', s['R']
assert s['L'] == 'P3.0S1.0O1.0U27.0', s['L']
assert s['FLAGS'] == 'FCOAST|', s['FLAGS']
assert [int(v) for v in s['FBSPD'].split(',')] == [31, 27]
assert [float(v) for v in s['FBWP'].split(',')] == [-1.25, 0.0]
assert c['slice0003']['FLAGS'] == '', 'the speed-hold flags alone write an empty FLAGS'
t = c['traffic']
assert (t['max'], t['life'], t['numRanges'], t['start0'], t['end0']) == ('3', '500', '1', '4', '6'), dict(t)
assert 'start1' not in t
w = configparser.RawConfigParser()
w.optionxform = str
w['slice0000'] = {'R': 'S1.0P5.0U26.0', 'L': 'O32.0', 'FLAGS': 'BCOAST|FCOAST|', 'FBSPD': '44, 9', 'FBWP': '0.500, -7.000'}
w['slice0015'] = {'R': 'U32.0', 'FBSPD': '3, 4'}
w['traffic'] = {'max': '6', 'life': '120', 'numRanges': '1', 'start0': '14', 'end0': '20'}
with open(dst, 'w') as f:
    w.write(f)
)";
  const std::string theirs = env_.path("theirs.ini");
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + folder_ + "sliceInfo.ini' '" + theirs + "'").c_str()), 0);

  std::filesystem::copy_file(theirs, folder_ + "sliceInfo.ini", std::filesystem::copy_options::overwrite_existing);
  profile::ClearCache();
  ASSERT_EQ(AiSlice_ReadIni(), 1);
  const AiSlice_tInfo* r = AiSlice_Records();
  EXPECT_EQ(Cells(r[0].right), "SPPPPP" + std::string(26, 'U'));
  EXPECT_EQ(Cells(r[0].left), std::string(32, 'O'));
  EXPECT_TRUE(AiSlice_IsCoast(0, 0));
  EXPECT_TRUE(AiSlice_IsCoast(0, 1));
  EXPECT_EQ(AiSlice_GetSpeed(0, 0), 44.0f);
  EXPECT_EQ(AiSlice_GetWaypointOffset(0, 1), -7.0f);
  EXPECT_EQ(AiSlice_GetSpeed(15, 1), 4.0f);
  EXPECT_EQ(AiSlice_Traffic().life, 120);
  EXPECT_EQ(AiSlice_Traffic().end[0], 20);
}

// ---- Travel map ------------------------------------------------------------------------------------

TEST_F(SliceData, TravelMapMarksLapsBelowTheRaceLapsAndEight) {
  ASSERT_TRUE(LoadTrack(104));
  GmeSetup_Set32(kRsLaps, 10);
  int32_t size = -1;
  EXPECT_EQ(AiSlice_GetTravel(&size), nullptr);
  EXPECT_EQ(size, 0);
  AiSlice_MarkTravel(45, 0);
  AiSlice_MarkTravel(59, 2);
  AiSlice_MarkTravel(103, 7);
  AiSlice_MarkTravel(0, 9);    // lap 9: no bit
  AiSlice_MarkTravel(0, 8);    // nor lap 8
  AiSlice_MarkTravel(104, 1);  // no such slice
  AiSlice_MarkTravel(-3, 1);
  const uint8_t* map = AiSlice_GetTravel(&size);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(size, 104 / 20 + 1);
  EXPECT_EQ(std::vector<uint8_t>(map, map + size), (std::vector<uint8_t>{0, 0, 0x05, 0, 0, 0x80}));
  GmeSetup_Set32(kRsLaps, 2);
  AiSlice_MarkTravel(0, 2);  // past the race's laps
  EXPECT_EQ(map[0], 0);

  AiSlice_ClearTravel();
  map = AiSlice_GetTravel(&size);
  EXPECT_EQ(std::vector<uint8_t>(map, map + size), std::vector<uint8_t>(6, 0));
  AiSlice_Free();
  EXPECT_EQ(AiSlice_GetTravel(&size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(SliceData, DefaultStart) {
  int32_t slice = 0;
  tVector3 offset{};
  AiSlice_GetDefaultStart(&slice, &offset);
  EXPECT_EQ(slice, 30);
  EXPECT_EQ(offset.x, 80.0f);
  EXPECT_EQ(offset.y, 0.0f);
  EXPECT_EQ(offset.z, 0.0f);
}

}  // namespace

namespace {

// ---- The demo tracks' lane data ------------------------------------------------------------------

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DemoSliceData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    ASSERT_TRUE(FILESYS_init(0, 0));
    GmeSetup_Reset();
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo_);
    ASSERT_EQ(Paths_Init(), 0);
    ASSERT_EQ(Track_BuildList(), 2);
  }
  void TearDown() override {
    AiSlice_Free();
    Bwinit_FreeFrd();
    Track_FreeList();
    GmeSetup_Reset();
  }
  testsupport::TempEnv env_;
  const std::string demo_ = testsupport::BuildDir() + "/demo";
};

// Each demo track's file loads whole; its cells run P, S, O, U outward on every slice; its speeds
// fall into the bends, where the line keeps to the inside; it has coast slices both ways and one
// traffic range; and its text form holds the same data.
TEST_F(DemoSliceData, BothTracksCarryLaneDataAndItsTextForm) {
  for (int id : {1, 2}) {
    SCOPED_TRACE(id);
    GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(id));
    const std::string folder = demo_ + "/Data/Tracks/" + Track_GetFolder(id) + "/";
    std::vector<uint8_t> frd = ReadAll(folder + "Tr.frd");
    auto* block = static_cast<uint8_t*>(std::malloc(frd.size()));
    std::memcpy(block, frd.data(), frd.size());
    ASSERT_TRUE(Bwinit_LoadFrdBlock(block, frd.size(), std::free));
    const int32_t n = Track_SliceCount();

    const std::vector<uint8_t> bin = ReadAll(folder + "sliceInfo.bin");
    ASSERT_EQ(bin.size(), static_cast<size_t>(n) * 28 + 76);
    AiSlice_Load();
    ASSERT_EQ(AiSlice_RecordCount(), n);
    EXPECT_EQ(AiSlice_GetCrc(), Crc32(static_cast<int>(bin.size()), bin.data()));
    const std::vector<AiSlice_tInfo> loaded(AiSlice_Records(), AiSlice_Records() + n);

    float fastest = 0.0f, slowest = 1000.0f;
    int coastF = 0, coastB = 0, inside = 0, bends = 0;
    for (int32_t s = 0; s < n; ++s) {
      const std::string p = Profile(s);
      // Outward from the centre on either side: P, then S, then O, then U, each present.
      for (const std::string& half : {p.substr(32), std::string(p.rbegin() + 32, p.rend())}) {
        const size_t sAt = half.find('S'), oAt = half.find('O'), uAt = half.find('U');
        ASSERT_EQ(half[0], 'P') << s;
        ASSERT_TRUE(sAt != std::string::npos && oAt != std::string::npos && uAt != std::string::npos) << s;
        EXPECT_TRUE(half.find_first_not_of('P') == sAt && sAt < oAt && oAt < uAt) << s << " " << half;
        EXPECT_EQ(half.find_first_not_of('U', uAt), std::string::npos) << s;
      }
      EXPECT_FALSE(AiSlice_IsUAtCentre(s));
      fastest = std::max(fastest, AiSlice_GetSpeed(s, 0));
      slowest = std::min(slowest, AiSlice_GetSpeed(s, 0));
      coastF += AiSlice_IsCoast(s, 0);
      coastB += AiSlice_IsCoast(s, 1);
      const tTrackSlice* t = Track_GetSlice(s);
      const tTrackSlice* next = Track_GetSlice(AiSlice_Offset(s, 1));
      const tTrackSlice* prev = Track_GetSlice(AiSlice_Offset(s, -1));
      const float turn = t->right.x * (next->forward.x - prev->forward.x) + t->right.z * (next->forward.z - prev->forward.z);
      if (std::fabs(turn) > 0.02f) {
        ++bends;
        const float w = AiSlice_GetWaypointOffset(s, 0);
        inside += (w > 1.0f && turn > 0.0f) || (w < -1.0f && turn < 0.0f);
        EXPECT_EQ(w, AiSlice_GetWaypointOffset(s, 1)) << "the inside is the same side both ways";
        EXPECT_LE(AiSlice_GetSpeed(s, 0), 36.0f) << s;
        EXPECT_LE(AiSlice_GetSpeed(s, 1), 36.0f) << s;
      }
    }
    EXPECT_GE(fastest, 48.0f);
    EXPECT_LE(slowest, 25.0f);
    EXPECT_GT(bends, n / 4);
    EXPECT_GE(inside, bends * 9 / 10);
    EXPECT_GT(coastF, 0);
    EXPECT_GT(coastB, 0);
    const AiSlice_tTraffic& traffic = AiSlice_Traffic();
    // Closed to traffic: the stretch opposite the start, and the start with the grid behind it.
    ASSERT_EQ(traffic.numRanges, 3);
    for (int32_t r = 0; r < traffic.numRanges; ++r) {
      EXPECT_LT(traffic.start[r], traffic.end[r]) << r;
      EXPECT_LT(traffic.end[r], n) << r;
      EXPECT_FALSE(AiSlice_TrafficAllowed(traffic.start[r])) << r;
    }
    EXPECT_FALSE(AiSlice_TrafficAllowed(0));
    EXPECT_FALSE(AiSlice_TrafficAllowed(n - 1));
    EXPECT_TRUE(AiSlice_TrafficAllowed(n / 4));
    EXPECT_TRUE(AiSlice_TrafficAllowed(3 * n / 4));

    // The text form: the same cells, speeds, line and coast flags.
    ASSERT_EQ(AiSlice_ReadIni(), 1);
    const AiSlice_tInfo* text = AiSlice_Records();
    for (int32_t s = 0; s < n; ++s) {
      ASSERT_EQ(std::memcmp(text[s].right, loaded[s].right, 16), 0) << s;
      ASSERT_EQ(text[s].speed[0], loaded[s].speed[0]) << s;
      ASSERT_EQ(text[s].speed[1], loaded[s].speed[1]) << s;
      ASSERT_EQ(text[s].waypoint[0], loaded[s].waypoint[0]) << s;
      ASSERT_EQ(text[s].flags & 0x30, loaded[s].flags & 0x30) << s;
    }
    EXPECT_EQ(std::memcmp(&AiSlice_Traffic(), &traffic, sizeof traffic), 0);
    AiSlice_Free();
    Bwinit_FreeFrd();
  }
}

// The fuzz body over both demo tracks' files and over changed copies of them: bytes replaced,
// and the files cut short.
TEST_F(DemoSliceData, TheReadersCarryChangedFilesThrough) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (const char* track : {"Oval", "Industrial"})
    for (const char* name : {"sliceInfo.bin", "sliceInfo.ini"}) {
      const std::vector<uint8_t> file = ReadAll(demo_ + "/Data/Tracks/" + track + "/" + name);
      ASSERT_GT(file.size(), 100u) << track << name;
      EXPECT_EQ(carsfuzz::ReadSliceFiles(file.data(), file.size()), 1) << track << name;
      for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> changed = file;
        // Mostly where the text form's first slices and the binary's records lie.
        for (int k = 0; k < 8; ++k)
          changed[(next() >> 8) % std::min<size_t>(changed.size(), 1024)] = static_cast<uint8_t>(next() >> 16);
        changed.resize(changed.size() - (next() >> 8) % 64);
        ASSERT_EQ(carsfuzz::ReadSliceFiles(changed.data(), changed.size()), 1) << track << name << " round " << round;
      }
    }
}

}  // namespace
