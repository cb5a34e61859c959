// The vertex transform: arrays of model-space points rotated, translated, projected onto the
// current view and given clip codes, by one routine per step combination. The state is global
// and unguarded: only the rendering thread transforms.
#pragma once
#include <cstdint>

#include "platform/math.h"

// Flag word of TRANSFORM_vertices.
constexpr uint32_t kTransformIndexed = 0x1;
constexpr uint32_t kTransformRotate = 0x2;
constexpr uint32_t kTransformTranslate = 0x4;
constexpr uint32_t kTransformProject = 0x8;
constexpr uint32_t kTransformEyeOut = 0x10;
constexpr uint32_t kTransformClipCodes = 0x10000;
constexpr uint32_t kTransformDuplicate = 0x20000;
constexpr uint32_t kTransformForcePortable = 0x10000000;  // skip the processor-specific forms

// Returns the flags as adjusted to the inputs that are set, or 0 when nothing was done.
uint32_t TRANSFORM_vertices(uint32_t flags, int32_t count, const void* src, void* dst);

// Setters return the previous value.
const tVector3* TRANSFORM_settranslation(const tVector3* translation);
const tMatrix3* TRANSFORM_setmatrix(const tMatrix3* matrix);
uint8_t* TRANSFORM_setclipcodes(uint8_t* codes);
int32_t TRANSFORM_setinstride(int32_t bytes);
int32_t TRANSFORM_setoutstride(int32_t bytes);
const int32_t* TRANSFORM_setcountlist(const int32_t* counts);
void* TRANSFORM_setcopydest(void* destination);
uint8_t* TRANSFORM_setclipcopydest(uint8_t* codes);
const uint32_t* TRANSFORM_setindices(const uint32_t* indices);
tVector3* TRANSFORM_seteyeout(tVector3* eye);

// The projection TRANSFORM_vertices applies to an eye-space point (x, y, z):
// screen x = cx + x × sx / z, screen y = cy − y × sy / z, depth = (z − nearDist) × depthScale.
struct tTransformProjection {
  float cx, cy, sx, sy, nearDist, depthScale;
};
tTransformProjection TRANSFORM_getprojection();

void TRANSFORM_rotate(int32_t count, const tVector3* src, const tMatrix3* matrix, tVector3* dst);
void TRANSFORM_rotatetranslate(int32_t count, const tVector3* src, const tMatrix3* matrix,
                               const tVector3* translation, void* dst, int32_t outStride);
void TRANSFORM_projectpoint(const tVector3* point, float* x, float* y, float* z, float* w, uint8_t* clipCode);
void TRANSFORM_unproject(float x, float y, tVector3* out);
// Half angles are in turns, from the view axis to the screen edge.
void TRANSFORM_setview(int32_t x, int32_t y, int32_t width, int32_t height, float nearDist, float farDist,
                       float halfAngleH);
void TRANSFORM_setprojection(int32_t x, int32_t y, int32_t width, int32_t height, float nearDist, float farDist,
                             float halfAngleH, float halfAngleV);

// The processor features the transform forms are chosen by.
struct tCpuFeatures {
  bool sse;
  bool sse2;
};
tCpuFeatures TRANSFORM_cpufeatures();
