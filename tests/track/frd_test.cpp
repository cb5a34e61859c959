// The track file's layout as the loader finds it, its checks of every count and index, the tint,
// the animated objects, the variant choice, the race span and the whole load as a race step.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/crc.h"
#include "frdgen/layouts.h"
#include "host/crand.h"
#include "track/qquad.h"
#include "race/racerules.h"
#include "render/hrz.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "shell/textsys.h"
#include "track/boom.h"
#include "track/bumpness.h"
#include "track/bwinit.h"
#include "track/bworldsm.h"
#include "track/keytrack.h"
#include "shell/sim.h"
#include "track_env.h"

using commlib::LoadLE32;
using commlib::StoreLE16;
using commlib::StoreLE32;

namespace {

// Loads bytes as a track file from a block of their own; the reason of a refusal in *why.
bool Load(const std::vector<uint8_t>& bytes, std::string* why = nullptr) {
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());  // an empty vector may have no data
  return Bwinit_LoadFrdBlock(block, bytes.size(), std::free, why);
}

// Offset of a pointer into the loaded block.
const uint8_t* gBase = nullptr;
size_t At(const void* p) { return static_cast<size_t>(static_cast<const uint8_t*>(p) - gBase); }

class TrackFile : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = tracktest::OneSectionBytes(&layout_);
    ASSERT_TRUE(Load(bytes_));
    gBase = reinterpret_cast<const uint8_t*>(Track_GetSection(0)->record) - layout_.section[0];
  }
  void TearDown() override {
    Bwinit_FreeFrd();
    gHrzAmbient = tHrzAmbient{};
  }
  std::vector<uint8_t> bytes_;
  tFrdLayout layout_;
};

TEST_F(TrackFile, HeaderAndArraysLieWhereTheFormatSays) {
  EXPECT_EQ(LoadLE32(bytes_.data()), 0xFEEEEB19u);
  EXPECT_EQ(Bwinit_IsFrdMagic(0xFEEEEB19u), 1);
  EXPECT_EQ(Bwinit_IsFrdMagic(0x19EBEEFEu), 0);
  EXPECT_EQ(LoadLE32(&bytes_[44]), 0u);  // the last section index
  EXPECT_EQ(LoadLE32(&bytes_[48]), 8u);  // slices
  EXPECT_EQ(LoadLE32(&bytes_[52]), 0x12340006u);
  int32_t texCoords = 0;
  Track_TexCoords(&texCoords);
  EXPECT_EQ(texCoords, 6);  // only the low 16 bits count

  EXPECT_EQ(Track_SliceCount(), 8);
  EXPECT_EQ(At(Track_GetSlice(0)), 56u);
  EXPECT_EQ(At(Track_GetSlice(7)), 56u + 7 * 84);
  ASSERT_EQ(Track_SectionCount(), 1);
  const tFrdSection& s = *Track_GetSection(0);
  const size_t data = 56 + 8 * 84 + 1732;  // one section record after the slices
  EXPECT_EQ(At(s.record), 56u + 8 * 84);
  const size_t v = 7;
  EXPECT_EQ(At(s.vertices), data);
  EXPECT_EQ(At(s.colours), data + 12 * v);
  EXPECT_EQ(At(s.roadPolys), data + 16 * v);
  EXPECT_EQ(At(s.trackObjects), data + 16 * v + 2 * 20);
  EXPECT_EQ(At(s.further), data + 16 * v + 4 * 20);
  EXPECT_EQ(At(s.sounds), data + 16 * v + 5 * 20);
  EXPECT_EQ(At(s.lights), data + 16 * v + 5 * 20 + 16);
  const size_t polys = data + 16 * v + 5 * 20 + 16 + 24;
  for (int l = 0; l < kFrdPolyLists; ++l)
    if (l != kFrdRoadList && l != 7) {
      EXPECT_EQ(s.polys[l], nullptr) << "list " << l;  // empty: null
    }
  EXPECT_EQ(At(s.polys[kFrdRoadList]), polys);
  EXPECT_EQ(At(s.polys[7]), polys + 2 * 30);
  // Three polygons: two bytes of pad before the object lists.
  const size_t list0 = polys + 3 * 30 + 2;
  ASSERT_NE(s.objects[0], nullptr);
  EXPECT_EQ(At(s.objects[0]->record), list0);
  EXPECT_EQ(s.objects[0]->data, nullptr);  // no data, no bytes
  EXPECT_EQ(At(s.objects[0]->vertices), list0 + 56);
  EXPECT_EQ(At(s.objects[0]->colours), list0 + 56 + 4 * 12);
  EXPECT_EQ(At(s.objects[0]->polys), list0 + 56 + 4 * 16);
  // One polygon: a pad; the empty list 1 takes no bytes; list 2's object has 8 bytes of data.
  const size_t list2 = list0 + 56 + 4 * 16 + 30 + 2;
  EXPECT_EQ(s.objects[1], nullptr);
  EXPECT_EQ(At(s.objects[2]->record), list2);
  EXPECT_EQ(At(s.objects[2]->data), list2 + 56);
  EXPECT_EQ(At(s.objects[2]->vertices), list2 + 56 + 8);
  const size_t list3 = list2 + 56 + 8 + 4 * 16 + 2 * 30;  // an even count: no pad
  EXPECT_EQ(At(s.objects[3]->record), list3);
  const size_t listA = list3 + 56 + 4 * 16 + 30 + 2;
  EXPECT_EQ(listA, layout_.worldList[0]);
  int32_t countA = 0, countB = 0;
  tFrdObject* a = Track_WorldList(0, &countA);
  tFrdObject* b = Track_WorldList(1, &countB);
  ASSERT_EQ(countA, 2);
  ASSERT_EQ(countB, 1);
  EXPECT_EQ(At(a[0].record), listA + 4);
  EXPECT_EQ(At(a[0].data), listA + 4 + 2 * 56);
  EXPECT_EQ(At(b[0].data), layout_.worldList[1] + 4 + 56);
  EXPECT_EQ(b[0].record->dataSize, kKnockOverDescriptionSize);
  EXPECT_EQ(At(Track_TexCoords(nullptr)), layout_.texCoords);
  // The tree's first cell is an empty leaf.
  EXPECT_EQ(LoadLE32(&bytes_[layout_.quadTree + 16]), 0xDEADBEEFu);
  EXPECT_EQ(QQuad_NodeCount() >= static_cast<size_t>(kQQuadCells), true);

  // The road queries find a road polygon's corners through its quad in the road list.
  const tVector3* corner[4];
  Track_PolyCorners(0, Track_SectionPoly(0, 1), corner);
  EXPECT_EQ(corner[0], &s.vertices[1]);
  EXPECT_EQ(corner[2], &s.vertices[5]);
}

TEST_F(TrackFile, AKeyTrackObjectBecomesAnimatedWithItsBox) {
  int32_t count = 0;
  Bwinit_SetupAnimObjects();
  tWorldAnimObject* anim = Track_AnimObjects(&count);
  ASSERT_EQ(count, 2);
  tFrdObject* a = Track_WorldList(0, nullptr);
  EXPECT_EQ(a[0].kind, kWorldAnimated);
  EXPECT_EQ(a[0].record->kindWord & 15, kWorldKeyTrack);  // the file keeps its own kind
  EXPECT_EQ(a[0].anim, &anim[0]);
  EXPECT_EQ(static_cast<const void*>(anim[0].track), a[0].data);
  EXPECT_EQ(anim[0].value, 0xCAFEu);
  EXPECT_EQ(anim[0].value2, 77u);
  // One vertex: no extent, centred on it.
  EXPECT_EQ(anim[0].halfSize.x, 0.0f);
  EXPECT_EQ(anim[0].halfSize.y, 0.0f);
  EXPECT_EQ(anim[0].radius, 0.0f);
  EXPECT_EQ(anim[0].centre.x, 1.5f);
  EXPECT_EQ(anim[0].centre.y, -2.0f);
  EXPECT_EQ(anim[0].centre.z, 0.25f);
  // A static object is left alone.
  EXPECT_EQ(a[1].kind, kWorldStatic);
  EXPECT_EQ(a[1].anim, nullptr);
  EXPECT_EQ(anim[1].track, nullptr);
  EXPECT_EQ(anim[1].radius, 0.0f);
}

// A key-animated object follows its track on the race clock, each schedule run at its own race
// tick: behind the pause menu (the ticks done go on) it stays, and its velocity is its step a tick.
TEST_F(TrackFile, AKeyTrackObjectMovesOnTheRaceClock) {
  int32_t count = 0;
  Bwinit_SetupAnimObjects();
  tWorldAnimObject* anim = Track_AnimObjects(&count);
  ASSERT_GE(count, 1);
  // One unit along x every 10 ticks.
  const std::vector<uint8_t> bytes =
      Anim_WriteTrack(0, 10, {{0, 0, 0, {0, 0, 0, 0x4000}}, {65536, 0, 0, {0, 0, 0, 0x4000}}});
  std::vector<uint32_t> words((bytes.size() + 3) / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  anim[0].track = reinterpret_cast<const tAnimTrack*>(words.data());
  gSimTicksDone = 500;
  gRaceTicks = 4;
  BWorldSm_AnimateObjects();
  const float at = anim[0].position.x;
  for (int frame = 0; frame < 5; ++frame) {
    gSimTicksDone += 3;
    BWorldSm_AnimateObjects();
  }
  EXPECT_FLOAT_EQ(anim[0].position.x, at);
  gRaceTicks = 5;
  BWorldSm_AnimateObjects();
  EXPECT_NEAR(anim[0].position.x - at, 0.1f, 1e-4f);
  EXPECT_NEAR(anim[0].velocity.x, 6.4f, 1e-2f);
  anim[0].track = nullptr;
  gSimTicksDone = gRaceTicks = 0;
}

TEST_F(TrackFile, TintKeepsAlphaAndMovesEachChannelByItsPercentage) {
  const struct {
    int32_t red, green, blue;
    uint32_t in, out;
  } rows[] = {
      {100, 100, 100, 0x12345678u, 0x12345678u},
      {50, 50, 50, 0xFFFFFFFFu, 0xFF7F7F7Fu},    // 255 halves to 127
      {50, 50, 50, 0x80010203u, 0x80000101u},    // truncated
      {150, 150, 150, 0x00000000u, 0x007F7F7Fu},  // 0 moves half way up, to 127
      {150, 150, 150, 0xFFFFFFFFu, 0xFFFFFFFFu},  // 255 stays
      {0, 100, 200, 0xFF808080u, 0xFF0080FFu},    // each channel by its own
      {-20, 300, 100, 0xFF808080u, 0xFF00FF80u},  // beyond 0..200 the channel stays a byte
  };
  for (const auto& r : rows) {
    gHrzAmbient = {r.red, r.green, r.blue};
    uint32_t c = r.in;
    Bwinit_TintColours(1, &c);
    EXPECT_EQ(c, r.out) << std::hex << r.in << " at " << std::dec << r.red << "/" << r.green << "/" << r.blue;
  }
}

TEST_F(TrackFile, TheTrackTintsAllButTheDaylightObjectsAfterItsChecksum) {
  const uint32_t crc = Bwinit_GetTrackCrc();
  const tFrdSection& s = *Track_GetSection(0);
  tFrdObject* a = Track_WorldList(0, nullptr);
  tFrdObject* b = Track_WorldList(1, nullptr);
  const uint32_t before[5] = {s.colours[1], s.objects[0]->colours[0], s.objects[3]->colours[0], a[1].colours[0],
                              b[0].colours[0]};
  gHrzAmbient = {50, 50, 50};
  Bwinit_TintTrack();
  EXPECT_EQ(s.colours[1], 0xFF7F7F7Fu);
  EXPECT_NE(s.objects[0]->colours[0], before[1]);
  EXPECT_EQ(s.objects[3]->colours[0], before[2]);  // list 3 keeps its colours
  EXPECT_NE(a[1].colours[0], before[3]);
  EXPECT_NE(b[0].colours[0], before[4]);
  EXPECT_EQ(Bwinit_GetTrackCrc(), crc);
}

TEST_F(TrackFile, ChecksumIsTheWholeFileAndZeroOnceFreed) {
  const uint32_t zlib = static_cast<uint32_t>(crc32(0L, bytes_.data(), static_cast<uInt>(bytes_.size())));
  EXPECT_EQ(Bwinit_GetTrackCrc(), ~zlib);
  EXPECT_EQ(Bwinit_GetTrackCrc(), Crc32(static_cast<int>(bytes_.size()), bytes_.data()));
  Bwinit_FreeFrd();
  EXPECT_EQ(Bwinit_GetTrackCrc(), 0u);
  EXPECT_EQ(Track_SectionCount(), 0);
  EXPECT_EQ(Track_GetSlice(0), nullptr);
  EXPECT_EQ(QQuad_NodeCount(), 0u);
}

// Every count, offset and index that the loader or a later query follows is checked: each change
// below makes the file refused, for its own reason.
TEST_F(TrackFile, EveryCountAndIndexIsChecked) {
  const tFrdSection& s = *Track_GetSection(0);
  const size_t section = layout_.section[0];
  const size_t roadList = At(s.polys[kFrdRoadList]);
  const size_t road = At(s.roadPolys);
  const size_t trackObject = At(s.trackObjects);
  const size_t list0 = At(s.objects[0]->record);
  const size_t list2 = At(s.objects[2]->record);
  const size_t listA = At(Track_WorldList(0, nullptr)[0].record);
  const size_t keyTrack = At(Track_WorldList(0, nullptr)[0].data);
  // The first items after the grid: those of the first cell that holds any, a leaf of the road.
  const size_t item = layout_.quadTree + kQQuadGridEnd;
  ASSERT_EQ(commlib::LoadLE16(&bytes_[item]), 0u);
  ASSERT_LT(commlib::LoadLE16(&bytes_[item + 2]), 2u);
  Bwinit_FreeFrd();

  using Edit = std::function<void(std::vector<uint8_t>&)>;
  auto put32 = [](size_t at, uint32_t v) -> Edit { return [=](std::vector<uint8_t>& b) { StoreLE32(&b[at], v); }; };
  auto put16 = [](size_t at, uint16_t v) -> Edit { return [=](std::vector<uint8_t>& b) { StoreLE16(&b[at], v); }; };
  const struct {
    const char* what;
    Edit edit;
    const char* reason;
  } cases[] = {
      {"magic", put32(0, 0xFEEEEB18u), "magic"},
      {"301 sections", put32(44, 300), "sections"},
      {"no slices", put32(48, 0), "slices"},
      {"more slices than sections hold", put32(48, 9), "slices"},
      {"a vertex count past the end", put32(section + 308, 0x10000000), "past the end"},
      {"a negative count", put32(section + 1668, 0xFFFFFFFFu), "negative"},
      {"a visible entry past the last section", put16(section + 400, 1), "visible"},
      {"a forced detail of 3", put16(section + 402, 3), "visible"},
      {"a neighbour past the last section", put32(section + 1700, 1), "neighbour"},
      {"a neighbour below -1", put32(section + 1704, 0xFFFFFFFEu), "neighbour"},
      {"a polygon corner past the vertices", put16(roadList + 2, 7), "vertex"},
      {"a texture coordinate past the table", put16(roadList + 8, 6), "texture coordinate"},
      {"a road polygon naming a missing quad", put16(road + 6, 2), "quad"},
      {"a track object state of 1024", put16(trackObject + 14, 1024), "state"},
      {"a reduction above its list", put32(section + 88 + 4 * (5 * kFrdRoadList + 4), 3), "leaves out"},
      {"a negative reduction", put32(section + 88 + 4 * (5 * 7 + 2), 0xFFFFFFFFu), "leaves out"},
      {"a detail with more vertices than the section", put32(section + 324, 8), "detail"},
      {"nine slices in a section", put32(section + 1664, 9), "slices"},
      {"an object polygon past its vertices", put16(list0 + 56 + 4 * 16 + 6, 4), "vertex"},
      {"a kind-4 object showing a missing track object", put32(list2 + 8, 2), "track object"},
      {"object data that breaks the alignment", put32(list2 + 28, 6), "data"},
      {"a key track longer than its data", put16(keyTrack + 4, 3), "key track"},
      {"a key track shorter than its header", put32(listA + 28, 4), "key track"},
      {"257 knock-over objects", put32(layout_.worldList[1], 257), "knock-over"},
      {"a leaf naming a missing section", put16(item, 1), "leaf"},
      {"a leaf naming a missing road polygon", put16(item + 2, 2), "leaf"},
      {"bytes after the tree", [](std::vector<uint8_t>& b) { b.resize(b.size() + 4); }, "follow"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = bytes_;
    c.edit(bad);
    std::string why;
    EXPECT_FALSE(Load(bad, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(Track_SectionCount(), 0) << c.what;  // nothing of a refused file is in use
    EXPECT_EQ(Track_SliceCount(), 0) << c.what;
    Bwinit_FreeFrd();
  }
  // A list-B object without its whole description.
  tFrdBuild track = Fixture_OneSection();
  track.worldList[1][0].data.resize(164);
  std::string why;
  EXPECT_FALSE(Load(Frd_Write(track), &why));
  EXPECT_NE(why.find("knock-over description"), std::string::npos) << why;
  // Every cut of the file is refused.
  for (size_t size = 0; size < bytes_.size(); size += size < 4096 ? 1 : 997) {
    std::vector<uint8_t> cut(bytes_.begin(), bytes_.begin() + static_cast<long>(size));
    EXPECT_FALSE(Load(cut)) << size;
    Bwinit_FreeFrd();
  }
}

// ---- As a step of the race's loading ----

class TrackLoad : public tracktest::Installation {};

TEST_F(TrackLoad, VariantOrderFollowsTheNightAndWetFlags) {
  const struct {
    int night, wet;
    std::vector<std::string> present;
    const char* chosen;
  } cases[] = {
      {1, 1, {"w", ""}, "w"},
      {1, 1, {"nw", "n", "w", ""}, "nw"},
      {1, 1, {"n", "w"}, "n"},
      {1, 0, {"n", "w", ""}, "n"},
      {1, 0, {"w"}, ""},  // without the wet flag "w" is never tried
      {0, 1, {"n", "nw", ""}, ""},  // nor "n" without the night flag
      {0, 1, {"n", "w"}, "w"},
      {0, 0, {"n", "w", "nw"}, ""},
      {1, 1, {}, ""},  // none exists: the plain name all the same
  };
  int id = 10;
  for (const auto& c : cases) {
    const std::string folder = "V" + std::to_string(id);
    AddTrack(folder, id, "kTxtTriOval", {});
    for (const std::string& v : c.present) WriteBytes(TrackRoot() + folder + "/Tr" + v + ".frd", {1});
    ChooseTrack(id);
    GmeSetup_Set32(kRsNight, static_cast<uint32_t>(c.night));
    GmeSetup_Set32(kRsRain, static_cast<uint32_t>(c.wet));
    const std::string path = Bwinit_VariantPath(".frd");
    EXPECT_EQ(path, std::string(Paths_GetPath(2)) + folder + "\\Tr" + c.chosen + ".frd") << folder;
    ++id;
  }
}

// A drag-strip rules object.
class DragStrip : public RaceRules {
 public:
  int32_t Query(int32_t id, Cars_tCar*) override { return id == 1; }
};

TEST_F(TrackLoad, RaceSpanForwardBackwardAndPointToPoint) {
  AddTrack("Ring", 4, "kTxtTriOval", {});
  ASSERT_TRUE(Load(tracktest::OneSectionBytes()));  // eight slices
  DragStrip drag;
  const struct {
    int32_t start, finish, backwards;
    bool dragStrip;
    int32_t span, pointToPoint;
  } cases[] = {
      {3, 3, 0, false, 8, 0},  // a lap of the ring
      {3, 3, 1, false, 8, 0},
      {1, 6, 0, false, 5, 1},
      {6, 1, 0, false, 3, 1},  // round the end of the ring
      {1, 6, 1, false, 5, 1},  // run from 6 back to 1
      {6, 1, 1, false, 3, 1},
      {1, 6, 0, true, 5, 0},   // a drag strip is no leg of a ring
      {6, 1, 0, true, -5, 0},
      {1, 6, 1, true, -5, 0},
  };
  for (const auto& c : cases) {
    RaceRules_Install();
    gRaceRules = c.dragStrip ? &drag : nullptr;
    GmeSetup_Set32(kRsStartSlice, static_cast<uint32_t>(c.start));
    GmeSetup_Set32(kRsFinishSlice, static_cast<uint32_t>(c.finish));
    GmeSetup_Set32(kRsBackward, static_cast<uint32_t>(c.backwards));
    Bwinit_SetRaceSpan();
    EXPECT_EQ(static_cast<int32_t>(GmeSetup_Get32(kRsRaceSpan)), c.span) << c.start << "->" << c.finish;
    EXPECT_EQ(static_cast<int32_t>(GmeSetup_Get32(kRsPointToPoint)), c.pointToPoint) << c.start << "->" << c.finish;
    // The start and finish words are the set-up's own and stay as they were.
    EXPECT_EQ(static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice)), c.start);
  }
  gRaceRules = nullptr;
}

TEST_F(TrackLoad, AWholeLoadMakesTheRecordsAndABadFileAbortsWithItsText) {
  const std::vector<uint8_t> bytes = tracktest::OneSectionBytes();
  AddTrack("One", 3, "kTxtTriOval", bytes);
  ChooseTrack(3);
  gBoomCount = 0;
  gRoadBumpiness[2] = {};
  Bwinit_LoadFrd();
  EXPECT_EQ(gLoadAbortKind, 0);
  EXPECT_TRUE(tracktest::Reports().empty());
  ASSERT_EQ(Track_SectionCount(), 1);
  EXPECT_EQ(Bwinit_GetTrackCrc(), Crc32(static_cast<int>(bytes.size()), bytes.data()));
  // The knock-over object has its record with a copy of its description.
  ASSERT_EQ(gBoomCount, 1);
  tFrdObject* b = Track_WorldList(1, nullptr);
  EXPECT_EQ(b[0].boom, &gBoomObjects[0]);
  EXPECT_EQ(std::memcmp(gBoomObjects[0].description, b[0].data, kKnockOverDescriptionSize), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(gBoomObjects[0].description + 136), "HYDRANT");
  EXPECT_EQ(Track_WorldList(0, nullptr)[0].kind, kWorldAnimated);
  EXPECT_EQ(gRoadBumpiness[2].amplitude, 0.08f);
  Bwinit_FreeFrd();
  EXPECT_EQ(gBoomCount, 0);

  const char* text = TextSys_FindText("kTxtLoadingFailureBadTrackVersion", nullptr);
  ASSERT_NE(text, nullptr);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 4000);
  WriteBytes(TrackRoot() + "One/Tr.frd", cut);
  Bwinit_LoadFrd();
  EXPECT_NE(gLoadAbortKind, 0);
  EXPECT_STREQ(Krv_AbortText(), text);
  EXPECT_EQ(Track_SectionCount(), 0);

  // A recorded abort stops the load before the file is read.
  Bwinit_FreeFrd();
  WriteBytes(TrackRoot() + "One/Tr.frd", bytes);
  Bwinit_LoadFrd();
  EXPECT_EQ(Track_SectionCount(), 0);
  gLoadAbortKind = 0;
  Bwinit_LoadFrd();
  EXPECT_EQ(Track_SectionCount(), 1);
}

TEST_F(TrackLoad, SpeedTrapsComeFromTheInfoFileForTheDirection) {
  std::string info = "[basetrackdata]\nid=6\n[speedtraps]\ncount=7\n";
  for (int i = 0; i < 7; ++i)
    for (char d : {'f', 'b'})
      info += "[speedtrap" + std::to_string(i) + d + "]\nslice=" + std::to_string(100 * i + (d == 'b')) +
              "\nlane=" + std::to_string(i % 3) + "\n";
  AddFolder("Traps", info);
  ChooseTrack(6);
  host::CrtSrand(1);  // the first number is 41
  Bwinit_LoadSpeedTraps();
  EXPECT_EQ(GmeSetup_Get32(kRsSpeedTrapCount), 5u);  // room for five
  EXPECT_EQ(GmeSetup_Get32(kRsSpeedTrapChosen), 41u % 6);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(GmeSetup_Get32(kRsSpeedTraps + 8 * i), static_cast<uint32_t>(100 * i)) << i;
    EXPECT_EQ(GmeSetup_Get32(kRsSpeedTraps + 8 * i + 4), static_cast<uint32_t>(i % 3)) << i;
  }
  EXPECT_EQ(GmeSetup_Get32(kRsSpeedTraps + 40), 0u);  // nothing beyond the five

  GmeSetup_Set32(kRsBackward, 1);
  Bwinit_LoadSpeedTraps();
  EXPECT_EQ(GmeSetup_Get32(kRsSpeedTraps + 8), 101u);

  // A track whose info.ini is gone leaves the set-up alone.
  std::filesystem::remove(TrackRoot() + "Traps/info.ini");
  GmeSetup_Set32(kRsSpeedTrapCount, 9);
  Bwinit_LoadSpeedTraps();
  EXPECT_EQ(GmeSetup_Get32(kRsSpeedTrapCount), 9u);
}

}  // namespace
