// The AI lane data of the track's road slices, and the slice arithmetic every user of slice
// numbers shares.
//
// Each road slice has a record of lane data: 64 one-metre cells across the road, each coded
// U (0, not road), O (1, the verge), S (2, the road's edge) or P (3, the road), a target speed and
// a driving-line offset for each race direction (F: the track's own, B: against it) and flags; the
// track has one traffic block besides. The race loads them from the track folder's sliceInfo.bin
// at race set-up and frees them at teardown; sliceInfo.ini is the same data as text, for the
// tools. Without loaded data every query answers its default (speeds and offsets 0, no flag, all
// cells U, traffic allowed everywhere).
//
// Slices wrap on a ring track and are kept within 0..count - 1 on a point-to-point race. Lanes
// are numbered 0..13 across the road: 7 + r is the r-th lane right of the centre line, 6 - l the
// l-th lane left of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math.h"

struct Cars_tCar;
namespace profile {
class Document;
}

// One slice's record, as sliceInfo.bin holds it (28 bytes, little-endian).
struct AiSlice_tInfo {
  uint32_t right[2];  // 32 cell codes, 2 bits each: cell i at bits 2 (i % 16) of word i / 16; cell 0 at the centre line
  uint32_t left[2];   // the same for the left half
  float waypoint[2];  // the driving line's lateral offset along the slice's right axis (m), F and B
  uint8_t speed[2];   // target speed (m/s), F and B
  uint16_t flags;     // kAiSlice* below
};
static_assert(sizeof(AiSlice_tInfo) == 28);

constexpr int32_t kAiSliceMaxRanges = 8;
// The track's traffic block (76 bytes in the file, after the records).
struct AiSlice_tTraffic {
  int32_t max;
  int32_t life;
  int32_t numRanges;  // 0..8
  int32_t start[kAiSliceMaxRanges];
  int32_t end[kAiSliceMaxRanges];  // inclusive
};
static_assert(sizeof(AiSlice_tTraffic) == 76);

constexpr int32_t kAiSliceRecordBytes = 28;
constexpr int32_t kAiSliceTrafficBytes = 76;

enum : uint16_t {
  kAiSliceUAtCentre = 0x01,  // a U cell within a metre or two of the centre line
  kAiSliceFHolds = 0x02,     // the F speeds of the next 16 slices never fall
  kAiSliceBHolds = 0x04,     // the B speeds of the 16 slices behind never fall
  kAiSliceTraffic = 0x08,    // inside a traffic range: traffic keeps out
  kAiSliceFCoast = 0x10,
  kAiSliceBCoast = 0x20,
};

// Cell codes and their letters.
enum : uint8_t { kCellU = 0, kCellO = 1, kCellS = 2, kCellP = 3 };
constexpr char kAiSliceCellLetters[] = "UOSP";

// ---- Life cycle and files --------------------------------------------------------------------

// Race set-up: loads the track's sliceInfo.bin and derives the flags. Without a track folder or a
// file (or with one too short for the track's slices) no data is loaded and the CRC is 0.
void AiSlice_Load();
// Race teardown: frees the records and the travel map.
void AiSlice_Free();
// Each race run: clears the travel map, unless a replay plays.
void AiSlice_ClearTravel();
// CRC-32 of the loaded sliceInfo.bin; 0 when none was loaded.
uint32_t AiSlice_GetCrc();
// sliceInfo.ini of the track into a fresh table (1), or 0 when the track has no folder or no file.
int32_t AiSlice_ReadIni();
// The table as the track's sliceInfo.ini; nothing without loaded data.
void AiSlice_WriteIni();
// Only the R and L keys of every slice section, into the track's sliceInfo.ini.
void AiSlice_WriteIniLanes();
// The table as the track's sliceInfo.bin; nothing without loaded data.
void AiSlice_SaveBinary();

// The loaded table (null and 0 without data) and the traffic block.
const AiSlice_tInfo* AiSlice_Records();
int32_t AiSlice_RecordCount();
const AiSlice_tTraffic& AiSlice_Traffic();
// Makes `records` the table (count = the track's slice count) as a load does, CRC 0, for tools
// and tests.
void AiSlice_SetTable(const std::vector<AiSlice_tInfo>& records, const AiSlice_tTraffic& traffic);

// ---- The file forms (no module state) ---------------------------------------------------------

// The bytes of sliceInfo.bin for count records and the traffic block.
std::vector<uint8_t> AiSlice_EncodeBinary(const AiSlice_tInfo* records, int32_t count, const AiSlice_tTraffic& traffic);
// Reads count records and the traffic block; false when the bytes are fewer than the file needs.
// The range count is kept within 0..8.
bool AiSlice_DecodeBinary(const uint8_t* bytes, size_t size, int32_t count, std::vector<AiSlice_tInfo>* records,
                          AiSlice_tTraffic* traffic);
// A half's 32 cells as run-length text ("S3.0U29.0"), and back into the two words: letters other
// than P, O, S, U end the text, a run of n writes nearest(n + 0.4) cells, the rest stays U.
std::string AiSlice_FormatCells(const uint32_t cells[2]);
void AiSlice_ParseCells(const char* text, uint32_t cells[2]);
// The whole table as profile text sections, and the reading of one: records and traffic from the
// document (count records; a missing R or L gives all U, a missing FBSPD speeds 0).
void AiSlice_FormatIni(const AiSlice_tInfo* records, int32_t count, const AiSlice_tTraffic& traffic,
                       profile::Document* doc);
void AiSlice_ParseIni(const profile::Document& doc, int32_t count, std::vector<AiSlice_tInfo>* records,
                      AiSlice_tTraffic* traffic);
// A cell's code, and setting it: half 0 right, 1 left.
uint8_t AiSlice_CellCode(const AiSlice_tInfo& record, int32_t half, int32_t cell);
void AiSlice_SetCellCode(AiSlice_tInfo* record, int32_t half, int32_t cell, uint8_t code);

// ---- Record queries (d: 0 F, non-zero B) -----------------------------------------------------

float AiSlice_GetSpeed(int32_t s, int32_t d);
float AiSlice_GetWaypointOffset(int32_t s, int32_t d);
bool AiSlice_IsCoast(int32_t s, int32_t d);
// True without data, or outside every traffic range.
bool AiSlice_TrafficAllowed(int32_t s);
bool AiSlice_IsUAtCentre(int32_t s);
// U at the centre on any of the slices s - 2 .. s + 2.
bool AiSlice_NearUAtCentre(int32_t s);

// ---- Editing -----------------------------------------------------------------------------------

void AiSlice_SetSpeed(int32_t s, int32_t d, float value);
void AiSlice_SetWaypointOffset(int32_t s, int32_t d, float value);
void AiSlice_SetCoast(int32_t s, int32_t d, bool on);
// Profile index k (32..63 right cell k - 32, 0..31 left cell 31 - k) steps U -> O -> S -> P -> U.
void AiSlice_CycleCell(int32_t s, int32_t k);
// a < 0, b > 0: the clipboard into slice b; a > 0, b < 0: slice a into the clipboard; both > 0:
// slice a's cells into slice b. Slice 0 takes part in none.
void AiSlice_CopyCells(int32_t a, int32_t b);

// ---- Cells -------------------------------------------------------------------------------------

constexpr int32_t kAiSliceProfileCells = 64;
// The slice's 64 cell letters from the far left (index 0) to the far right (63); the centre line
// lies between 31 and 32.
void AiSlice_GetProfile(int32_t s, char out[kAiSliceProfileCells]);
// n letters of the profile from index first on (each index kept within 0..63), or the same
// indexes from the last down when reverse is set.
void AiSlice_GetCellRun(int32_t s, int32_t first, int32_t n, bool reverse, char* out);
// The profile index under a world point: 32 + its offset along the slice's right axis, truncated
// toward zero, within 0..63.
int32_t AiSlice_CellUnder(int32_t s, const tVector3& point);
// Counts the P cells of one half outward from the centre (side 0 the right, where a cell counts
// only with a P beyond it too); both outputs start at 32, take the 2nd counted index, and outA
// the 5th.
void AiSlice_FindSideCells(int32_t s, int32_t side, int32_t* outA, int32_t* outB);

// ---- Lanes and positions -------------------------------------------------------------------------

// The lane (0..13) under a lateral offset (m, positive right) at slice s; 7 or 6 for a slice the
// track lacks or a lane width of 0.
int32_t AiSlice_LaneFromOffset(int32_t s, float offset);
// The lateral offset of a lane at slice s: its centre, or for the outermost lane of a side its
// inner edge moved `margin` towards the centre line. 0 for a slice the track lacks.
float AiSlice_LaneOffset(int32_t lane, int32_t s, float margin);
// The lane's bit in the slice's lane mask; false for a slice the track lacks.
bool AiSlice_IsLaneMarked(int32_t s, int32_t lane);
// The slice centre moved along its right axis by the driving line's offset for direction d; the
// origin for a slice the track lacks.
tVector3* AiSlice_WaypointPos(tVector3* out, int32_t s, int32_t d);
// Where a car starts when nothing else places it: slice 30, 80 m to the side.
void AiSlice_GetDefaultStart(int32_t* outSlice, tVector3* outOffset);

// ---- Slice arithmetic ------------------------------------------------------------------------------

// a - b; on a ring the nearer way round.
int32_t AiSlice_Difference(int32_t a, int32_t b);
// s + n on the loaded track: wrapped once on a ring, kept within 0..count - 1 point to point.
int32_t AiSlice_Offset(int32_t s, int32_t n);
// a lies behind (before) or ahead of b the shorter way round.
bool AiSlice_IsBehind(int32_t a, int32_t b);
bool AiSlice_IsAhead(int32_t a, int32_t b);
// s lies on the stretch from `first` forward n slices; false for a negative first or n, a first
// at or past the count, or n above it.
bool AiSlice_InRange(int32_t s, int32_t first, int32_t n);
// The slice a car reaches in `seconds` at its speed (one slice per 6 m), min..max slices ahead in
// the way it travels.
int32_t AiSlice_LookAhead(const Cars_tCar* car, float seconds, int32_t min, int32_t max);
// The road turns sharply (by more than about 66 degrees) within the next half second.
bool AiSlice_TurnAhead(const Cars_tCar* car);
// The slice lies outside the course the race set-up's limit slices leave open.
bool AiSlice_IsClosed(int32_t s);
// s + n within the course: wrapped on a ring race, else kept on the track and not into a closed
// slice (s itself then).
int32_t AiSlice_Step(int32_t s, int32_t n);
// The car is still near the start (by progress and track order) for the race's field size.
bool AiSlice_InStartZone(const Cars_tCar* car, int32_t extra);

// ---- Travel map ------------------------------------------------------------------------------------

// Marks slice s as driven on lap `lap` (laps 0..7 below the race's lap count).
void AiSlice_MarkTravel(int32_t s, int32_t lap);
// The map (one byte per 20 slices, a bit per lap), or null; its size in *outSize.
const uint8_t* AiSlice_GetTravel(int32_t* outSize);
