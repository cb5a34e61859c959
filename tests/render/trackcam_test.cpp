// The track's camera file over the ring track: the keys and their formats, the validation rules,
// the 64-entry table, three-point end points, loading titles and the loading camera's choice, the
// loading view, the lookups by the followed car's slice, and the fixed and travelling handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <unistd.h>

#include "render/camera.h"
#include "render/camera_ring.h"
#include "render/trackcam.h"
#include "shell/gmesetup.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/frd.h"

namespace {

using cameratest::kSlices;

// The number every random draw returns. The loading camera is drawn while a file loads, so a test
// sets this before it calls Camera_LoadTrackCameraFile; a later change has no effect on a choice
// already made.
uint32_t gFixedRandom = 0;
uint32_t FixedRandom() { return gFixedRandom; }

// Tests follow one path: build ini text with Counts and Section, store it with Write, load it into
// the global table (gCameraTable, gCameraTableCount, gCameraLoadingChoice), then query the table
// or run a handler through Enter and Camera_Tick. The table and the race settings are globals, so
// SetUp gives each test the same start and TearDown empties the table again.
class TrackCams : public cameratest::Ring {
 protected:
  void SetUp() override {
    Ring::SetUp();
    Camera_SetRandomSource(FixedRandom);
    gFixedRandom = 0;
    // Start and finish on the same slice, in a race that is no drag race: with these settings the
    // loading camera is drawn from all loading entries. A test of the race's stretch has to set
    // both slices itself.
    GmeSetup_Set32(kRsStartSlice, 0);
    GmeSetup_Set32(kRsFinishSlice, 0);
    GmeSetup_Set32(kRsPointToPoint, 0);
    GmeSetup_Set32(kRsRaceType, 16);
    gCameraTableCount = 0;
    gCameraLoadingChoice = -1;
  }
  void TearDown() override {
    // The random source is a plain function pointer held by the camera code, so it is withdrawn
    // here; otherwise later tests would go on drawing gFixedRandom.
    Camera_SetRandomSource(nullptr);
    gCameraTableCount = 0;
    gCameraLoadingChoice = -1;
    Ring::TearDown();
  }
  // Each call takes a new file number, so several files in one test never overwrite each other.
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the path is returned.
  std::string Write(const std::string& text) {
    const std::string path = env_.path("TrCam" + std::to_string(files_++) + ".ini");
    std::ofstream(path) << text;
    return path;
  }
  // A camera section with the common keys; `extra` lines follow.
  static std::string Section(const std::string& name, int kind, int start, int slice, int end,
                             const std::string& position = "(1,2,3)", const std::string& extra = "") {
    // The three rot keys are the rows of the orientation, named by the index of their first
    // element: rot0 fills m[0], rot3 m[1], rot6 m[2]. Here they make the identity, so the camera
    // looks along +z. The next section's header is appended straight after `extra`, so each extra
    // line must end in a newline.
    return "[" + name + "]\ntype=" + std::to_string(kind) + "\nstartSlice=" + std::to_string(start) +
           "\nslice=" + std::to_string(slice) + "\nendSlice=" + std::to_string(end) + "\nposition=" + position +
           "\nzoom=1.5\nrot0=(1,0,0)\nrot3=(0,1,0)\nrot6=(0,0,1)\n" + extra;
  }
  // The loader pairs each count with numbered section names starting at 0, so Counts(2, 0, 0) asks
  // for "single point0" and "single point1". Sections that no count reaches are not read.
  static std::string Counts(int singles, int threes, int loadings) {
    return "[counts]\nnumSinglePointCams=" + std::to_string(singles) + "\nnumThreePointCams=" +
           std::to_string(threes) + "\nnumLoadingCams=" + std::to_string(loadings) + "\n";
  }
  // The camera record entered on a table entry (the director's switch, without the director).
  Camera_tCamera* Enter(int32_t type, int32_t entry) {
    // The handler follows from `type`, not from the entry's own kind, so a test can run any
    // handler on any entry. `entry` is not checked against the table; the fixed camera test passes
    // 7 with three entries loaded on purpose.
    Camera_Init();
    Camera_Switch(type, Camera_HandlerForType(type), 0, entry);
    return Camera_GetCurrent();
  }
  testsupport::TempEnv env_;
  int files_ = 0;
};

float Distance(const tVector3& a, const tVector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(TrackCams, KeysAndFormatsFillAnEntry) {
  const std::string path = Write(
      "[single point0]\ntype=3\nstartSlice=10\nslice=20\nendSlice=30\nposition=(12.5,-3.25,900)\nzoom=2.5\n"
      "rot0=(0,0,-1)\nrot3=(0,1,0)\nrot6=(1,0,0)\n");
  Camera_tTrackCam e{};
  ASSERT_EQ(Camera_ReadTrackCamera(path, "single point0", kSlices, &e), 1);
  EXPECT_EQ(e.kind, 3);
  EXPECT_EQ(e.startSlice, 10);
  EXPECT_EQ(e.slice, 20);
  EXPECT_EQ(e.endSlice, 30);
  EXPECT_FLOAT_EQ(e.position.x, 12.5f);
  EXPECT_FLOAT_EQ(e.position.y, -3.25f);
  EXPECT_FLOAT_EQ(e.position.z, 900.0f);
  EXPECT_FLOAT_EQ(e.zoom, 2.5f);
  // The rows differ from the identity here, so a swapped row or column would show: the third
  // number of rot0 lands in m[0][2] and the first of rot6 in m[2][0].
  EXPECT_FLOAT_EQ(e.orientation.m[0][2], -1.0f);
  EXPECT_FLOAT_EQ(e.orientation.m[2][0], 1.0f);
  // A value in another format is unreadable: the field keeps what it had.
  const std::string bad = Write("[s]\ntype=1\nslice=5\nendSlice=9\nposition=1,2,3\nzoom=wide\n");
  // The record is filled beforehand with values that are neither zero nor in the file, so a kept
  // field can be told from a cleared one. "1,2,3" lacks its parentheses and "wide" is no number,
  // yet the read still answers 1: unreadable optional values do not refuse the entry.
  Camera_tTrackCam kept{};
  kept.position = {7, 8, 9};
  kept.zoom = 0.75f;
  ASSERT_EQ(Camera_ReadTrackCamera(bad, "s", kSlices, &kept), 1);
  EXPECT_FLOAT_EQ(kept.position.x, 7.0f);
  EXPECT_FLOAT_EQ(kept.zoom, 0.75f);
}

TEST_F(TrackCams, ValidationRulesInOrderWithClamps) {
  // Limits are inclusive: slice 128 passes and 129 fails, x and z reach 10000 and y reaches 1000.
  // The slices are treated unequally. A start above 128 refuses the entry, an end above it is cut
  // (400 becomes 128), and negative starts and ends become 0. Start 128 with slice 5 passes, so
  // their order is not checked.
  const struct {
    const char* keys;
    int valid;
    int start, end;  // after the clamps, when valid
  } cases[] = {
      {"type=15\nslice=5\nstartSlice=1\nendSlice=9", 1, 1, 9},
      {"type=16\nslice=5", 0, 0, 0},
      {"type=-16\nslice=5", 0, 0, 0},
      {"type=-3\nslice=5", 0, 0, 0},  // would index the kind tables below 0
      {"type=1\nslice=0\nendSlice=9", 0, 0, 0},
      {"type=1\nendSlice=9", 0, 0, 0},  // no slice key: slice 0
      {"type=1\nslice=128\nendSlice=128", 1, 0, 128},
      {"type=1\nslice=129", 0, 0, 0},
      {"type=1\nslice=5\nstartSlice=129", 0, 0, 0},
      {"type=1\nslice=5\nstartSlice=128\nendSlice=400", 1, 128, 128},
      {"type=1\nslice=5\nstartSlice=-5\nendSlice=-3", 1, 0, 0},
      {"type=1\nslice=5\nposition=(10000,1000,-10000)", 1, 0, 0},
      {"type=1\nslice=5\nposition=(10000.5,0,0)", 0, 0, 0},
      {"type=1\nslice=5\nposition=(0,0,-10001)", 0, 0, 0},
      {"type=1\nslice=5\nposition=(0,-1000.5,0)", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string path = Write(std::string("[cam]\n") + c.keys + "\n");
    // A zeroed record for each case, so a key the case leaves out reads as 0; the row with slice
    // 128 and no startSlice therefore expects start 0.
    Camera_tTrackCam e{};
    EXPECT_EQ(Camera_ReadTrackCamera(path, "cam", kSlices, &e), c.valid) << c.keys;
    if (c.valid) {
      EXPECT_EQ(e.startSlice, c.start) << c.keys;
      EXPECT_EQ(e.endSlice, c.end) << c.keys;
    }
  }
  // A position or zoom that is not a finite number would pass the bounds: it is unreadable, and
  // the entry keeps its values.
  for (const char* bad : {"position=(nan,0,0)\nzoom=nan", "position=(0,inf,0)\nzoom=-inf"}) {
    Camera_tTrackCam e{};
    // Starting from 1 makes a kept zoom different from one reset to 0.
    e.zoom = 1.0f;
    EXPECT_EQ(Camera_ReadTrackCamera(Write(std::string("[cam]\ntype=1\nslice=5\n") + bad + "\n"), "cam", kSlices, &e), 1);
    EXPECT_EQ(e.position.x, 0.0f);
    EXPECT_EQ(e.position.y, 0.0f);
    EXPECT_EQ(e.zoom, 1.0f) << bad;
  }
}

TEST_F(TrackCams, TheTableKeepsFileOrderAndStopsAt64) {
  // Seventy valid single-point sections with slices 1 to 70, followed by other kinds that find no
  // room. Entry 63 holds section 63, whose slice is 1 + 63 = 64; the kinds n % 4 stay within 0 to
  // 3, so no section is refused and the table fills without gaps.
  std::string text = Counts(70, 2, 1);
  for (int n = 0; n < 70; ++n) text += Section("single point" + std::to_string(n), n % 4, 1, 1 + n, 100);
  text += Section("three point0", 12, 1, 2, 3) + Section("loading0", 10, 1, 4, 5);
  Camera_LoadTrackCameraFile(Write(text));
  ASSERT_EQ(gCameraTableCount, 64);
  EXPECT_EQ(gCameraTable[63].slice, 64);
  // Counts naming absent sections read them as invalid; a missing count is 0.
  Camera_LoadTrackCameraFile(Write(Counts(5, 0, 0) + Section("single point1", 2, 0, 7, 9)));
  // Of the five sections counted only number 1 exists, and it lands in entry 0: refused sections
  // leave no holes, so an entry's index is not its section number. The 64 entries of the load
  // before are gone.
  ASSERT_EQ(gCameraTableCount, 1);
  EXPECT_EQ(gCameraTable[0].kind, 2);
  Camera_LoadTrackCameraFile(Write("[counts]\n" + Section("single point0", 1, 0, 7, 9)));
  EXPECT_EQ(gCameraTableCount, 0);
  // No file, an empty file: an empty table.
  Camera_LoadTrackCameraFile(env_.path("none.ini"));
  EXPECT_EQ(gCameraTableCount, 0);
  Camera_LoadTrackCameraFile(Write(""));
  EXPECT_EQ(gCameraTableCount, 0);
}

// Counts near 2^31 (tests/render/hostile/TrCam_huge_counts.ini) are bounded by the sections the
// file holds (the load used to walk every number up to the count), reading the sections that exist
// in the order of their numbers, spelt as "%d" spells them.
TEST_F(TrackCams, HugeCountsReadOnlyTheSectionsTheFileHolds) {
  Camera_LoadTrackCameraFile(testsupport::SourceDir() + "/tests/render/hostile/TrCam_huge_counts.ini");
  // Entries stand in the order singles, three-point cameras, loading cameras, whatever their
  // count, so the last two of these four are the three-point and the loading one.
  ASSERT_EQ(gCameraTableCount, 4);
  EXPECT_EQ(gCameraTable[0].slice, 7);
  EXPECT_EQ(gCameraTable[1].slice, 9);
  EXPECT_EQ(gCameraTable[2].kind, 12);
  EXPECT_EQ(gCameraTable[3].kind, kTrackCamLoading);
  EXPECT_STREQ(gCameraTable[3].loading.title, "The far end");
  // A negative count reads nothing.
  Camera_LoadTrackCameraFile(Write("[counts]\nnumSinglePointCams=-5\n" + Section("single point0", 1, 0, 7, 9)));
  EXPECT_EQ(gCameraTableCount, 0);
}

TEST_F(TrackCams, ThreePointEndsAreBoundedAndARefusedAEndsTheEntry) {
  const std::string a = "Apos=(5,6,7)\nAzoom=1.25\nArot0=(1,0,0)\nArot3=(0,1,0)\nArot6=(0,0,1)\n";
  const std::string b = "Bpos=(-5,6,-7)\nBzoom=0.5\nBrot0=(-1,0,0)\nBrot3=(0,1,0)\nBrot6=(0,0,-1)\n";
  // One unit over the height limit of 1000, while farB is one unit over the side limit of 10000.
  // The main position is valid in all three sections, so only the end points can refuse an entry.
  const std::string highA = "Apos=(5,1001,7)\n";
  const std::string farB = "Bpos=(10001,0,0)\n";
  Camera_LoadTrackCameraFile(Write(Counts(0, 3, 0) + Section("three point0", 12, 10, 20, 30, "(1,2,3)", a + b) +
                                   Section("three point1", 12, 10, 20, 30, "(1,2,3)", highA + b) +
                                   Section("three point2", 12, 10, 20, 30, "(1,2,3)", a + farB)));
  // Only "three point0" remains: an end out of bounds, A or B alike, drops the whole entry rather
  // than just that end.
  ASSERT_EQ(gCameraTableCount, 1);
  const auto& t = gCameraTable[0].threePoint;
  EXPECT_FLOAT_EQ(t.positionA.z, 7.0f);
  EXPECT_FLOAT_EQ(t.zoomA, 1.25f);
  EXPECT_FLOAT_EQ(t.positionB.x, -5.0f);
  EXPECT_FLOAT_EQ(t.zoomB, 0.5f);
  EXPECT_FLOAT_EQ(t.orientationB.m[2][2], -1.0f);
}

TEST_F(TrackCams, LoadingTitlesAndTheLoadingView) {
  const std::string longTitle(200, 'x');
  Camera_LoadTrackCameraFile(Write(Counts(0, 0, 4) + Section("loading0", 10, 0, 60, 60, "(1,2,3)", "title=kTxtNoSuchKey\n") +
                                   Section("loading1", 10, 0, 61, 61, "(1,2,3)", "title=Harbour at dusk\n") +
                                   Section("loading2", 10, 0, 62, 62, "(1,2,3)", "title=" + longTitle + "\n") +
                                   Section("loading3", 10, 0, 63, 63, "(4,5,6)", "title=kTextSomething\n")));
  ASSERT_EQ(gCameraTableCount, 4);
  // Of the 200 characters 99 are stored and the rest dropped; the title still ends properly, or
  // building the string would run on past it.
  EXPECT_EQ(std::string(gCameraTable[2].loading.title), longTitle.substr(0, 99));
  // The start and the finish are one slice: every loading camera is a candidate; draw 0 of 4.
  EXPECT_EQ(gCameraLoadingChoice, 0);
  EXPECT_EQ(gCameraTable[0].loading.titleTextId, -1);
  Camera_Init();
  EXPECT_EQ(Camera_SetLoadingView(), nullptr) << "a kTxt name the table lacks";
  // The choice is an index into the table, so setting it by hand moves Camera_SetLoadingView to
  // another entry without a new load. The text id is set to -1 as well, which leaves the stored
  // characters as the only source of the title.
  gCameraLoadingChoice = 1;
  gCameraTable[1].loading.titleTextId = -1;
  EXPECT_STREQ(Camera_SetLoadingView(), "Harbour at dusk");
  const Camera_tCamera* c = Camera_GetCurrent();
  EXPECT_EQ(c->roadPos.slice, 61);
  // The section fits eight slices each: 61 / 8 rounds down to 7, and slice 50 in the default view
  // gives 6.
  EXPECT_EQ(c->roadPos.section, 7);
  EXPECT_FLOAT_EQ(c->position.z, 3.0f);
  EXPECT_FLOAT_EQ(c->zoom, 1.5f);
  EXPECT_EQ(Camera_IsDrivingView(), 0) << "the loading view is no driving view";
  gCameraLoadingChoice = 3;
  gCameraTable[3].loading.titleTextId = -1;
  EXPECT_EQ(Camera_SetLoadingView(), nullptr) << "kText names are never shown as they stand";
  // Draws: low 16 bits mod the count.
  gFixedRandom = 0x12340006;
  Camera_LoadTrackCameraFile(Write(Counts(0, 0, 4) + Section("loading0", 10, 0, 60, 60) + Section("loading1", 10, 0, 61, 61) +
                                   Section("loading2", 10, 0, 62, 62) + Section("loading3", 10, 0, 63, 63)));
  // The low 16 bits of 0x12340006 are 6, and 6 mod 4 leaves 2, the third loading camera.
  EXPECT_EQ(gCameraLoadingChoice, 2);
}

TEST_F(TrackCams, TheDefaultLoadingViewStandsOnSlice50) {
  Camera_LoadTrackCameraFile(env_.path("none.ini"));
  EXPECT_EQ(gCameraLoadingChoice, -1);
  Camera_Init();
  EXPECT_EQ(Camera_SetLoadingView(), nullptr);
  const tTrackSlice* s = Track_GetSlice(50);
  const Camera_tCamera* c = Camera_GetCurrent();
  EXPECT_EQ(c->roadPos.slice, 50);
  EXPECT_EQ(c->roadPos.section, 6);
  EXPECT_FLOAT_EQ(c->position.x, s->position.x);
  // The default view stands 1.5 above the slice's own position and looks along its forward vector,
  // which is row 2 of the orientation.
  EXPECT_FLOAT_EQ(c->position.y, s->position.y + 1.5f);
  EXPECT_FLOAT_EQ(c->orientation.m[2][0], s->forward.x);
  EXPECT_FLOAT_EQ(c->zoom, 1.0f);
  // The sides stand at the edges, turned round when reversed.
  Camera_PlaceAtSlice(20, 1, 1, 0.0f);
  const tTrackSlice* t = Track_GetSlice(20);
  // The camera stands half a unit inside the right edge, measured from the slice's centre. `c` was
  // fetched before this placement and still shows it, since the current camera's record is changed
  // in place.
  EXPECT_NEAR(Distance(c->position, t->position), t->rightEdge - 0.5f, 1e-3f);
  EXPECT_FLOAT_EQ(c->orientation.m[2][2], -t->forward.z);
  EXPECT_FLOAT_EQ(c->orientation.m[0][0], -t->right.x);
  // The second argument picks the side, here the left, and the third the direction. The position
  // is therefore the centre minus the right vector times the left edge less 0.5.
  Camera_PlaceAtSlice(20, 0, 0, 0.0f);
  EXPECT_NEAR(c->position.x, t->position.x - t->right.x * (t->leftEdge - 0.5f), 1e-3f);
}

TEST_F(TrackCams, TheLoadingCameraPrefersTheRacesStretch) {
  GmeSetup_Set32(kRsStartSlice, 20);
  GmeSetup_Set32(kRsFinishSlice, 50);
  const std::string text = Counts(0, 0, 4) + Section("loading0", 10, 0, 100, 100) + Section("loading1", 10, 0, 35, 35) +
                           Section("loading2", 10, 0, 120, 120) + Section("loading3", 10, 0, 58, 58);
  gFixedRandom = 1;  // the second of those drawn from
  Camera_LoadTrackCameraFile(Write(text));
  // Two of the four are near, so the draw is 1 mod 2 = 1, the second of the near ones. That is
  // table entry 3: the draw counts candidates, but the choice is stored as a table index.
  EXPECT_EQ(gCameraLoadingChoice, 3) << "near: 35 (between) and 58 (within 10 of the finish)";
  // A drag race, or one whose start is its finish, draws among all.
  GmeSetup_Set32(kRsRaceType, kRaceDrag);
  Camera_LoadTrackCameraFile(Write(text));
  // All four are candidates now, so the same draw gives 1 mod 4 = 1, which happens to lie on the
  // stretch but was not preferred.
  EXPECT_EQ(gCameraLoadingChoice, 1);
  // Back to an ordinary race, or the last case would pass because of the drag rule and not because
  // no camera is near.
  GmeSetup_Set32(kRsRaceType, 16);
  // None near: all are drawn from.
  GmeSetup_Set32(kRsStartSlice, 2);
  // No loading slice lies between 2 and 6 or within 10 of 6, the lowest being 35. With an empty
  // near list the draw falls back to all four.
  GmeSetup_Set32(kRsFinishSlice, 6);
  Camera_LoadTrackCameraFile(Write(text));
  EXPECT_EQ(gCameraLoadingChoice, 1);
}

TEST_F(TrackCams, LookupsByTheFollowedCarsSlice) {
  Camera_LoadTrackCameraFile(Write(Counts(6, 0, 1) + Section("single point0", 2, 10, 20, 30) +
                                   Section("single point1", 1, 40, 45, 35) +  // inverted: covers nothing
                                   Section("single point2", 15, 0, 50, 60) +  // a roof, no zone
                                   Section("single point3", 14, 50, 55, 60) + Section("single point4", 13, 0, 1, 128) +
                                   Section("single point5", 0, 10, 20, 30) + Section("loading0", 10, 0, 25, 128)));
  ASSERT_EQ(gCameraTableCount, 7);
  Camera_Init();
  // Columns: the car's slice, then the entry found for any kind, for kind 0 and for kind 1, then
  // the zone kind. Both ends of a stretch count, as slices 10 and 30 show. At 10 any kind gives
  // entry 0 because it comes before 5. At 55 the roof, zones and loading camera all cover the car,
  // yet none is offered; the zone is 14 because entry 3 precedes entry 4.
  const struct {
    int slice;
    int32_t any, kind0, kind1, zone;
  } cases[] = {{5, -1, -1, -1, 13}, {10, 0, 5, -1, 13}, {30, 0, 5, -1, 13}, {31, -1, -1, -1, 13},
               {40, -1, -1, -1, 13}, {55, -1, -1, -1, 14}, {120, -1, -1, -1, 13}};
  for (const auto& c : cases) {
    Place(c.slice, 0.0f);
    EXPECT_EQ(Camera_FindTrackCamera(0, -1), c.any) << c.slice;
    EXPECT_EQ(Camera_FindTrackCamera(0, 0), c.kind0) << c.slice;
    EXPECT_EQ(Camera_FindTrackCamera(0, 1), c.kind1) << c.slice;
    EXPECT_EQ(Camera_FindZoneKind(), c.zone) << c.slice;
  }
}

TEST_F(TrackCams, FixedCamerasTurnZoomAndExpireOffTheirStretch) {
  Place(20, 0.0f);
  const tVector3 car = car_->body.position;
  // The camera stands 12 units from the car along x, at the same height, which makes the expected
  // zoom and direction easy to work out.
  const std::string at = "(" + std::to_string(car.x + 12.0f) + "," + std::to_string(car.y) + "," + std::to_string(car.z) + ")";
  Camera_LoadTrackCameraFile(Write(Counts(3, 0, 0) + Section("single point0", 3, 10, 20, 30, at) +
                                   Section("single point1", 0, 10, 20, 30, at) + Section("single point2", 2, 30, 20, 10, at)));
  ASSERT_EQ(gCameraTableCount, 3);
  Camera_tCamera* c = Enter(kCamTrackTurnZoom, 0);
  EXPECT_EQ(c->flags, 0x41u);
  EXPECT_EQ(c->recheckTick, gSimTicksDone + 90);
  EXPECT_EQ(c->holdUntilTick, gSimTicksDone + 192);
  // Entering copies the entry's zoom; the distance rule replaces it only at the first tick.
  EXPECT_FLOAT_EQ(c->zoom, 1.5f);
  EXPECT_FLOAT_EQ(c->position.x, car.x + 12.0f);
  Camera_Tick();
  EXPECT_NEAR(c->zoom, 2.0f, 1e-3f) << "12 units away: 12 / 6";
  // The car lies toward -x from the camera, so the forward row becomes (-1, 0, 0).
  EXPECT_NEAR(c->orientation.m[2][0], -1.0f, 1e-3f) << "turned to the car";
  EXPECT_EQ(c->flags & kCamExpired, 0u);
  Place(31, 0.0f);
  Camera_Tick();
  EXPECT_NE(c->flags & kCamExpired, 0u);
  // Within 6 units the zoom is 1; type 0 keeps the entry's orientation and zoom.
  Place(20, 0.0f);
  // Entry 1 is of kind 0 but is run by the zooming handler. Moving the record to 5 units away
  // gives 5 / 6, less than 1, which is held at 1.
  c = Enter(kCamTrackZooming, 1);
  c->position = car_->body.position;
  c->position.x += 5.0f;
  Camera_Tick();
  EXPECT_FLOAT_EQ(c->zoom, 1.0f);
  c = Enter(kCamTrackFixed, 1);
  Camera_Tick();
  EXPECT_FLOAT_EQ(c->zoom, 1.5f);
  EXPECT_FLOAT_EQ(c->orientation.m[2][2], 1.0f);
  // An inverted stretch holds no slice: expired at the first tick.
  c = Enter(kCamTrackZooming, 2);
  // The stretch is tested by the tick, not on entering, so this camera is live for one moment. A
  // missing entry, below, is flagged already on entering.
  EXPECT_EQ(c->flags & kCamExpired, 0u);
  Camera_Tick();
  EXPECT_NE(c->flags & kCamExpired, 0u);
  // No entry (the record's word names none): expired at once, at the car.
  c = Enter(kCamTrackFixed, 7);
  EXPECT_NE(c->flags & kCamExpired, 0u);
  // An expired camera may still be ticked before it is replaced, so the handler has to run without
  // an entry.
  Camera_Tick();
}

TEST_F(TrackCams, TheFlyThroughTravelsFromTheNearerEndThroughItsPointToTheOther) {
  Place(20, 0.0f);
  car_->speed = 64.0f;  // one metre a tick
  const tVector3 p = car_->body.position;
  auto v = [](float x, float y, float z) {
    return "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")";
  };
  // A straight run along x: A 20 behind the point, B 20 beyond it; the car nearer B.
  const std::string ends = "Apos=" + v(p.x - 20, p.y + 5, p.z) + "\nBpos=" + v(p.x + 20, p.y + 5, p.z) + "\n";
  Camera_LoadTrackCameraFile(Write(Counts(1, 1, 0) + Section("single point0", 11, 0, 20, 127, v(p.x, p.y + 5, p.z)) +
                                   Section("three point0", 12, 0, 20, 127, v(p.x, p.y + 5, p.z), ends)));
  ASSERT_EQ(gCameraTableCount, 2);
  // The car is 5 from B and 35 from A along x only while the camera is entered, then is moved
  // back. The nearer end is picked once, on entering, and later car movement does not change it.
  car_->body.position.x += 15.0f;
  Camera_tCamera* c = Enter(kCamTrackFly, 1);
  car_->body.position.x -= 15.0f;
  EXPECT_EQ(c->travelState, 4) << "B is nearer: start at B";
  EXPECT_FLOAT_EQ(c->position.x, p.x + 20.0f);
  EXPECT_FLOAT_EQ(c->zoom, 1.5f);
  EXPECT_EQ(c->flags, 0x01u);
  EXPECT_NEAR(c->velocity.x, -1.0f, 1e-5f);
  std::vector<int32_t> states;
  // The run from B to A is 40 units at one unit a tick, so 60 ticks are enough; the cap keeps a
  // camera that never arrives from hanging the test.
  for (int tick = 0; tick < 60 && c->travelState != 7; ++tick) {
    Camera_Tick();
    // Only changes are recorded, so the list is the path of states and not one value per tick.
    if (states.empty() || states.back() != c->travelState) states.push_back(c->travelState);
  }
  EXPECT_EQ(states, (std::vector<int32_t>{4, 6, 7})) << "through the point, then on to A";
  EXPECT_LT(Distance(c->position, {p.x - 20, p.y + 5, p.z}), 5.0f);
  EXPECT_NE(c->flags & kCamExpired, 0u);
  // From A when the car is nearer A: state 3, then 5 heading for B.
  car_->body.position.x -= 15.0f;
  c = Enter(kCamTrackFly, 1);
  car_->body.position.x += 15.0f;
  EXPECT_EQ(c->travelState, 3);
  // Twenty ticks at one unit each cover the 20 units from A to the middle point, where state 3
  // gives way to 5.
  for (int tick = 0; tick < 20; ++tick) Camera_Tick();
  EXPECT_EQ(c->travelState, 5);
  EXPECT_GT(c->velocity.x, 0.0f);
  // The dolly runs along its forward row at the car's speed.
  c = Enter(kCamTrackDolly, 0);
  EXPECT_EQ(c->travelState, 0);
  // Entry 0 has identity rows, so its forward row is +z and a speed of 64 becomes a velocity of 1
  // along z.
  EXPECT_NEAR(c->velocity.z, 1.0f, 1e-5f);
}

TEST_F(TrackCams, FilesWrittenByPythonsConfigParserReadAsOurs) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  const std::string path = env_.path("PyCam.ini");
  // Setting optionxform to str stops configparser from lowering the keys, so section and key names
  // reach our reader in mixed letter cases, with the spaces around "=" that configparser writes.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser()\n"
      "c.optionxform=str\n"
      "c['Counts']={'NUMSINGLEPOINTCAMS':'1','numloadingcams':'1'}\n"
      "c['Single Point0']={'Type':'2','STARTSLICE':'-4','Slice':'9','endslice':'500',"
      "'Position':'(1.5,2.5,3.5)','Zoom':'1.75','ROT6':'(0,0,1)'}\n"
      "c['LOADING0']={'type':'10','slice':'30','Title':'River crossing'}\n"
      "c.write(open(sys.argv[1],'w'))\n";
  const std::string py = env_.path("cam.py");
  std::ofstream(py) << script;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + py + " " + path).c_str()), 0);
  Camera_LoadTrackCameraFile(path);
  ASSERT_EQ(gCameraTableCount, 2);
  const Camera_tTrackCam& e = gCameraTable[0];
  EXPECT_EQ(e.kind, 2);
  EXPECT_EQ(e.startSlice, 0);
  EXPECT_EQ(e.endSlice, kSlices);
  EXPECT_FLOAT_EQ(e.position.y, 2.5f);
  EXPECT_FLOAT_EQ(e.zoom, 1.75f);
  EXPECT_FLOAT_EQ(e.orientation.m[2][2], 1.0f);
  EXPECT_STREQ(gCameraTable[1].loading.title, "River crossing");
  // The only loading camera is number 0 in the file but entry 1 in the table, after the
  // single-point one, and the choice is the table index.
  EXPECT_EQ(gCameraLoadingChoice, 1);
}

}  // namespace
