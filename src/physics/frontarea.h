// The frontal area of a car, measured from its assembled model rather than taken from the
// catalogue: every triangle of the car's level-0 render parts (slots below 16: the cockpit and
// interior do not meet the wind) is flattened onto the plane across the car, drawn into a small
// raster, and the share of covered cells times the bounding rectangle gives the area. The car
// constants ask for it once, at car load.
#pragma once
#include <cstdint>

struct Cars_tCar;
struct Parts_tRenderEntry;

constexpr int32_t kFrontalColumns = 321;  // columns 0..320
constexpr int32_t kFrontalRows = 241;     // rows 0..240
constexpr int32_t kFrontalRasterBytes = kFrontalColumns * kFrontalRows;
// What a measurement allocates: the cells and one spare byte.
constexpr int32_t kFrontalRasterAlloc = 77362;
static_assert(kFrontalRasterAlloc >= kFrontalRasterBytes);

// A point of the raster: column and row as floats (row 0 at the top).
struct tFrontalPoint {
  float c, r;
};

struct tFrontalBounds {
  float minX = 1000000.0f, maxX = -1000000.0f, minY = 1000000.0f, maxY = -1000000.0f;
};

// The area in square metres, or 0 when it cannot be measured: no parts record, no raster memory,
// no triangle that covers a cell, or bounds without extent. The constants then keep their box
// estimate.
float FrontalArea_Measure(const Cars_tCar* car);
// The same for a render list (the level-0 list of an assembled car).
float FrontalArea_MeasureList(const Parts_tRenderEntry* list);

// Widens the bounds by every vertex of the list's parts in slots below 16 (slots 5, 6, 9, 10 and
// 13 hold right-side parts and are mirrored across the centre line). Triangles with a corner
// outside the model's vertex table are left out.
void FrontalArea_Bounds(const Parts_tRenderEntry* list, tFrontalBounds* bounds);
// Draws every such triangle into the raster (kFrontalRasterBytes, zeroed by the caller); the
// bounds must have extent.
void FrontalArea_Raster(const Parts_tRenderEntry* list, uint8_t* raster, const tFrontalBounds& bounds);
// One triangle of raster points: every cell whose centre (integer column and row) lies inside or
// on it is set to 1. A triangle collinear in the raster covers nothing.
void FrontalArea_FillTriangle(uint8_t* raster, const tFrontalPoint points[3]);
// The points ordered by row, top first.
void FrontalArea_SortVertices(tFrontalPoint points[3]);
// Where the long edge (top to bottom) and the short edge that spans `row` cross it: left <= right.
void FrontalArea_EdgeSpan(const tFrontalPoint sorted[3], float row, float* left, float* right);
int32_t FrontalArea_CeilCell(float value);
int32_t FrontalArea_FloorCell(float value);
// The number of covered cells and their bounding box (1000000 / -1000000 when none).
int32_t FrontalArea_CountCells(const uint8_t* raster, int32_t* minColumn, int32_t* minRow, int32_t* maxColumn,
                               int32_t* maxRow);
// The area from the bounds and the count: the rectangle's size times the share of covered cells
// of their bounding box; 0 without extent or without a covered cell.
float FrontalArea_FromCount(const tFrontalBounds& bounds, int32_t count, int32_t minColumn, int32_t minRow,
                            int32_t maxColumn, int32_t maxRow);
