// Skid marks: the tyre marks cars leave on the road (rubber, gravel, mud, wet tracks that dry
// away). The wheels lay one segment at a time (a quad from the contact edge where the last one
// ended to the new one); the marks are kept per track section, as 16-bit offsets from the
// section's reference point, in a fixed pool of 40 section blocks made at race load. A section
// out of sight gives its block to one that needs it; each view draws the marks of the sections
// the camera can see.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "track/frd.h"

struct tRenderView;

constexpr int kSkidBlocks = 40;
constexpr int kSkidSegments = 288;
constexpr int kSkidKinds = 6;

// One section's marks: a ring of segments, four corners of three int16 each (1/256 units
// relative to the section's reference point), and two attribute bytes per segment: byte 0 the
// kind (low 4 bits) and texture repeat 1..15 (high 4 bits), byte 1 the first edge's alpha (low 4
// bits) and the second edge's (high 4 bits), in sixteenths.
struct tSkidBlock {
  int16_t section;    // -1 free
  uint16_t write;     // the ring slot the next segment takes
  uint16_t count;     // segments held, 0..288
  int16_t corners[kSkidSegments][4][3];
  uint8_t attributes[kSkidSegments][2];
};
static_assert(sizeof(tSkidBlock) == 6 + kSkidSegments * 24 + kSkidSegments * 2);

// The pool (null outside a race) and the section table, one entry per possible section.
extern tSkidBlock* gSkidBlocks;
extern tSkidBlock* gSkidSections[kFrdMaxSections];

// What the error channel hears when no block can be had.
constexpr const char* kSkidPoolTooSmall = "Virtual Skidmark Pool Too Small!!!!\n";

// Race load: the pool made, every block freed. Race start: every block freed again. Race end:
// the pool released.
void SkidMark_Init();
void SkidMark_Reset();
void SkidMark_Free();
// The 32 Hz effects task: the wet marks (kind 3) fade by a sixteenth 8 times a second.
void SkidMark_Fade();
// The marks of the sections visible from the camera's section, drawn at once.
void SkidMark_DrawView(const tRenderView* view);
// One segment from the edge where the last one ended (left x, y, z, right x, y, z) to the new
// edge, with their strengths 0..255 (a strength below 16 lays nothing), `on` 0 lays nothing, the
// mark's type 1..5 (1: rubber, one of two textures at random), the wheel's section and the
// texture repeat (held to 1..15).
void SkidMark_Add(const float previous[6], const float next[6], int previousAlpha, int alpha, int on, int type,
                  int32_t section, int repeat);
