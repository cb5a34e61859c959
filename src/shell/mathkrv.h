// The game's colour conversions and geometry helpers, shared by the renderer, the track, the
// race and the front end. Packed colours have blue in the low byte, then green, red, alpha; a
// packed HSV colour keeps alpha on top, hue in the red byte (0..255 is one turn), saturation in
// the green byte and value in the blue byte.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct tPoint2 {
  float x, y;
};

struct tSegment2 {
  tPoint2 a, b;
};

uint32_t MathKrv_RgbToHsv(uint32_t rgb);
uint32_t MathKrv_HsvToRgb(uint32_t hsv);
// weight: 16.16 in its low 24 bits, 0x10000 being all of a.
uint32_t MathKrv_BlendColour(uint32_t a, uint32_t b, uint32_t weight);
// 1 when the point lies within the half extents along each of the matrix's columns.
int32_t MathKrv_InOrientedBox(const tVector3* point, const tVector3* centre, const tMatrix3* axes,
                              const tVector3* halfExtents);
float MathKrv_Distance(const tVector3* a, const tVector3* b);
// Turns the vector in the y-z plane, then x-y, then x-z (angles in turns), then normalises it.
void MathKrv_RotateDirection(tVector3* v, float angleX, float angleZ, float angleY);
void MathKrv_WrapUnit(float* value);
float MathKrv_SineBlend(float phase, float period, float low, float high);
float MathKrv_GroundHeight(const tVector3* normal, const tVector3* p, const tVector3* q);
void MathKrv_TriangleBasis(const tVector3* points, tMatrix3* out);
void MathKrv_Rotate2D(float x, float y, float turns, float* outX, float* outY);
void MathKrv_EulerMatrix(const tMatrix3* m, float angleX, float angleY, float angleZ, tMatrix3* out);
int32_t MathKrv_AngleDiff(int32_t a, int32_t b);  // 1024-unit turns
// Even-odd test over the edges between consecutive points; close the polygon by repeating the
// first point at the end.
int32_t MathKrv_PointInPolygon(float x, float y, const tPoint2* points, int32_t n);
// Both return one static point, overwritten by the next call, or null.
const tPoint2* MathKrv_LineIntersection(const tSegment2* a, const tSegment2* b);
const tPoint2* MathKrv_PointOnSegments(const tSegment2* a, const tSegment2* b);
tPoint2 MathKrv_PolygonCentroid(const tPoint2* points, int32_t n);
