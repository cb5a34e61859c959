/*
 * Keeps one record of driving data for each slice of the loaded track and answers the drivers'
 * questions about speed, lane, surface and distance along the road. AiSlice_Load or
 * AiSlice_SetTable fills the shared table and then derives extra flags from it; queries read it
 * through RecordOf, and the editing calls change it in place. The same table can be written as a
 * binary block or as INI text. Slice arithmetic wraps on a ring and clamps point to point, using
 * the race set-up's current values. A separate travel map notes which stretches were covered on
 * which lap.
 */
#include "cars/aislice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cars/cars.h"
#include "commlib/crc.h"
#include "host/profile.h"
#include "platform/hlsfile.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/replay.h"
#include "track/frd.h"
#include "track/track.h"

namespace {

// The table and what goes with it. The records are decoded from the file rather than laid over
// its bytes, so their layout in memory does not have to be the file's.
struct State {
  // The table length is meant to equal Track_SliceCount, so that a slice number means the same
  // here and on the track.
  std::vector<AiSlice_tInfo> records;  // empty: no data
  AiSlice_tTraffic traffic{};
  // The checksum of the loaded file; 0 when nothing was loaded or the table was set from memory.
  uint32_t crc = 0;
  uint32_t clipboard[4] = {};  // one record's right and left cells
  std::vector<uint8_t> travel;  // empty until the first mark
};
State gState;

bool PointToPoint() { return GmeSetup_Get32(kRsPointToPoint) != 0; }

// Halves go to the even neighbour under the default rounding mode, so 0.5 gives 0 and 1.5 gives 2.
int32_t Nearest(float x) { return static_cast<int32_t>(std::nearbyint(x)); }

// s on the loaded track: wrapped (repeatedly) on a ring, clamped point to point; -1 without a track.
int32_t OnTrack(int32_t s, int32_t count) {
  // With 100 slices, -1 becomes 99 on a ring and 0 point to point, and 250 becomes 50 or 99. The
  // second remainder is needed because C++ gives a negative remainder for a negative number.
  if (count <= 0) return -1;
  return PointToPoint() ? std::clamp(s, 0, count - 1) : ((s % count) + count) % count;
}

const tTrackSlice* SliceOf(int32_t s) {
  const int32_t i = OnTrack(s, Track_SliceCount());
  // Callers have to test for null, which is what they get while no track is loaded.
  return i < 0 ? nullptr : Track_GetSlice(i);
}

// The record of s for the queries, placed on the table as a slice is on the track (a slice number
// from outside the table reads no memory beyond it); null without data.
AiSlice_tInfo* RecordOf(int32_t s) {
  const int32_t i = OnTrack(s, static_cast<int32_t>(gState.records.size()));
  return i < 0 ? nullptr : &gState.records[i];
}

// The record of s reduced modulo the count, for the editing operations.
AiSlice_tInfo* RecordMod(int32_t s) {
  const int32_t count = static_cast<int32_t>(gState.records.size());
  if (count == 0) return nullptr;
  // Wraps in a point-to-point race too, unlike RecordOf: editing slice -1 changes the last record.
  return &gState.records[((s % count) + count) % count];
}

// The record of s only when s names one; the cell editing leaves other numbers alone.
AiSlice_tInfo* RecordExact(int32_t s) {
  if (s < 0 || s >= static_cast<int32_t>(gState.records.size())) return nullptr;
  return &gState.records[s];
}

// The car fields the look-ahead reads.
// The look-ahead runs on the road values the drivers keep: the speed along the road and the
// driver's own reversing mark (the body's speed sign flickers around a stop).
float ForwardSpeed(const Cars_tCar* car) { return car->roadSpeedAbs; }
bool Reversing(const Cars_tCar* car) { return car->reversing != 0; }
uint32_t AiFlags(const Cars_tCar* car) { return car->aiFlags; }

// The profile index k's cell: half 0 right, 1 left, and its number in the half.
void ProfileCell(int32_t k, int32_t* half, int32_t* cell) {
  // Profile indices run from the far left to the far right, while cells count outwards from the
  // centre. Index 0 is left cell 31, 31 is left cell 0, 32 is right cell 0 and 63 is right cell
  // 31.
  if (k >= 32) {
    *half = 0;
    *cell = k - 32;
  } else {
    *half = 1;
    *cell = 31 - k;
  }
}

char ProfileLetter(const AiSlice_tInfo* r, int32_t k) {
  // Without a record the whole width reads as 'U', so callers need no separate test for missing
  // data.
  if (!r) return 'U';
  int32_t half, cell;
  // An index off either end reads the outermost cell on that side.
  ProfileCell(std::clamp(k, 0, 63), &half, &cell);
  return kAiSliceCellLetters[AiSlice_CellCode(*r, half, cell)];
}

std::string TrackFile(const char* name) {
  const char* folder = Track_GetFolder(GmeSetup_TrackId());
  // A track without a folder gives an empty path, which the load and save functions take as
  // nothing to do.
  if (!folder) return {};
  char path[1024];
  std::snprintf(path, sizeof path, "%s%s\\%s", Paths_GetPath(2), folder, name);
  return path;
}

void PutU32(uint8_t* p, uint32_t v) {
  // Writes the lowest byte first whatever the machine's own byte order, so the files are portable.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutF32(uint8_t* p, float v) {
  uint32_t u;
  // Copies the bits unchanged; a cast would convert the value, and reading through a pointer of
  // the other type is undefined.
  std::memcpy(&u, &v, 4);
  PutU32(p, u);
}
float GetF32(const uint8_t* p) {
  const uint32_t u = GetU32(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

// Flags 0x02 and 0x04: whether the target speeds ahead (F) or behind (B) keep from falling over
// the next 16 slices.
void DeriveSpeedHolds() {
  const int32_t count = static_cast<int32_t>(gState.records.size());
  const bool p2p = PointToPoint();
  // On a ring the step wraps. Point to point it may leave the table, and the loop's range test
  // then ends the walk.
  auto step = [&](int32_t i, int32_t by) { return p2p ? i + by : ((i + by) % count + count) % count; };
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t d = 0; d < 2; ++d) {
      const int32_t by = d == 0 ? 1 : -1;
      // The end slice itself is not compared: from slice 100 forwards the walk covers 101 to 115.
      // Point to point it is pulled back to the first or last slice.
      const int32_t end = p2p ? std::clamp(i + 16 * by, 0, count - 1) : step(i, 16 * by);
      bool holds = true;
      uint8_t last = gState.records[i].speed[d];
      for (int32_t j = step(i, by); j != end && j >= 0 && j < count; j = step(j, by)) {
        if (j == i) break;
        // Each speed is compared with the one before it, not with the starting slice. Speeds 60,
        // 60, 70, 65 do not hold, although 65 is still above the first.
        if (gState.records[j].speed[d] < last) {
          holds = false;
          break;
        }
        last = gState.records[j].speed[d];
      }
      // This bit is set or cleared afresh, so a value that came in with the file does not survive.
      const uint16_t bit = d == 0 ? kAiSliceFHolds : kAiSliceBHolds;
      if (holds)
        gState.records[i].flags |= bit;
      else
        gState.records[i].flags &= static_cast<uint16_t>(~bit);
    }
  }
}

// Flags 0x01 and 0x08, only ever set: U within the two cells either side of the centre line, and
// the traffic ranges.
void DeriveCentreAndTraffic() {
  const int32_t count = static_cast<int32_t>(gState.records.size());
  const AiSlice_tTraffic& t = gState.traffic;
  // Both ends of a range are included. The limits on r and s keep a bad count, a negative start or
  // an end past the table from reaching outside the arrays.
  for (int32_t r = 0; r < std::clamp(t.numRanges, 0, kAiSliceMaxRanges); ++r)
    for (int32_t s = std::max(t.start[r], 0); s <= t.end[r] && s < count; ++s)
      gState.records[s].flags |= kAiSliceTraffic;
  // Indices 30 and 31 are the two innermost left cells, 32 and 33 the two innermost right ones.
  // One 'U' among the four is enough.
  for (AiSlice_tInfo& r : gState.records)
    for (int32_t k : {30, 31, 32, 33})
      if (ProfileLetter(&r, k) == 'U') r.flags |= kAiSliceUAtCentre;
}

}  // namespace

// ---- The file forms -------------------------------------------------------------------------------

uint8_t AiSlice_CellCode(const AiSlice_tInfo& record, int32_t half, int32_t cell) {
  // Sixteen two-bit cells fit a word, with the lowest bits for the cell nearest the centre. Cell
  // 18 is in word 1 at bits 4 and 5. The cell number has to be 0 to 31, as it is not checked here.
  const uint32_t* words = half == 0 ? record.right : record.left;
  return static_cast<uint8_t>((words[cell / 16] >> (2 * (cell % 16))) & 3u);
}

void AiSlice_SetCellCode(AiSlice_tInfo* record, int32_t half, int32_t cell, uint8_t code) {
  uint32_t* words = half == 0 ? record->right : record->left;
  const int shift = 2 * (cell % 16);
  // The old two bits are cleared before the new ones go in, since OR alone would mix the two
  // codes. A code above 3 loses its upper bits.
  words[cell / 16] = (words[cell / 16] & ~(3u << shift)) | (static_cast<uint32_t>(code & 3u) << shift);
}

std::vector<uint8_t> AiSlice_EncodeBinary(const AiSlice_tInfo* records, int32_t count, const AiSlice_tTraffic& traffic) {
  // A negative count is treated as none, because the cast to size_t below would turn it into a
  // huge size.
  count = std::max(count, 0);
  std::vector<uint8_t> out(static_cast<size_t>(count) * kAiSliceRecordBytes + kAiSliceTrafficBytes);
  uint8_t* p = out.data();
  for (int32_t i = 0; i < count; ++i, p += kAiSliceRecordBytes) {
    const AiSlice_tInfo& r = records[i];
    PutU32(p + 0, r.right[0]);
    PutU32(p + 4, r.right[1]);
    PutU32(p + 8, r.left[0]);
    PutU32(p + 12, r.left[1]);
    PutF32(p + 16, r.waypoint[0]);
    PutF32(p + 20, r.waypoint[1]);
    p[24] = r.speed[0];
    p[25] = r.speed[1];
    p[26] = static_cast<uint8_t>(r.flags);
    p[27] = static_cast<uint8_t>(r.flags >> 8);
  }
  // After the loop p stands just past the last record, where the traffic block begins.
  PutU32(p + 0, static_cast<uint32_t>(traffic.max));
  PutU32(p + 4, static_cast<uint32_t>(traffic.life));
  PutU32(p + 8, static_cast<uint32_t>(traffic.numRanges));
  for (int i = 0; i < kAiSliceMaxRanges; ++i) {
    // Starts begin at byte 12 and ends at byte 44, which is 12 plus eight starts of 4 bytes.
    // Unused entries are written too, so the block has a fixed size.
    PutU32(p + 12 + 4 * i, static_cast<uint32_t>(traffic.start[i]));
    PutU32(p + 44 + 4 * i, static_cast<uint32_t>(traffic.end[i]));
  }
  return out;
}

bool AiSlice_DecodeBinary(const uint8_t* bytes, size_t size, int32_t count, std::vector<AiSlice_tInfo>* records,
                          AiSlice_tTraffic* traffic) {
  if (count < 0 || !bytes) return false;
  const size_t need = static_cast<size_t>(count) * kAiSliceRecordBytes + kAiSliceTrafficBytes;
  // Tested before anything is written, so a refused block leaves the caller's records and traffic
  // untouched. Extra bytes after the traffic block are accepted.
  if (size < need) return false;
  records->assign(static_cast<size_t>(count), AiSlice_tInfo{});
  const uint8_t* p = bytes;
  for (int32_t i = 0; i < count; ++i, p += kAiSliceRecordBytes) {
    AiSlice_tInfo& r = (*records)[i];
    r.right[0] = GetU32(p + 0);
    r.right[1] = GetU32(p + 4);
    r.left[0] = GetU32(p + 8);
    r.left[1] = GetU32(p + 12);
    r.waypoint[0] = GetF32(p + 16);
    r.waypoint[1] = GetF32(p + 20);
    r.speed[0] = p[24];
    r.speed[1] = p[25];
    // The low byte comes first, matching the split in AiSlice_EncodeBinary; the two functions have
    // to change together.
    r.flags = static_cast<uint16_t>(p[26] | p[27] << 8);
  }
  traffic->max = static_cast<int32_t>(GetU32(p + 0));
  traffic->life = static_cast<int32_t>(GetU32(p + 4));
  // A larger count would send the range walks past the eight ranges the block has.
  traffic->numRanges = std::clamp(static_cast<int32_t>(GetU32(p + 8)), 0, kAiSliceMaxRanges);
  for (int i = 0; i < kAiSliceMaxRanges; ++i) {
    traffic->start[i] = static_cast<int32_t>(GetU32(p + 12 + 4 * i));
    traffic->end[i] = static_cast<int32_t>(GetU32(p + 44 + 4 * i));
  }
  return true;
}

std::string AiSlice_FormatCells(const uint32_t cells[2]) {
  // A throwaway record lets AiSlice_CellCode read the two words, whichever half they came from.
  AiSlice_tInfo r{};
  r.right[0] = cells[0];
  r.right[1] = cells[1];
  std::string out;
  for (int32_t i = 0; i < 32;) {
    // Run-length coding from the centre outwards: five 'P' cells followed by 27 'U' cells give
    // "P5.0U27.0".
    const uint8_t code = AiSlice_CellCode(r, 0, i);
    int32_t n = 1;
    while (i + n < 32 && AiSlice_CellCode(r, 0, i + n) == code) ++n;
    char run[16];
    std::snprintf(run, sizeof run, "%c%3.1f", kAiSliceCellLetters[code], static_cast<double>(n));
    out += run;
    i += n;
  }
  return out;
}

void AiSlice_ParseCells(const char* text, uint32_t cells[2]) {
  // Cells the text does not reach keep code 0.
  AiSlice_tInfo r{};
  int32_t index = 0;
  const char* p = text ? text : "";
  // Stops at the first character that is not one of the four letters, so a space or comma ends the
  // parse and what was read so far counts.
  while (*p && std::strchr("POSU", *p)) {
    const uint8_t code = static_cast<uint8_t>(std::strchr(kAiSliceCellLetters, *p) - kAiSliceCellLetters);
    ++p;
    std::string number;
    while (*p && std::strchr(".0123456789", *p)) number += *p++;
    // A run too long for the half ends there: the writes stop advancing at the outermost cell.
    const double v = std::clamp(std::strtod(number.c_str(), nullptr) + 0.4, 0.0, 64.0);
    const int32_t n = static_cast<int32_t>(std::nearbyint(v));
    for (int32_t k = 0; k < n; ++k) {
      AiSlice_SetCellCode(&r, 0, index, code);
      // Once the half is full, further cells keep overwriting cell 31: "P32.0U1.0" leaves 31 'P'
      // cells and one 'U' at the edge.
      index = std::min(index + 1, 31);
    }
  }
  cells[0] = r.right[0];
  cells[1] = r.right[1];
}

void AiSlice_FormatIni(const AiSlice_tInfo* records, int32_t count, const AiSlice_tTraffic& traffic,
                       profile::Document* doc) {
  char section[16], value[64];
  for (int32_t i = 0; i < count; ++i) {
    const AiSlice_tInfo& r = records[i];
    // Four digits with leading zeros, so slice 7 is "slice0007". AiSlice_ParseIni builds the names
    // the same way and has to match.
    std::snprintf(section, sizeof section, "slice%04d", i);
    doc->Set(section, "R", AiSlice_FormatCells(r.right));
    doc->Set(section, "L", AiSlice_FormatCells(r.left));
    // Only the two coast flags have names in the text. A record with nothing but derived flags set
    // gets the key with an empty value.
    if (r.flags) {
      std::string flags;
      if (r.flags & kAiSliceFCoast) flags += "FCOAST|";
      if (r.flags & kAiSliceBCoast) flags += "BCOAST|";
      doc->Set(section, "FLAGS", flags);
    }
    std::snprintf(value, sizeof value, "%d, %d", r.speed[0], r.speed[1]);
    doc->Set(section, "FBSPD", value);
    std::snprintf(value, sizeof value, "%6.3f, %6.3f", static_cast<double>(r.waypoint[0]),
                  static_cast<double>(r.waypoint[1]));
    doc->Set(section, "FBWP", value);
  }
  auto setInt = [&](const char* key, int32_t v) {
    // The lambda reuses the outer value buffer, so text left there by an earlier key is gone after
    // a call.
    std::snprintf(value, sizeof value, "%d", v);
    doc->Set("traffic", key, value);
  };
  setInt("max", traffic.max);
  setInt("life", traffic.life);
  // The clamped count is both stored and used, so the file never promises a range it does not
  // list.
  const int32_t ranges = std::clamp(traffic.numRanges, 0, kAiSliceMaxRanges);
  setInt("numRanges", ranges);
  char key[16];
  for (int32_t i = 0; i < ranges; ++i) {
    std::snprintf(key, sizeof key, "start%d", i);
    setInt(key, traffic.start[i]);
    std::snprintf(key, sizeof key, "end%d", i);
    setInt(key, traffic.end[i]);
  }
}

void AiSlice_ParseIni(const profile::Document& doc, int32_t count, std::vector<AiSlice_tInfo>* records,
                      AiSlice_tTraffic* traffic) {
  // Everything starts from zero, so a key missing from the text means 0 and not the table's former
  // value.
  records->assign(static_cast<size_t>(std::max(count, 0)), AiSlice_tInfo{});
  *traffic = {};
  char section[16];
  std::string value;
  for (int32_t i = 0; i < count; ++i) {
    AiSlice_tInfo& r = (*records)[i];
    std::snprintf(section, sizeof section, "slice%04d", i);
    if (doc.Get(section, "R", value)) AiSlice_ParseCells(value.c_str(), r.right);
    if (doc.Get(section, "L", value)) AiSlice_ParseCells(value.c_str(), r.left);
    if (doc.Get(section, "FLAGS", value)) {
      // A plain substring search: the order of the names, the separators and unknown names make no
      // difference.
      if (value.find("FCOAST") != std::string::npos) r.flags |= kAiSliceFCoast;
      if (value.find("BCOAST") != std::string::npos) r.flags |= kAiSliceBCoast;
    }
    // Without the key the speeds stay 0: the slice then asks the driver to stop, which a tool
    // shows at once rather than a made-up speed.
    int f = 0, b = 0;
    // Both numbers have to parse; a value with only one leaves both speeds at 0.
    if (doc.Get(section, "FBSPD", value) && std::sscanf(value.c_str(), "%d, %d", &f, &b) == 2) {
      // A speed is stored in one byte, so only the low 8 bits stay: 300 would be kept as 44.
      r.speed[0] = static_cast<uint8_t>(f);
      r.speed[1] = static_cast<uint8_t>(b);
    }
    float wf = 0.0f, wb = 0.0f;
    // As with the speeds, a half-readable pair is dropped as a whole.
    if (doc.Get(section, "FBWP", value) && std::sscanf(value.c_str(), "%f, %f", &wf, &wb) == 2) {
      r.waypoint[0] = wf;
      r.waypoint[1] = wb;
    }
  }
  auto getInt = [&](const char* key) {
    return doc.Get("traffic", key, value) ? static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)) : 0;
  };
  traffic->max = getInt("max");
  traffic->life = getInt("life");
  // The clamp has to come before the loop, which writes into arrays of kAiSliceMaxRanges entries.
  traffic->numRanges = std::clamp(getInt("numRanges"), 0, kAiSliceMaxRanges);
  char key[16];
  for (int32_t i = 0; i < traffic->numRanges; ++i) {
    std::snprintf(key, sizeof key, "start%d", i);
    traffic->start[i] = getInt(key);
    std::snprintf(key, sizeof key, "end%d", i);
    traffic->end[i] = getInt(key);
  }
}

// ---- Life cycle and files -------------------------------------------------------------------------

void AiSlice_Load() {
  // The old table goes first, so an early return below leaves no data rather than another track's
  // records. The travel map is not touched.
  gState.records.clear();
  gState.traffic = {};
  gState.crc = 0;
  std::memset(gState.clipboard, 0, sizeof gState.clipboard);
  const std::string path = TrackFile("sliceInfo.bin");
  if (path.empty()) return;
  int64_t size = 0;
  void* block = FILE_loadsizequiet(path.c_str(), &size, 0);
  if (!block) return;
  const int32_t count = Track_SliceCount();
  // A file too short for the track's slices would have the queries read past it: taken as absent.
  if (AiSlice_DecodeBinary(static_cast<const uint8_t*>(block), static_cast<size_t>(size), count, &gState.records,
                           &gState.traffic))
    gState.crc = Crc32(static_cast<int>(size), block);
  else
    gState.records.clear();
  // Reached whether decoding worked or not, so the block is released on both paths. The records
  // are copies and do not point into it.
  FILE_hookfree(block);
  if (gState.records.empty()) return;
  // Derived after loading because both steps walk the finished table; with no records there is
  // nothing to derive.
  DeriveCentreAndTraffic();
  DeriveSpeedHolds();
}

void AiSlice_SetTable(const std::vector<AiSlice_tInfo>& records, const AiSlice_tTraffic& traffic) {
  gState.records = records;
  // Fits the table to the track: surplus records are dropped and missing ones added as zeros,
  // which means speed 0.
  gState.records.resize(static_cast<size_t>(std::max(Track_SliceCount(), 0)));
  gState.traffic = traffic;
  gState.traffic.numRanges = std::clamp(traffic.numRanges, 0, kAiSliceMaxRanges);
  // The table no longer comes from a file, so it has no checksum.
  gState.crc = 0;
  std::memset(gState.clipboard, 0, sizeof gState.clipboard);
  if (gState.records.empty()) return;
  DeriveCentreAndTraffic();
  DeriveSpeedHolds();
}

void AiSlice_Free() {
  // Assigning an empty vector replaces the contents. The traffic settings, checksum and clipboard
  // keep their values.
  gState.records = {};
  gState.travel = {};
}

void AiSlice_ClearTravel() {
  // During playback the map is kept as it was. Otherwise it is zeroed in place and keeps its size.
  if (Replay_IsPlaying()) return;
  std::fill(gState.travel.begin(), gState.travel.end(), 0);
}

uint32_t AiSlice_GetCrc() { return gState.crc; }

// The pointer holds only until the table is next loaded, set, parsed or freed, since each of these
// can move or drop the storage.
const AiSlice_tInfo* AiSlice_Records() { return gState.records.empty() ? nullptr : gState.records.data(); }
int32_t AiSlice_RecordCount() { return static_cast<int32_t>(gState.records.size()); }
const AiSlice_tTraffic& AiSlice_Traffic() { return gState.traffic; }

int32_t AiSlice_ReadIni() {
  const std::string path = TrackFile("sliceInfo.ini");
  if (path.empty() || !FILE_exists(path.c_str())) return 0;
  std::string text;
  // A failed read returns before parsing, so the present table survives.
  if (!profile::ReadWholeFile(path, text)) return 0;
  profile::Document doc;
  doc.Parse(text);
  // Replaces the records and traffic only. The derived flags start out clear, as the text has no
  // names for them, and the checksum stays what it was.
  AiSlice_ParseIni(doc, Track_SliceCount(), &gState.records, &gState.traffic);
  return 1;
}

void AiSlice_WriteIni() {
  const std::string path = TrackFile("sliceInfo.ini");
  if (path.empty() || gState.records.empty()) return;
  // Starts from an empty document, so keys this program does not write are lost from an existing
  // file; AiSlice_WriteIniLanes keeps them.
  profile::Document doc;
  AiSlice_FormatIni(gState.records.data(), AiSlice_RecordCount(), gState.traffic, &doc);
  profile::WriteWholeFile(path, doc.Text());
}

void AiSlice_WriteIniLanes() {
  const std::string path = TrackFile("sliceInfo.ini");
  if (path.empty() || gState.records.empty()) return;
  // The other keys of the file stay as they are.
  profile::Document doc;
  std::string text;
  // If the file cannot be read the document stays empty, and the result then holds only the R and
  // L keys.
  if (profile::ReadWholeFile(path, text)) doc.Parse(text);
  char section[16];
  for (int32_t i = 0; i < AiSlice_RecordCount(); ++i) {
    std::snprintf(section, sizeof section, "slice%04d", i);
    doc.Set(section, "R", AiSlice_FormatCells(gState.records[i].right));
    doc.Set(section, "L", AiSlice_FormatCells(gState.records[i].left));
  }
  profile::WriteWholeFile(path, doc.Text());
}

void AiSlice_SaveBinary() {
  const std::string path = TrackFile("sliceInfo.bin");
  if (path.empty() || gState.records.empty()) return;
  // The flags go out as they stand in the table, derived ones included.
  const std::vector<uint8_t> bytes = AiSlice_EncodeBinary(gState.records.data(), AiSlice_RecordCount(), gState.traffic);
  FILE_savereport(path.c_str(), bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---- Record queries -------------------------------------------------------------------------------

float AiSlice_GetSpeed(int32_t s, int32_t d) {
  // Direction 0 reads the forward value and any other d the backward one; the other record queries
  // use the same rule.
  const AiSlice_tInfo* r = RecordOf(s);
  return r ? static_cast<float>(r->speed[d ? 1 : 0]) : 0.0f;
}

float AiSlice_GetWaypointOffset(int32_t s, int32_t d) {
  const AiSlice_tInfo* r = RecordOf(s);
  return r ? r->waypoint[d ? 1 : 0] : 0.0f;
}

bool AiSlice_IsCoast(int32_t s, int32_t d) {
  const AiSlice_tInfo* r = RecordOf(s);
  return r && (r->flags & (d ? kAiSliceBCoast : kAiSliceFCoast));
}

bool AiSlice_TrafficAllowed(int32_t s) {
  const AiSlice_tInfo* r = RecordOf(s);
  // The flag closes a slice to traffic, so the test is inverted. Without data traffic is allowed
  // everywhere.
  return !r || !(r->flags & kAiSliceTraffic);
}

bool AiSlice_IsUAtCentre(int32_t s) {
  const AiSlice_tInfo* r = RecordOf(s);
  return r && (r->flags & kAiSliceUAtCentre);
}

bool AiSlice_NearUAtCentre(int32_t s) {
  // Looks at five slices, s and two on either side. RecordOf wraps or clamps the numbers, so this
  // works at the ends of the track too.
  for (int32_t i = s - 2; i <= s + 2; ++i)
    if (AiSlice_IsUAtCentre(i)) return true;
  return false;
}

// ---- Editing ----------------------------------------------------------------------------------------

void AiSlice_SetSpeed(int32_t s, int32_t d, float value) {
  // The value goes through int32_t because converting a negative float straight to an unsigned
  // byte is undefined. The fraction is dropped and only the low 8 bits are kept. The hold flags
  // are not derived again here.
  if (AiSlice_tInfo* r = RecordMod(s)) r->speed[d ? 1 : 0] = static_cast<uint8_t>(static_cast<int32_t>(value));
}

void AiSlice_SetWaypointOffset(int32_t s, int32_t d, float value) {
  if (AiSlice_tInfo* r = RecordMod(s)) r->waypoint[d ? 1 : 0] = value;
}

void AiSlice_SetCoast(int32_t s, int32_t d, bool on) {
  AiSlice_tInfo* r = RecordMod(s);
  if (!r) return;
  const uint16_t bit = d ? kAiSliceBCoast : kAiSliceFCoast;
  r->flags = on ? static_cast<uint16_t>(r->flags | bit) : static_cast<uint16_t>(r->flags & ~bit);
}

void AiSlice_CycleCell(int32_t s, int32_t k) {
  AiSlice_tInfo* r = RecordMod(s);
  // Unlike the reading functions, this ignores an index outside 0 to 63 instead of moving it to
  // the edge, so a stray index edits nothing.
  if (!r || k < 0 || k > 63) return;
  int32_t half, cell;
  ProfileCell(k, &half, &cell);
  // The codes go round in order, and after 3 comes 0.
  AiSlice_SetCellCode(r, half, cell, static_cast<uint8_t>((AiSlice_CellCode(*r, half, cell) + 1) & 3));
}

void AiSlice_CopyCells(int32_t a, int32_t b) {
  // Gives the addresses of the four cell words in the clipboard's order, so each copy below is one
  // loop. Speeds, waypoints and flags are not copied.
  auto cells = [](AiSlice_tInfo* r) { return std::array<uint32_t*, 4>{&r->right[0], &r->right[1], &r->left[0], &r->left[1]}; };
  // A negative number stands for the clipboard: (-1, 5) pastes into slice 5, (5, -1) copies slice
  // 5, and (5, 9) copies directly and leaves the clipboard alone.
  if (a < 0 && b > 0) {
    if (AiSlice_tInfo* to = RecordExact(b))
      for (int i = 0; i < 4; ++i) *cells(to)[i] = gState.clipboard[i];
  } else if (a > 0 && b < 0) {
    if (AiSlice_tInfo* from = RecordExact(a))
      for (int i = 0; i < 4; ++i) gState.clipboard[i] = *cells(from)[i];
  } else if (a > 0 && b > 0) {
    AiSlice_tInfo* from = RecordExact(a);
    AiSlice_tInfo* to = RecordExact(b);
    // Both slices must exist, otherwise nothing is written.
    if (from && to)
      for (int i = 0; i < 4; ++i) *cells(to)[i] = *cells(from)[i];
  }
}

// ---- Cells --------------------------------------------------------------------------------------------

void AiSlice_GetProfile(int32_t s, char out[kAiSliceProfileCells]) {
  const AiSlice_tInfo* r = RecordOf(s);
  for (int32_t k = 0; k < kAiSliceProfileCells; ++k) out[k] = ProfileLetter(r, k);
}

void AiSlice_GetCellRun(int32_t s, int32_t first, int32_t n, bool reverse, char* out) {
  const AiSlice_tInfo* r = RecordOf(s);
  // Reversal changes the order of the output, not the cells chosen: first 10 with n = 3 gives
  // cells 12, 11, 10. The caller provides n bytes, and no terminating zero is added.
  for (int32_t i = 0; i < n; ++i) out[i] = ProfileLetter(r, reverse ? first + n - 1 - i : first + i);
}

int32_t AiSlice_CellUnder(int32_t s, const tVector3& point) {
  const tTrackSlice* slice = SliceOf(s);
  // Without a track the answer is the centre cell.
  if (!slice) return 32;
  // Projects the point onto the slice's right vector, giving the distance from the centre line
  // with right positive. One cell is one metre wide.
  const float x = (point.x - slice->position.x) * slice->right.x + (point.y - slice->position.y) * slice->right.y +
                  (point.z - slice->position.z) * slice->right.z;
  // Truncation toward zero: the metre either side of the centre line both fall on index 32.
  const float k = 32.0f + std::trunc(x);
  // 3.7 m to the right gives cell 35 and 3.7 m to the left gives 29. Points beyond the profile
  // count as its edge cell.
  return static_cast<int32_t>(std::clamp(k, 0.0f, 63.0f));
}

void AiSlice_FindSideCells(int32_t s, int32_t side, int32_t* outA, int32_t* outB) {
  *outA = *outB = 32;
  const AiSlice_tInfo* r = RecordOf(s);
  // The second counted cell sets both results and the fifth moves only outA further out. With
  // fewer than two counted cells both stay at 32.
  int32_t counted = 0;
  auto count = [&](int32_t k) {
    ++counted;
    if (counted == 2) *outA = *outB = k;
    if (counted == 5) *outA = k;
  };
  if (side == 0) {
    // On the right a 'P' counts only when the next cell out is 'P' too, so the last one of a run
    // is left out. With 'P' from 32 to 40, outB is 33 and outA is 36.
    for (int32_t k = 32; k <= 63; ++k)
      if (ProfileLetter(r, k) == 'P' && k < 63 && ProfileLetter(r, k + 1) == 'P') count(k);
  } else {
    // On the left every 'P' counts: with 'P' from 31 inwards of the edge down to 20, outB is 30
    // and outA is 27.
    for (int32_t k = 31; k >= 0; --k)
      if (ProfileLetter(r, k) == 'P') count(k);
  }
}

// ---- Lanes and positions -------------------------------------------------------------------------------

int32_t AiSlice_LaneFromOffset(int32_t s, float offset) {
  const tTrackSlice* slice = SliceOf(s);
  if (offset >= 0.0f) {
    const float w = slice ? slice->rightLaneWidth : 0.0f;
    // Written as a negated test so that a width that is not a number is caught as well as zero; a
    // missing slice also ends up here.
    if (!(w > 0.0f)) return 7;
    // Lane 7 is the first lane right of the centre line and lane 6 the first on the left.
    // Subtracting half a width measures from the middle of lane 7: with 4 m lanes an offset of 5
    // gives 0.75, rounded to 1, so lane 8.
    return std::clamp(7 + Nearest((offset - w / 2) / w), 0, 13);
  }
  const float w = slice ? slice->leftLaneWidth : 0.0f;
  if (!(w > 0.0f)) return 6;
  return std::clamp(6 + Nearest((offset + w / 2) / w), 0, 13);
}

float AiSlice_LaneOffset(int32_t lane, int32_t s, float margin) {
  const tTrackSlice* slice = SliceOf(s);
  if (!slice) return 0.0f;
  lane = std::clamp(lane, 0, 13);
  const float wr = slice->rightLaneWidth, wl = slice->leftLaneWidth;
  if (lane >= 7) {
    const float inner = static_cast<float>(lane - 7) * wr;
    // A lane number just past the last right lane means the road edge, brought in by the margin.
    // With two right lanes of 4 m, lane 8 gives its middle at 6 and lane 9 gives 8 - margin.
    return lane == 7 + slice->rightLanes ? inner - margin : inner + wr / 2;
  }
  // Zero or negative on this side, so the margin is added to move the edge back towards the road.
  const float inner = static_cast<float>(lane - 6) * wl;
  return lane == 6 - slice->leftLanes ? margin + inner : inner - wl / 2;
}

bool AiSlice_IsLaneMarked(int32_t s, int32_t lane) {
  const tTrackSlice* slice = SliceOf(s);
  if (!slice) return false;
  // Lanes are stored from the high bits down: lane 0 is bit 14 and lane 13 is bit 1. The clamp
  // keeps the shift within 0 to 15.
  return (slice->laneMask >> (15 - std::clamp(lane + 1, 0, 15))) & 1u;
}

tVector3* AiSlice_WaypointPos(tVector3* out, int32_t s, int32_t d) {
  const tTrackSlice* slice = SliceOf(s);
  if (!slice) {
    *out = {0.0f, 0.0f, 0.0f};
    return out;
  }
  // An offset of 0, also the answer when there are no records, gives the slice's own position on
  // the centre line.
  const float w = AiSlice_GetWaypointOffset(s, d);
  *out = {slice->position.x + slice->right.x * w, slice->position.y + slice->right.y * w,
          slice->position.z + slice->right.z * w};
  return out;
}

void AiSlice_GetDefaultStart(int32_t* outSlice, tVector3* outOffset) {
  *outSlice = 30;
  *outOffset = {80.0f, 0.0f, 0.0f};
}

// ---- Slice arithmetic ------------------------------------------------------------------------------------

int32_t AiSlice_Difference(int32_t a, int32_t b) {
  int32_t d = a - b;
  const int32_t count = Track_SliceCount();
  if (count > 0 && !PointToPoint()) {
    // On a ring of 100 slices, 2 against 98 gives -96, corrected to 4. One correction is enough as
    // long as both numbers lie on the track.
    if (d > count / 2) d -= count;
    if (d < -count / 2) d += count;
  }
  return d;
}

int32_t AiSlice_Offset(int32_t s, int32_t n) {
  const int32_t count = Track_SliceCount();
  const int32_t r = s + n;
  if (count <= 0) return r;
  if (PointToPoint()) return std::clamp(r, 0, count - 1);
  // Wraps at most once, so n has to stay within one lap; OnTrack handles any distance.
  if (n < 0 && r < 0) return r + count;
  if (n >= 0 && r >= count) return r - count;
  return r;
}

namespace {

// The shorter signed way from b to a.
int32_t Shortest(int32_t a, int32_t b) {
  const int32_t plain = a - b;
  if (PointToPoint()) return plain;
  const int32_t count = Track_SliceCount();
  // The way round the other side. At exactly half a ring the two lengths tie and this one is
  // returned: 60 from 10 on 100 slices gives -50, where AiSlice_Difference gives 50.
  const int32_t wrapped = b < a ? a - count - b : a - b + count;
  return std::abs(plain) < std::abs(wrapped) ? plain : wrapped;
}

}  // namespace

// A slice is neither behind nor ahead of itself, as both tests are strict.
bool AiSlice_IsBehind(int32_t a, int32_t b) { return Shortest(a, b) < 0; }
bool AiSlice_IsAhead(int32_t a, int32_t b) { return Shortest(a, b) > 0; }

bool AiSlice_InRange(int32_t s, int32_t first, int32_t n) {
  const int32_t count = Track_SliceCount();
  if (first < 0 || n < 0 || first >= count || n > count) return false;
  // The last slice is included, so the range covers n + 1 slices.
  int32_t last = first + n;
  if (PointToPoint())
    last = std::min(last, count - 1);
  else if (last >= count)
    last -= count;
  if (first <= s && s <= last) return true;
  // Applies when the range crosses the start of the ring. With 100 slices, first 95 and n 10 give
  // last = 5, covering 95 to 99 and 0 to 5.
  return last < first && (s <= last || s >= first);
}

int32_t AiSlice_LookAhead(const Cars_tCar* car, float seconds, int32_t min, int32_t max) {
  // Speed times time gives a distance, and dividing by 6 turns it into slices: 2 seconds at 30
  // gives 10. The limits apply to the size, before the sign is chosen.
  int32_t n = std::clamp(Nearest(seconds * ForwardSpeed(car) / 6.0f), min, max);
  if (Reversing(car)) n = -n;
  // Each of the two flag bits turns the direction round, and with both set they cancel. Reversing
  // has already flipped it once above.
  if (((AiFlags(car) >> 11) ^ (AiFlags(car) >> 9)) & 1u) n = -n;
  return AiSlice_Offset(car->roadSlice, n);
}

bool AiSlice_TurnAhead(const Cars_tCar* car) {
  // Looks half the speed in slices ahead: 20 gives 10. At least one slice is used, since comparing
  // a slice with itself would never show a turn.
  int32_t n = std::clamp(Nearest(0.5f * ForwardSpeed(car)), 1, 14);
  if (Reversing(car)) n = -n;
  if (((AiFlags(car) >> 11) ^ (AiFlags(car) >> 9)) & 1u) n = -n;
  const tTrackSlice* c = SliceOf(car->roadSlice);
  const tTrackSlice* t = SliceOf(AiSlice_Offset(car->roadSlice, n));
  if (!c || !t) return false;
  // Compares the two headings on the ground plane. For level unit vectors a product below 0.4
  // means they differ by more than about 66 degrees; the absolute value makes opposite headings
  // count as parallel.
  return std::fabs(t->forward.x * c->forward.x + t->forward.z * c->forward.z) < 0.4f;
}

bool AiSlice_IsClosed(int32_t s) {
  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const int32_t c = static_cast<int32_t>(GmeSetup_Get32(kRsLimitSlices));
  const int32_t d = static_cast<int32_t>(GmeSetup_Get32(kRsLimitSlices + 4));
  const int32_t lo = std::min(start, finish), hi = std::max(start, finish);
  // Without limits, or when start and finish are the same slice, nothing is closed.
  if ((c <= 0 && d <= 0) || lo == hi) return false;
  // Here the closed part lies between the limits: with start and finish at 20 and 80, d = 30 and c
  // = 70 close slices 31 to 69.
  if (c > 0 && c > lo) return s < c && d > 0 && s > d;
  // Here it lies outside them: with the same start and finish, c = 10 and d = 90 close slices
  // below 10 and above 90.
  if (d > 0 && d > hi) return (c > 0 && s < c) || s > d;
  if (c > 0) return s < c && d > 0 && s > d;
  return false;
}

int32_t AiSlice_Step(int32_t s, int32_t n) {
  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const int32_t count = Track_SliceCount();
  // Equal start and finish slices mean a circuit, and the step wraps once round the ring.
  if (start == finish) {
    const int32_t r = s + n;
    if (count <= 0) return r;
    if (n < 0 && r < 0) return r + count;
    if (n >= 0 && r >= count) return r - count;
    return r;
  }
  const int32_t r = count > 0 ? std::clamp(s + n, 0, count - 1) : s + n;
  // A step that would land on a closed slice is not taken and s comes back. Only the landing slice
  // is tested, not those passed over.
  return AiSlice_IsClosed(r) ? s : r;
}

bool AiSlice_InStartZone(const Cars_tCar* car, int32_t extra) {
  const int32_t opponents = static_cast<int32_t>(GmeSetup_Get32(kRsDrivers));
  // The zone grows with the field, from 16 through 50 to 233, and is 26 shorter when driven
  // backward. With 4 drivers, progress 30 and track order 1 give 44, inside 50 but outside the 24
  // left when backward.
  int32_t limit = opponents >= 5 ? 233 : opponents >= 2 ? 50 : 16;
  if (GmeSetup_Get32(kRsBackward)) limit -= 26;
  return car->roadProgress + 14 * car->trackOrder <= limit + extra;
}

// ---- Travel map ----------------------------------------------------------------------------------------------

void AiSlice_MarkTravel(int32_t s, int32_t lap) {
  const int32_t count = Track_SliceCount();
  if (count <= 0) return;
  // One byte stands for 20 slices. The map is created on the first call with a track loaded, even
  // if that call's mark is then refused.
  if (gState.travel.empty()) gState.travel.assign(static_cast<size_t>(count / 20 + 1), 0);
  const int32_t laps = static_cast<int32_t>(GmeSetup_Get32(kRsLaps));
  // A byte has eight bits, one a lap, so laps from the ninth on leave no mark.
  if (s < 0 || s >= count || lap < 0 || lap >= laps || lap >= 8) return;
  // Slice 45 on lap 2 sets bit 2 of byte 2. Marks only accumulate until AiSlice_ClearTravel.
  gState.travel[static_cast<size_t>(s / 20)] |= static_cast<uint8_t>(1u << lap);
}

const uint8_t* AiSlice_GetTravel(int32_t* outSize) {
  // The size may be left out by passing null. Before the first mark the size is 0 and the pointer
  // null.
  if (outSize) *outSize = static_cast<int32_t>(gState.travel.size());
  return gState.travel.empty() ? nullptr : gState.travel.data();
}
