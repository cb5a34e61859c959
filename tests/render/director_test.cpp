// The camera director over the ring track: the replay camera list and the modes it sets, every
// score rule with the random base fixed, the keep rule, the road-ahead test, the roadside and
// rail cameras, and replays of two cars that the director cuts among its cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "cars/aislice.h"
#include "cars/interim.h"
#include "platform/math.h"
#include "render/camera.h"
#include "render/camera_ring.h"
#include "render/director.h"
#include "render/trackcam.h"
#include "shell/gmesetup.h"
#include "support/tempenv.h"
#include "track/frd.h"

namespace {

using cameratest::kSlices;

uint32_t gFixedRandom = 37;  // r = 37
uint32_t FixedRandom() { return gFixedRandom; }

class Director : public cameratest::Ring {
 protected:
  void SetUp() override {
    Ring::SetUp();
    Camera_SetRandomSource(FixedRandom);
    gFixedRandom = 37;
    GmeSetup_Set32(kRsRaceType, 16);
    GmeSetup_Set32(kRsPointToPoint, 0);
    gCameraTableCount = 0;
    rival_ = std::make_unique<Cars_tCar>();
    std::memset(rival_.get(), 0, sizeof(Cars_tCar));
    rival_->present = 1;
    rival_->body.active = 1;
    rival_->body.radius = 2.5f;
    rival_->body.halfExtents = {0.9f, 0.7f, 2.2f};
  }
  void TearDown() override {
    Camera_SetRandomSource(nullptr);
    gCameraTableCount = 0;
    gCameraDirectorMode = 0;
    Ring::TearDown();
  }
  void AddRival(int slice) {
    gRaceCars.cars[1] = rival_.get();
    gRaceCars.count = 2;
    PlaceCar(rival_.get(), slice);
  }

 public:
  static void PlaceCar(Cars_tCar* car, int slice) {
    const tTrackSlice* s = Track_GetSlice(((slice % kSlices) + kSlices) % kSlices);
    car->body.position = {s->position.x, s->position.y + 0.5f, s->position.z};
    const tVector3 rows[3] = {s->right, s->up, s->forward};
    for (int r = 0; r < 3; ++r) {
      car->body.orientation.m[r][0] = rows[r].x;
      car->body.orientation.m[r][1] = rows[r].y;
      car->body.orientation.m[r][2] = rows[r].z;
    }
    BWorldSm_InitRoadPos(((slice % kSlices) + kSlices) % kSlices, &car->body.roadPos);
    BWorldSm_FindRoadPolygon(&car->body.position, &car->body.roadPos);
  }
 protected:
  // Track cameras from profile text.
  void LoadCameras(const std::string& text) {
    const std::string path = env_.path("TrCam.ini");
    std::ofstream(path) << text;
    Camera_LoadTrackCameraFile(path);
  }
  static std::string Cam(int n, int kind, int start, int end, const std::string& extra = "") {
    const tTrackSlice* s = Track_GetSlice(start + 1);
    char pos[96];
    std::snprintf(pos, sizeof pos, "(%f,%f,%f)", s->position.x + s->right.x * 12.0f, s->position.y + 4.0f,
                  s->position.z + s->right.z * 12.0f);
    return "[single point" + std::to_string(n) + "]\ntype=" + std::to_string(kind) + "\nstartSlice=" +
           std::to_string(start) + "\nslice=" + std::to_string(start + 1) + "\nendSlice=" + std::to_string(end) +
           "\nposition=" + pos + "\nzoom=1\nrot6=(0,0,1)\n" + extra;
  }
  static std::string Three(int kind, int start, int end, const std::string& extra) {
    const std::string single = Cam(0, kind, start, end, extra);
    return "[three point0]" + single.substr(single.find('\n'));
  }
  // The score of candidate type `type` against the current camera.
  int32_t Score(int32_t type, int straight = 1, int32_t zone = -1, int32_t* entry = nullptr) {
    Camera_tCandidate c{type, -1, -1, 0};
    Camera_ScoreCandidate(Camera_GetCurrent(), &c, straight, zone);
    if (entry) *entry = c.trackCamera;
    return c.score;
  }
  // The current camera made a `type` (without entering anything).
  Camera_tCamera* As(int32_t type) {
    Camera_tCamera* c = Camera_GetCurrent();
    c->type = type;
    return c;
  }
  std::unique_ptr<Cars_tCar> rival_;
  testsupport::TempEnv env_;
};

TEST_F(Director, SlicesWrapOnARingAndStopAtTheEndsOfAStrip) {
  EXPECT_EQ(AiSlice_Offset(126, 5), 3);
  EXPECT_EQ(AiSlice_Offset(2, -5), 125);
  EXPECT_TRUE(AiSlice_InRange(2, 120, 10));
  EXPECT_TRUE(AiSlice_InRange(120, 120, 0));
  EXPECT_FALSE(AiSlice_InRange(6, 120, 10));
  EXPECT_FALSE(AiSlice_InRange(1, -1, 10));
  EXPECT_FALSE(AiSlice_InRange(1, 128, 10));
  EXPECT_FALSE(AiSlice_InRange(1, 0, 129));
  EXPECT_FALSE(AiSlice_IsUAtCentre(5));
  tVector3 p;
  AiSlice_WaypointPos(&p, 7, 1);
  EXPECT_EQ(p.x, Track_GetSlice(7)->position.x) << "the centre without lane data";
  GmeSetup_Set32(kRsPointToPoint, 1);
  EXPECT_EQ(AiSlice_Offset(126, 5), 127);
  EXPECT_EQ(AiSlice_Offset(2, -5), 0);
  EXPECT_FALSE(AiSlice_InRange(2, 120, 10));
  GmeSetup_Set32(kRsPointToPoint, 0);
}

TEST_F(Director, TheReplayListStartsAndStopsTheDirector) {
  EXPECT_EQ(std::vector<int32_t>(kReplayCameraList, kReplayCameraList + kReplayListSize),
            (std::vector<int32_t>{23, 5, 4, 9, 21, 22, 14, 12, 13}));
  Camera_Init();
  gReplayRace = 1;
  gCameraSwitchCounters[0] = gCameraSwitchCounters[1] = 3;
  Camera_SelectReplayCamera(0);
  EXPECT_EQ(gCameraDirectorMode, kDirectorReplay);
  EXPECT_EQ(Camera_GetType(), kCamRoadside);
  EXPECT_EQ(gCameraSwitchCounters[0], 10);
  EXPECT_EQ(gCameraSwitchCounters[1], 10);
  GmeSetup_Set32(kRsRaceType, kRaceDrag);
  Camera_SelectReplayCamera(0);
  EXPECT_EQ(gCameraDirectorMode, kDirectorDrag);
  Camera_SelectReplayCamera(3);
  EXPECT_EQ(gCameraDirectorMode, kDirectorOff);
  EXPECT_EQ(Camera_GetType(), kCamFarLowest);
  EXPECT_EQ(gCameraReplayIndex, 3);
  // Outside a replay the marker means spectating: type 8 in mode 2.
  gReplayRace = 0;
  Camera_SelectReplayCamera(0);
  EXPECT_EQ(gCameraDirectorMode, kDirectorSpectate);
  EXPECT_EQ(Camera_GetType(), kCamFar);
  // Stepping on passes over the bumper view while the view follows another car.
  Camera_SetViewCars(0, car_.get(), rival_.get());
  Camera_SelectReplayCamera(1);
  Camera_NextReplayCamera(0);
  EXPECT_EQ(gCameraReplayIndex, 3);
  Camera_SetViewCars(0, car_.get(), car_.get());
  Camera_SelectReplayCamera(1);
  Camera_NextReplayCamera(0);
  EXPECT_EQ(gCameraReplayIndex, 2);
  Camera_SelectReplayCamera(8);
  Camera_NextReplayCamera(0);
  EXPECT_EQ(gCameraReplayIndex, 0) << "wraps to the marker";
  // Nothing while the reset, lost or pause camera is current.
  for (int32_t type : {kCamReset, kCamLost, kCamPauseOrbit}) {
    As(type);
    Camera_NextReplayCamera(0);
    EXPECT_EQ(gCameraReplayIndex, 0) << type;
  }
  Camera_SelectReplayCamera(9);  // no such entry
  EXPECT_EQ(gCameraReplayIndex, 0);
}

TEST_F(Director, ScoresWithTheRandomBaseFixed) {
  EXPECT_EQ(std::vector<int32_t>(kDirectorCandidateList, kDirectorCandidateList + kDirectorCandidates),
            (std::vector<int32_t>{0, 1, 3, 2, 15, 16, 4, 5, 9, 7, 8, 6, 22, 12, 13, 14, 17, 18, 19, 20, 21}));
  Camera_Init();
  As(kCamFar);
  const int r = 37, n = 100;  // r, and the bonus for a type other than the current one
  gCameraDirectorMode = kDirectorReplay;
  gCameraSwitchCounters[0] = 10, gCameraSwitchCounters[1] = 10;  // 50 per cent roadside
  const struct {
    int32_t type;
    int32_t mode;
    int straight;
    int32_t zone;
    int roadside, other;  // switch counters
    int32_t score;
  } cases[] = {
      {4, 4, 1, -1, 10, 10, r + n},        {5, 1, 1, -1, 10, 10, r + 200 + n},
      {11, 4, 1, -1, 10, 10, 0},           {12, 4, 1, -1, 10, 10, r + 300 + n},
      {13, 4, 1, -1, 12, 8, r + 200 + n},  {12, 2, 1, -1, 10, 10, 0},
      {13, 4, 1, 13, 10, 10, 0},           {12, 0, 1, -1, 10, 10, r + 200 + n},
      {14, 4, 1, -1, 10, 10, r + 100 + n}, {14, 4, 0, -1, 10, 10, r + 305 + n},
      {6, 4, 1, -1, 10, 10, r + 300 + n},  // 8-6 blend  {7, 4, 1, -1, 15, 5, r + 300 + n},
      {7, 4, 1, -1, 14, 6, r + 200 + n},   {9, 4, 1, -1, 10, 10, r + 300 + n},  // 8-9 blend
      {17, 2, 1, 14, 10, 10, r + 2200 + n}, {8, 2, 1, -1, 10, 10, r + 200},     // the current type
      {18, 4, 1, -1, 10, 10, r + 205 + n}, {21, 4, 1, 14, 10, 10, r + 2305 + n},  // 8-21 blend
      {27, 4, 1, -1, 10, 10, r + n},       {22, 4, 1, -1, 10, 10, 0},           // no other car
  };
  for (const auto& c : cases) {
    gCameraDirectorMode = c.mode;
    gCameraSwitchCounters[0] = c.roadside, gCameraSwitchCounters[1] = c.other;
    EXPECT_EQ(Score(c.type, c.straight, c.zone), c.score) << "type " << c.type << " mode " << c.mode;
  }
  gCameraDirectorMode = kDirectorReplay;
  // The rival view by the nearest other car's slice distance.
  for (const auto& [gap, score] : std::vector<std::pair<int, int32_t>>{
           {1, r + 2000 + n}, {-1, r + 2000 + n}, {2, r + 500 + n}, {3, r + 500 + n}, {6, r + 100 + n}, {7, 0}, {40, 0}}) {
    AddRival(gap);
    EXPECT_EQ(Score(kCamRival), score) << gap;
  }
}

TEST_F(Director, TrackCameraCandidatesNeedAnEntry) {
  LoadCameras("[counts]\nnumSinglePointCams=4\nnumThreePointCams=1\n" + Cam(0, 2, 0, 20) + Cam(1, 11, 0, 20) +
              Cam(2, 0, 30, 40) + Cam(3, 1, 30, 40) + Three(12, 0, 20, "Apos=(0,0,0)\nBpos=(1,0,1)\n"));
  ASSERT_EQ(gCameraTableCount, 5);
  Camera_Init();
  As(kCamFar);
  const int r = 37, n = 100;
  int32_t entry = 0;
  EXPECT_EQ(Score(2, 1, -1, &entry), r + 1000 + n);
  EXPECT_EQ(entry, 0);
  EXPECT_EQ(Score(15, 1, -1, &entry), 0) << "the dolly is never chosen";
  EXPECT_EQ(entry, 1);
  EXPECT_EQ(Score(16, 1, -1, &entry), r + 1100 + n);
  EXPECT_EQ(entry, 4);
  // No entry covers the car's slice for types 0, 1 and 3: they are out, not scored r.
  for (int32_t type : {0, 1, 3}) {
    EXPECT_EQ(Score(type, 1, -1, &entry), 0) << type;
    EXPECT_EQ(entry, -1);
  }
  // A fly-through already flown to its end on the same entry is not offered again.
  Camera_tCamera* c = As(kCamTrackFly);
  c->trackCamera = 4;
  c->travelState = 7;
  EXPECT_EQ(Score(16), 0);
  c->travelState = 5;
  EXPECT_EQ(Score(16), r + 1100);
}

TEST_F(Director, TheKeepRule) {
  Camera_Init();
  Camera_tCamera* c = As(kCamRail);
  c->trackCamera = 2;
  c->holdUntilTick = gSimTicksDone + 10;
  auto keep = [&](int32_t type, int32_t entry, int32_t direct) {
    const Camera_tCandidate cand{type, 500, entry, direct};
    return Camera_KeepCurrent(c, &cand);
  };
  EXPECT_TRUE(keep(kCamRail, -1, 0)) << "rail stays";
  EXPECT_TRUE(keep(kCamFar, -1, 0)) << "other type before hold-until";
  EXPECT_FALSE(keep(kCamTrackTurning, 0, 0)) << "a track camera is always taken";
  EXPECT_FALSE(keep(kCamSideAheadLeft, 3, 1)) << "a direct candidate of another type";
  c->holdUntilTick = gSimTicksDone;
  EXPECT_FALSE(keep(kCamFar, -1, 0)) << "hold-until reached";
  c->type = kCamRival;
  EXPECT_TRUE(keep(kCamRival, -1, 0));
  c->type = kCamFar;
  EXPECT_FALSE(keep(kCamFar, -1, 0)) << "re-entered at a new place";
  EXPECT_TRUE(keep(kCamFar, 3, 1)) << "direct, same type";
  c->type = kCamTrackTurning;
  EXPECT_TRUE(keep(kCamTrackTurning, 2, 0)) << "the same entry";
  EXPECT_FALSE(keep(kCamTrackTurning, 5, 0)) << "another entry of the kind";
}

TEST_F(Director, TheRoadAheadIsStraightBelow0_8) {
  Camera_Init();
  Camera_tCamera* c = Camera_GetCurrent();
  // One slice of the ring turns 1/128 of a circle: 13 slices ahead the dot is 0.8034, 14 give 0.7730.
  const struct {
    float speed, forward;
    int straight;
  } cases[] = {{2.2f, 1.0f, 1}, {19.5f, 1.0f, 1}, {21.0f, 1.0f, 0}, {21.0f, -1.0f, 0}, {30.0f, 0.0f, 0}, {5.0f, 1.0f, 1}};
  for (const auto& k : cases) {
    car_->directorSpeed = k.speed;
    car_->forwardSpeed = k.forward;
    EXPECT_EQ(Camera_IsRoadAheadStraight(c), k.straight) << k.speed;
  }
  car_->body.active = 0;
  EXPECT_EQ(Camera_IsRoadAheadStraight(c), 1);
}

TEST_F(Director, RoadsideCamerasStandAheadBesideTheRoad) {
  Camera_Init();
  gFixedRandom = 7;  // height (7 mod 10 + 1) x 0.5; zoom 5 + (7 mod 20) x 0.2
  Place(10, 0.0f);
  Camera_Switch(kCamRoadsideTele, Camera_RoadsideHandler, 0, 0);
  Camera_tCamera* c = Camera_GetCurrent();
  EXPECT_EQ(c->flags, 0x41u);
  EXPECT_EQ(c->holdUntilTick, gSimTicksDone + 320);
  EXPECT_FLOAT_EQ(c->zoom, 6.4f);
  EXPECT_EQ(c->direction, 1);
  // The first place tried sees the car: the chord to it stays over the ring's road.
  const int ahead = AiSlice_Difference(c->roadPos.slice, 10);
  EXPECT_EQ(ahead, 15);
  EXPECT_EQ(Camera_IsSightBlocked(c, &car_->body.position), 0);
  const tTrackSlice* s = Track_GetSlice(10 + ahead);
  EXPECT_NEAR(c->position.y - s->position.y, 4.0f, 1e-3f);
  const float across = (c->position.x - s->position.x) * s->right.x + (c->position.z - s->position.z) * s->right.z;
  EXPECT_NEAR(std::fabs(across), s->rightLanes * s->rightLaneWidth * 0.9f, 1e-2f);
  // Type 12 zooms with distance as it watches the car.
  Camera_Switch(kCamRoadside, Camera_RoadsideHandler, 0, 0);
  c = Camera_GetCurrent();
  Camera_Tick();
  const float d = VEC3_distance(&car_->body.position, &c->position);
  EXPECT_FLOAT_EQ(c->zoom, d > 6.0f ? d / 6.0f : 1.0f);
  // A car nowhere near the road is seen from no place: the nearest one (n = 0) is taken.
  car_->body.position.x += 500.0f;
  Camera_Switch(kCamRoadside, Camera_RoadsideHandler, 0, 0);
  c = Camera_GetCurrent();
  car_->body.position.x -= 500.0f;
  EXPECT_EQ(c->roadPos.slice, 10);
}

TEST_F(Director, RoadsideCamerasGiveUpOnceThePassedCarIsFar) {
  Camera_Init();
  Place(10, 0.0f);
  Camera_Switch(kCamRoadside, Camera_RoadsideHandler, 0, 0);
  Camera_tCamera* c = Camera_GetCurrent();
  const tVector3 first = c->position;
  // Checked on ticks that are multiples of 64; with the director off the camera places itself anew.
  gSimTicksDone = 1023;
  Place(60, 0.0f);
  Camera_Tick();
  EXPECT_EQ(c->flags & kCamExpired, 0u);
  gSimTicksDone = 1024;
  Camera_Tick();
  EXPECT_GT(VEC3_distance(&first, &c->position), 50.0f) << "entered again, ahead of the car";
  // With the director on, the camera is left expired for the director to replace.
  gCameraDirectorMode = kDirectorReplay;
  Place(100, 0.0f);
  gSimTicksDone = 1088;
  Camera_RoadsideHandler(c, kCameraTick);
  EXPECT_NE(c->flags & kCamExpired, 0u);
}

TEST_F(Director, TheRailCameraRunsBehindTheCarAlongTheRoad) {
  Camera_Init();
  Place(20, 0.0f);
  car_->speed = 10.0f;
  Camera_Switch(kCamRail, Camera_RailHandler, 0, 0);
  Camera_tCamera* c = Camera_GetCurrent();
  EXPECT_EQ(c->stepsPerSlice, 31) << "384 / 12.5 = 30.72";
  EXPECT_EQ(c->counter, 30) << "the first step is taken at once";
  EXPECT_EQ(c->holdUntilTick, gSimTicksDone + 256);
  EXPECT_EQ(c->flags, 0x01u);
  EXPECT_EQ(c->railSide, 0);
  const tTrackSlice* s = Track_GetSlice(17);
  EXPECT_LT(VEC3_distance(&c->position, &s->position), 4.5f);
  EXPECT_GT(c->position.y, s->position.y + 3.0f);
  // At a standstill the steps are bounded by those of 0.5 m/s.
  car_->speed = 0.0f;
  Camera_Switch(kCamRail, Camera_RailHandler, 0, 0);
  EXPECT_EQ(Camera_GetCurrent()->stepsPerSlice, 614);
  car_->speed = -3.0f;
  Camera_Switch(kCamRail, Camera_RailHandler, 0, 0);
  EXPECT_EQ(Camera_GetCurrent()->stepsPerSlice, 614);
  // Ten slices behind it gives up.
  gCameraDirectorMode = kDirectorReplay;
  gCameraTop = 0;
  Place(40, 0.0f);
  Camera_RailHandler(Camera_GetCurrent(), kCameraTick);
  EXPECT_NE(Camera_GetCurrent()->flags & kCamExpired, 0u);
}

TEST_F(Director, ADirectChaseEntryIsTakenAndKept) {
  LoadCameras("[counts]\nnumSinglePointCams=1\n" + Cam(0, 6, 0, 60));  // kind 6: type 18
  Camera_Init();
  gReplayRace = 1;
  Camera_SelectReplayCamera(0);
  Camera_GetCurrent()->flags |= kCamExpired;
  ++gSimTicksDone;
  Camera_Tick();
  EXPECT_EQ(Camera_GetType(), kCamSideAheadLeft);
  const int32_t recheck = Camera_GetCurrent()->recheckTick;
  gSimTicksDone = recheck + 1;
  Camera_Tick();
  EXPECT_EQ(Camera_GetType(), kCamSideAheadLeft);
  EXPECT_EQ(Camera_GetCurrent()->recheckTick, gSimTicksDone + 90) << "kept: checked again later";
  gReplayRace = 0;
}

// Two cars round the ring, the director choosing with the platform's random numbers.
std::map<int32_t, int> RunReplay(Director* t, Cars_tCar* car, Cars_tCar* rival, int ticks) {
  std::map<int32_t, int> cuts;
  int32_t last = -1;
  for (int i = 0; i < ticks; ++i) {
    const int s = i / 3;  // a slice every three ticks, the rival eight slices ahead
    Director::PlaceCar(car, s);
    Director::PlaceCar(rival, s + 8);
    // Ten seconds at a speed whose road ahead bends (the rail camera's), ten whose road is straight.
    car->speed = car->directorSpeed = car->forwardSpeed = (i / 640) % 2 ? 10.0f : 25.0f;
    ++gSimTicksDone;
    Camera_Tick();
    if (Camera_GetType() != last) ++cuts[last = Camera_GetType()];
  }
  return cuts;
}

TEST_F(Director, AReplayCutsAmongTheCamerasByScore) {
  LoadCameras("[counts]\nnumSinglePointCams=2\n" + Cam(0, 1, 40, 70) + Cam(1, 13, 90, 110));
  Camera_SetRandomSource(nullptr);
  MATH_srand(12345);
  AddRival(8);
  Camera_Init();
  gReplayRace = 1;
  Camera_SelectReplayCamera(0);
  const std::map<int32_t, int> cuts = RunReplay(this, car_.get(), rival_.get(), 64 * 60);
  std::set<int32_t> types;
  for (const auto& [type, count] : cuts) types.insert(type);
  EXPECT_TRUE(types.count(kCamRoadside) || types.count(kCamRoadsideTele));
  EXPECT_TRUE(types.count(kCamRail));
  EXPECT_TRUE(types.count(kCamTrackTurning)) << "the track's own camera over its stretch";
  int chase = 0;
  for (int32_t type : {6, 7, 8, 9, 17, 18, 19, 20, 21, 22}) chase += types.count(type);
  EXPECT_GT(chase, 0);
  EXPECT_GT(gCameraSwitchCounters[0], 10);
  EXPECT_GT(gCameraSwitchCounters[1], 10);
  gReplayRace = 0;
}

TEST_F(Director, SpectatingNeverCutsToRoadside) {
  Camera_SetRandomSource(nullptr);
  MATH_srand(777);
  AddRival(8);
  Camera_Init();
  Camera_SetViewCars(0, car_.get(), rival_.get());
  Camera_SelectReplayCamera(0);
  ASSERT_EQ(gCameraDirectorMode, kDirectorSpectate);
  const std::map<int32_t, int> cuts = RunReplay(this, car_.get(), rival_.get(), 64 * 60);
  EXPECT_EQ(cuts.count(kCamRoadside) + cuts.count(kCamRoadsideTele), 0u);
  EXPECT_GT(cuts.size(), 2u);
}

}  // namespace
