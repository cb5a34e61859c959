/*
 * Turns the sections of a track's camera file into gCameraTable, then answers lookups from that
 * table and plays its cameras. Camera_LoadTrackCameraFile empties the table, appends the records
 * that pass the checks and finally draws the loading camera. The searches compare the followed
 * car's slice with the stretches in table order, so file order decides between overlapping ones.
 * The two handlers find their entry again on enter and tick through the index in the camera's
 * track-camera word. Loading must therefore come before searches and handlers, and an index kept
 * across a reload may name another entry.
 */
#include "render/trackcam.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cars/cars.h"
#include "cars/aislice.h"
#include "cars/interim.h"
#include "host/profile.h"
#include "shell/sim.h"
#include "render/camera.h"
#include "render/camvec.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/textsys.h"
#include "track/bworld.h"
#include "track/frd.h"

Camera_tTrackCam gCameraTable[kTrackCamMax];
int32_t gCameraTableCount = 0;
int32_t gCameraLoadingChoice = -1;

using camvec::Add;
using camvec::Scale;
using camvec::Sub;

namespace {

// Not null unless MATH_rand is: Camera_SetRandomSource swaps a null source for it, so
// Camera_Random16 calls through without a test.
uint32_t (*gRandom)() = MATH_rand;

constexpr int kKeySize = 255;  // the reader's buffer: up to 254 characters of a value
constexpr float kReach = 10000.0f, kHeight = 1000.0f;
constexpr float kTravelArrive = 5.0f;

// The camera type of each kind; -1 where a kind places no camera.
constexpr int32_t kKindType[kTrackCamKinds] = {0, 1, 2, 3, 14, 5, 18, 19, 21, 20, -1, 15, 16, -1, -1, -1};

// A key counts only when the reader returns a non-empty value.
bool ReadKey(const std::string& path, const char* section, const char* key, char (&value)[kKeySize]) {
  return profile::GetString(path, section, key, "", value, sizeof value) > 0;
}

// A missing or unreadable key leaves *out alone, so what the caller put there is the default. Text
// after the digits is ignored: "12abc" reads as 12.
void ReadInt(const std::string& path, const char* section, const char* key, int32_t* out) {
  char value[kKeySize];
  int v = 0;
  if (ReadKey(path, section, key, value) && std::sscanf(value, "%d", &v) == 1) *out = v;
}

// Values that are not finite are taken as unreadable: they would pass the bounds checks.
void ReadFloat(const std::string& path, const char* section, const char* key, float* out) {
  char value[kKeySize];
  float v = 0.0f;
  if (ReadKey(path, section, key, value) && std::sscanf(value, "%f", &v) == 1 && std::isfinite(v)) *out = v;
}

// All three numbers or nothing: they are parsed into a local array and copied only when complete,
// so a broken triple can't leave a half-written vector. The opening bracket must be there. `out`
// must point at three consecutive floats, either a matrix row or the x of a vector.
void ReadVector(const std::string& path, const char* section, const char* key, float* out) {
  char value[kKeySize];
  float v[3];
  if (!ReadKey(path, section, key, value) || std::sscanf(value, "(%f,%f,%f)", &v[0], &v[1], &v[2]) != 3) return;
  if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) std::memcpy(out, v, sizeof v);
}

// A pose of the file: "<prefix>pos", "<prefix>zoom", "<prefix>rot0", "rot3" and "rot6".
void ReadPose(const std::string& path, const char* section, const std::string& prefix, const char* posKey,
              tVector3* position, tMatrix3* orientation, float* zoom) {
  // The digit in a rot key is the flat index of the row's first element in a 3x3 matrix: row 1
  // starts at 3, row 2 at 6. The keys are read independently, so one that is missing keeps the
  // caller's value while the others are still taken.
  ReadVector(path, section, (prefix + posKey).c_str(), &position->x);
  ReadFloat(path, section, (prefix + "zoom").c_str(), zoom);
  ReadVector(path, section, (prefix + "rot0").c_str(), orientation->m[0]);
  ReadVector(path, section, (prefix + "rot3").c_str(), orientation->m[1]);
  ReadVector(path, section, (prefix + "rot6").c_str(), orientation->m[2]);
}

// The limits are inclusive, and the height y has a tighter one than the ground axes x and z.
bool InBounds(const tVector3& p) {
  return std::fabs(p.x) <= kReach && std::fabs(p.z) <= kReach && std::fabs(p.y) <= kHeight;
}

// A missing count reads as 0, and since section numbers must lie below it, no section is then
// taken.
int32_t ReadCount(const std::string& path, const char* key) {
  int32_t n = 0;
  ReadInt(path, "counts", key, &n);
  return n;
}

// The numbers below `count` of the sections "<prefix><n>" the file holds, in order. The loops walk
// these rather than every number up to the count: a count of two thousand million would otherwise
// take hours of lookups of missing sections, which are rejected anyway.
std::vector<int32_t> NumberedSections(const std::vector<std::string>& names, const char* prefix, int32_t count) {
  std::vector<int32_t> numbers;
  const size_t length = std::strlen(prefix);
  for (const std::string& name : names) {
    // At least one and at most ten digits may follow the prefix, which keeps n far inside 64 bits.
    if (name.size() <= length || name.size() > length + 10) continue;
    bool match = true;
    for (size_t i = 0; i < length && match; ++i)
      match = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(prefix[i]));
    // Only the spelling "%d" writes: digits without a sign or a leading zero.
    if (!match || (name[length] == '0' && name.size() > length + 1)) continue;
    int64_t n = 0;
    for (size_t i = length; i < name.size() && match; ++i) {
      match = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
      n = n * 10 + (name[i] - '0');
    }
    // Being below a 32-bit count also makes the narrowing cast exact. A count of 3 admits 0, 1 and
    // 2.
    if (match && n < count) numbers.push_back(static_cast<int32_t>(n));
  }
  std::sort(numbers.begin(), numbers.end());
  // The prefix is matched without regard to case, so "Loading1" and "loading1" both give 1;
  // without this step that camera would be appended twice.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// A count's sections, with a line in the client log when the count is more than the file's sections.
std::vector<int32_t> CountedSections(const std::string& path, const std::vector<std::string>& names,
                                     const char* countKey, const char* prefix) {
  const int32_t count = ReadCount(path, countKey);
  std::vector<int32_t> numbers = NumberedSections(names, prefix, count);
  // The comparison is with all sections of the file, not just those with this prefix: a count of 5
  // goes unlogged in a file of 12 sections even if only 3 match. Testing count > 0 first keeps a
  // negative count from becoming a huge unsigned number.
  if (count > 0 && static_cast<size_t>(count) > names.size()) {
    const std::string line = path + ": " + countKey + "=" + std::to_string(count) + " but the file holds " +
                             std::to_string(numbers.size()) + " such sections; only those are read.";
    KrvPc_LogLine(line.c_str());
  }
  return numbers;
}

// Stores a copy, so the loader can go on using its one scratch record.
bool Append(const Camera_tTrackCam& entry) {
  if (gCameraTableCount >= kTrackCamMax) return false;
  gCameraTable[gCameraTableCount++] = entry;
  return true;
}

Cars_tCar* FollowedCar() { return Camera_GetCurrent()->targetCar; }

// Both ends belong to the stretch, so an entry with equal start and end still covers one slice.
bool Covers(const Camera_tTrackCam& e, int32_t slice) { return slice >= e.startSlice && slice <= e.endSlice; }

// Draws one of `count` by the low 16 bits of a random number.
int32_t Draw(int32_t count) { return static_cast<int32_t>(Camera_Random16() % static_cast<uint32_t>(count)); }

// Collects the loading entries twice over, all of them and those near the race's route, and draws
// from the near ones when there are any. Where start and finish are the same slice, or in a drag
// race, nearness is not judged and all are candidates.
void ChooseLoadingCamera() {
  gCameraLoadingChoice = -1;
  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const bool judgeNear = start != finish && !GmeSetup_IsDragRace();
  const int32_t span = std::abs(AiSlice_Difference(finish, start));
  int32_t all[kTrackCamMax], near[kTrackCamMax];
  int32_t allCount = 0, nearCount = 0;
  for (int32_t i = 0; i < gCameraTableCount; ++i) {
    const Camera_tTrackCam& e = gCameraTable[i];
    if (e.kind != kTrackCamLoading) continue;
    all[allCount++] = i;
    // Near means fewer than ten slices from the start or the finish (9 counts, 10 does not), or
    // accepted by the range test from the start over the route's span.
    if (judgeNear && (std::abs(AiSlice_Difference(e.slice, start)) < 10 ||
                      std::abs(AiSlice_Difference(e.slice, finish)) < 10 || AiSlice_InRange(e.slice, start, span)))
      near[nearCount++] = i;
  }
  // Draw divides by the count, so it may only be called with one above 0. With three near cameras,
  // a random 7 gives 7 % 3 = 1, the second of them.
  if (nearCount > 0) gCameraLoadingChoice = near[Draw(nearCount)];
  else if (allCount > 0) gCameraLoadingChoice = all[Draw(allCount)];
  if (gCameraLoadingChoice < 0) return;
  auto& loading = gCameraTable[gCameraLoadingChoice].loading;
  // Only the chosen entry's title is looked up; Camera_SetLoadingView relies on the id stored
  // here.
  TextSys_FindText(loading.title, &loading.titleTextId);
}

// The loading-view flag set and the current camera on `slice`.
Camera_tCamera* StandOnSlice(int32_t slice) {
  gCameraLoadingView = 1;
  Camera_tCamera* c = Camera_GetCurrent();
  c->roadPos.slice = slice;
  // The section is derived from the slice and must change with it: slice 50 lies in section 6.
  c->roadPos.section = slice / 8;
  return c;
}

// The entry the record's track-camera word names, or null.
const Camera_tTrackCam* EntryOf(const Camera_tCamera* c) {
  // Checked against the current count rather than the table size, so an index past the last loaded
  // entry gives null instead of leftover data.
  return c->trackCamera >= 0 && c->trackCamera < gCameraTableCount ? &gCameraTable[c->trackCamera] : nullptr;
}

// A tick's entry and car; false when either is missing.
bool TickEntry(Camera_tCamera* c, const Camera_tTrackCam** entry, const Cars_tCar** car) {
  *entry = EntryOf(c);
  *car = c->targetCar;
  return *entry && *car;
}

// Enter without a usable entry: the camera stands at the car and asks to be replaced.
bool EnterEntry(Camera_tCamera* c, const Camera_tTrackCam** entry) {
  if (!Camera_EnterCommon(c)) return false;
  *entry = EntryOf(c);
  if (*entry) return true;
  // Assigned, not or-ed, so flags from the camera's previous use are dropped. The handler returns
  // without placing anything after this.
  c->flags = kCamExpired;
  Camera_UpdateRoadPos(c);
  return false;
}

float Distance(const tVector3& a, const tVector3& b) { return VEC3_distance(&a, &b); }

tVector3 Unit(const tVector3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector stays zero instead of dividing by zero; a camera given it as direction simply
  // does not move.
  return length > 0.0f ? Scale(v, 1.0f / length) : tVector3{0.0f, 0.0f, 0.0f};
}

}  // namespace

void Camera_SetRandomSource(uint32_t (*source)()) { gRandom = source ? source : MATH_rand; }
uint32_t Camera_Random16() { return gRandom() & 0xFFFFu; }

int32_t Camera_TypeOfKind(int32_t kind) { return kind >= 0 && kind < kTrackCamKinds ? kKindType[kind] : -1; }

// Fills the record first and judges it afterwards, so a record answered with 0 has already been
// changed and must be thrown away.
int Camera_ReadTrackCamera(const std::string& path, const char* section, int32_t sliceCount, Camera_tTrackCam* e) {
  ReadInt(path, section, "type", &e->kind);
  ReadInt(path, section, "startSlice", &e->startSlice);
  ReadInt(path, section, "slice", &e->slice);
  ReadInt(path, section, "endSlice", &e->endSlice);
  ReadPose(path, section, "", "position", &e->position, &e->orientation, &e->zoom);
  // Kinds -15..-1 would pass the range test, but the kind tables are indexed by kind.
  if (std::abs(e->kind) >= kTrackCamKinds || e->kind < 0) return 0;
  // Slices count from 1 here, up to and including sliceCount. In a zeroed record a missing "slice"
  // key stays 0 and is rejected by this test.
  if (e->slice <= 0 || e->slice > sliceCount) return 0;
  // A stretch starting beyond the track is rejected, while one that merely runs over is trimmed.
  // On 500 slices, -3 to 620 becomes 0 to 500, but a start of 501 fails.
  if (e->startSlice > sliceCount) return 0;
  if (!InBounds(e->position)) return 0;
  if (e->endSlice > sliceCount) e->endSlice = sliceCount;
  if (e->startSlice < 0) e->startSlice = 0;
  if (e->endSlice < 0) e->endSlice = 0;
  return 1;
}

void Camera_LoadTrackCameras() { Camera_LoadTrackCameraFile(BWorld_TrackPrefixedPath("Cam.ini")); }

void Camera_LoadTrackCameraFile(const std::string& path) {
  gCameraTableCount = 0;
  gCameraLoadingChoice = -1;
  // The document supplies only the section names; the values are read through the path.
  const std::shared_ptr<const profile::Document> doc = profile::Load(path);
  if (doc) {
    const std::vector<std::string> names = doc->SectionNames();
    const int32_t slices = Track_SliceCount();
    char section[32];
    Camera_tTrackCam e;
    for (const int32_t n : CountedSections(path, names, "numSinglePointCams", "single point")) {
      // The groups share one table, so earlier ones have priority: 64 accepted single-point
      // cameras leave no room for three-point or loading ones.
      if (gCameraTableCount >= kTrackCamMax) break;
      // Cleared for each section, union included, so that a missing key reads as zero and not as
      // the previous camera's value.
      std::memset(&e, 0, sizeof e);
      std::snprintf(section, sizeof section, "single point%d", n);
      if (Camera_ReadTrackCamera(path, section, slices, &e)) Append(e);
    }
    for (const int32_t n : CountedSections(path, names, "numThreePointCams", "three point")) {
      if (gCameraTableCount >= kTrackCamMax) break;
      std::memset(&e, 0, sizeof e);
      std::snprintf(section, sizeof section, "three point%d", n);
      if (!Camera_ReadTrackCamera(path, section, slices, &e)) continue;
      auto& t = e.threePoint;
      ReadPose(path, section, "A", "pos", &t.positionA, &t.orientationA, &t.zoomA);
      if (!InBounds(t.positionA)) continue;  // B is not read
      ReadPose(path, section, "B", "pos", &t.positionB, &t.orientationB, &t.zoomB);
      if (InBounds(t.positionB)) Append(e);
    }
    for (const int32_t n : CountedSections(path, names, "numLoadingCams", "loading")) {
      if (gCameraTableCount >= kTrackCamMax) break;
      std::memset(&e, 0, sizeof e);
      std::snprintf(section, sizeof section, "loading%d", n);
      if (!Camera_ReadTrackCamera(path, section, slices, &e)) continue;
      char title[kKeySize];
      // The entry keeps the first 99 characters of a longer title.
      if (ReadKey(path, section, "title", title)) {
        std::strncpy(e.loading.title, title, sizeof e.loading.title - 1);
        e.loading.title[sizeof e.loading.title - 1] = '\0';
      }
      Append(e);
    }
  }
  // Runs even when the file is missing. The choice then stays -1 and Camera_SetLoadingView falls
  // back to a fixed slice.
  ChooseLoadingCamera();
}

// Returns an index into gCameraTable, unlike Camera_FindZoneKind, which returns the kind itself.
int32_t Camera_FindTrackCamera(int, int32_t kind) {
  const Cars_tCar* car = FollowedCar();
  if (!car) return -1;
  const int32_t slice = car->body.roadPos.slice;
  for (int32_t i = 0; i < gCameraTableCount; ++i) {
    const Camera_tTrackCam& e = gCameraTable[i];
    if (e.kind < 0 || e.kind >= kTrackCamZoneNoRoadside || e.kind == kTrackCamLoading) continue;
    if (Covers(e, slice) && (kind == -1 || e.kind == kind)) return i;
  }
  return -1;
}

int32_t Camera_FindZoneKind() {
  const Cars_tCar* car = FollowedCar();
  if (!car) return -1;
  const int32_t slice = car->body.roadPos.slice;
  for (int32_t i = 0; i < gCameraTableCount; ++i) {
    const Camera_tTrackCam& e = gCameraTable[i];
    // Of the kinds above 12 this leaves 13 and 14, the zones.
    if (e.kind > 12 && e.kind != kTrackCamCovered && Covers(e, slice)) return e.kind;
  }
  return -1;
}

const char* Camera_SetLoadingView() {
  if (gCameraLoadingChoice < 0 || gCameraLoadingChoice >= gCameraTableCount) {
    // Side 2 matches neither edge branch, which leaves the camera over the slice's own position.
    Camera_PlaceAtSlice(50, 0, 2, 1.5f);
    return nullptr;
  }
  const Camera_tTrackCam& e = gCameraTable[gCameraLoadingChoice];
  Camera_tCamera* c = StandOnSlice(e.slice);
  c->position = e.position;
  c->orientation = e.orientation;
  c->zoom = e.zoom;
  if (e.loading.titleTextId >= 0) return TextSys_GetText(e.loading.titleTextId);
  // This points into the table, so the returned title lasts only until the next load. Titles
  // beginning like a text key whose lookup gave no id are held back, so the raw key never appears
  // on screen.
  const char* title = e.loading.title;
  if (*title && std::strncmp(title, "kText", 5) != 0 && std::strncmp(title, "kTxt", 4) != 0) return title;
  return nullptr;
}

void Camera_PlaceAtSlice(int32_t slice, int reverse, int side, float height) {
  Camera_tCamera* c = StandOnSlice(slice);
  const tTrackSlice* s = Track_GetSlice(slice);
  if (!s) return;  // a track shorter than the slice: the camera stays where it is
  tVector3 p = s->position;
  p.y += height;
  // Half a unit inside the edge: with an edge distance of 6 the camera moves 5.5 along the slice's
  // right vector, or 5.5 against it on the left.
  if (side == 1) p = Add(p, Scale(s->right, s->rightEdge - 0.5f));
  else if (side == 0) p = Sub(p, Scale(s->right, s->leftEdge - 0.5f));
  c->position = p;
  // Reversing negates right and forward together, which is a half turn about the up axis. Negating
  // forward alone would mirror the picture.
  const float turn = reverse ? -1.0f : 1.0f;
  const tVector3 rows[3] = {Scale(s->right, turn), s->up, Scale(s->forward, turn)};
  for (int r = 0; r < 3; ++r) {
    c->orientation.m[r][0] = rows[r].x;
    c->orientation.m[r][1] = rows[r].y;
    c->orientation.m[r][2] = rows[r].z;
  }
  c->zoom = 1.0f;
}

// Enter copies the entry's pose; a tick adjusts zoom and aim as the type asks and marks the camera
// expired once the car has left the stretch.
void Camera_TrackFixedHandler(Camera_tCamera* c, int32_t message) {
  if (message == kCameraEnter) {
    const Camera_tTrackCam* e = nullptr;
    if (!EnterEntry(c, &e)) return;
    c->position = e->position;
    c->zoom = e->zoom;
    c->flags = kCamBodyDrawn | kCamFixed;
    c->orientation = e->orientation;
    Camera_UpdateRoadPos(c);
    return;
  }
  const Camera_tTrackCam* e = nullptr;
  const Cars_tCar* car = nullptr;
  if (message != kCameraTick || !TickEntry(c, &e, &car)) return;
  const tVector3& target = car->body.position;
  if (c->type == kCamTrackZooming || c->type == kCamTrackTurnZoom) {
    const float d = Distance(target, c->position);
    // Zoom grows in step with distance, so the car keeps about the same size on screen: 18 units
    // away gives 3, and 6 or less gives 1.
    c->zoom = d > 6.0f ? d / 6.0f : 1.0f;
  }
  if (c->type == kCamTrackTurning || c->type == kCamTrackTurnZoom) Camera_LookAt(c, &target);
  if (!Covers(*e, car->body.roadPos.slice)) c->flags |= kCamExpired;
}

// Moves the camera by a fixed velocity on each tick. A dolly keeps travelState 0. A fly-through
// starts at A (3) or B (4), heads for the entry's own position, then goes on to B (5) or A (6),
// and ends in 7.
void Camera_TrackMovingHandler(Camera_tCamera* c, int32_t message) {
  if (message == kCameraEnter) {
    const Camera_tTrackCam* e = nullptr;
    if (!EnterEntry(c, &e)) return;
    const Cars_tCar* car = c->targetCar;
    tVector3 direction;
    if (c->type == kCamTrackDolly) {
      c->position = e->position;
      c->orientation = e->orientation;
      c->travelState = 0;
      direction = {e->orientation.m[2][0], e->orientation.m[2][1], e->orientation.m[2][2]};
    } else {
      const auto& t = e->threePoint;
      // The flight begins at whichever end is closer to the car; equal distances choose B.
      const bool fromB = Distance(car->body.position, t.positionB) <= Distance(car->body.position, t.positionA);
      c->position = fromB ? t.positionB : t.positionA;
      c->orientation = fromB ? t.orientationB : t.orientationA;
      c->travelState = fromB ? 4 : 3;
      direction = Unit(Sub(e->position, c->position));
    }
    c->zoom = e->zoom;
    // Velocity is distance per tick, fixed by the car's speed on entry: a speed of 128 moves the
    // camera 2 units a tick, whatever the car does later.
    c->velocity = Scale(direction, car->speed / 64.0f);
    c->flags = kCamBodyDrawn;
    Camera_UpdateRoadPos(c);
    return;
  }
  const Camera_tTrackCam* e = nullptr;
  const Cars_tCar* car = nullptr;
  if (message != kCameraTick || !TickEntry(c, &e, &car)) return;
  const auto& t = e->threePoint;
  // A halted replay freezes the travel and the aim, but the expiry tests below still run.
  if (!Sim_IsReplayHalted()) {
    if (c->type == kCamTrackFly && (c->travelState == 3 || c->travelState == 4) &&
        Distance(c->position, e->position) < kTravelArrive) {
      c->travelState = c->travelState == 3 ? 5 : 6;
      const tVector3& end = c->travelState == 5 ? t.positionB : t.positionA;
      const float speed = std::sqrt(c->velocity.x * c->velocity.x + c->velocity.y * c->velocity.y +
                                    c->velocity.z * c->velocity.z);
      // Only the direction changes at the middle point. The old speed is carried over, and the new
      // heading is taken from where the camera really is, up to 5 units off the point.
      c->velocity = Scale(Unit(Sub(end, c->position)), speed);
    }
    c->position = Add(c->position, c->velocity);
    if (c->type == kCamTrackDolly) Camera_ApplyConstraints(c);
    // Aimed after the move, so that the view is directed from this tick's position.
    Camera_LookAt(c, &car->body.position);
    // A travelling camera's slice moves with it (the frame renderer draws around it).
    Camera_UpdateRoadPos(c);
  }
  if (!Covers(*e, car->body.roadPos.slice)) c->flags |= kCamExpired;
  if (c->type == kCamTrackFly && ((c->travelState == 6 && Distance(c->position, t.positionA) < kTravelArrive) ||
                                  (c->travelState == 5 && Distance(c->position, t.positionB) < kTravelArrive))) {
    // State 7 matches none of the arrival tests, so the end is handled once. The velocity stays,
    // and the camera drifts on for as long as it still gets ticks.
    c->travelState = 7;
    c->flags |= kCamExpired;
  }
}
