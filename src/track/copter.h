// The helicopter: a rigid body of the object physics that holds an altitude, turns towards a
// target heading, pitches to reach a target speed, spins its rotors and shows navigation lights,
// strobes and a searchlight. The race's sound, the world drawing and the car drawing each loop
// over the helicopter list. Nothing in the game places a helicopter: the list stays empty in a
// race, and these operations are kept so that one can be added (tools/scene's "copter" flies one).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "physics/newton.h"
#include "platform/math.h"

struct Mrc_tModel;
struct tRenderView;

// The helicopter record: the body first, so that the list's readers take it as a body.
struct tCopter {
  Newton_tObject body;
  int32_t flying;         // non-zero while the engine runs: rotors, lift, steering and lights
  int32_t altitudeMode;   // -2 climb at 8, -1 at 3, 0 hold, 1 sink at 2, 2 at 7; else no correction
  float targetSpeed;      // wanted horizontal speed
  float targetHeading;    // turns, 0..1 (above 0.5 counts as negative)
  int32_t pitchInput, rollInput, yawInput;  // scaled by the input gain, 0.0
  tVector3 torque;        // body axes: x pitch, y yaw, z roll
  tVector3 force;         // body axes, per unit mass
  tVector3 bodyVelocity;
  float pitch, roll, heading;  // turns
  float tilt;             // 1 - (body up . world up)
  int32_t speedClass;     // 0..5
  int32_t searchlightFlags;  // bit 0: on
  tMatrix3 searchlightOrientation;
  tVector3 searchlightPoint, lightPoint;
  float drawnDepth;
  uint32_t lightColour;   // 0xFF7F7F7F
  Mrc_tModel* model;
  int32_t roadSlice;      // where Copter_Place put it
};

// The list: room for one helicopter body and the count (0 or 1), and the block the module frees
// at teardown.
struct Copter_tList {
  Newton_tObject* bodies[1];
  int32_t count;
  void* block;
};
extern Copter_tList gCopterList;

// What the helicopter asks of the layers above the track world, filled once by the game at
// start-up (and by the tools that fly one). A service not installed does nothing.
struct tCopterHooks {
  void (*resetObject)(Newton_tObject* body);
  int32_t (*placeOnSlice)(Newton_tObject* body, int32_t slice, const tVector3* point, int32_t flags);
  void (*clampSpin)(Newton_tObject* body);
  float (*lowestClearance)(const Newton_tObject* body);
  void (*defaultStart)(int32_t* slice, tVector3* offset);
  void (*setupLighting)(uint32_t colour, const tVector3* lightVector);
  void (*drawGlow)(const tRenderView* view, float x, float y, float z, uint32_t colour, float size, float depth,
                   float bias);
  void (*drawLightCone)(const tRenderView* view, float x, float y, float z, const tMatrix3* orientation,
                        uint32_t colour, float length, float r0, float r1, float vo, float bias);
};
void Copter_SetHooks(const tCopterHooks* hooks);

// Tuning.
constexpr float kCopterClimbLimit = 7.0f;
constexpr float kCopterDescentLimit = 7.8f;
constexpr float kCopterInputGain = 0.0f;
constexpr float kCopterAttitudeGain = 0.7f;
constexpr float kCopterHoverDamping = 0.005f;
constexpr float kCopterSideDrag = 0.04f;
constexpr float kCopterForwardDrag = 0.001f;
constexpr float kCopterSpinKeep = 0.95f;
constexpr float kCopterYawStep = 0.64f;
constexpr float kCopterPitchStep = 0.32f;

// Puts each helicopter of the list on the road at the default start (slice 30, 80 to the side),
// reversed when the race runs backwards, and remembers its slice.
void Copter_Place();
// Frees each helicopter's model and the module's block; the list is empty after.
void Copter_Free();
// One flight pass of 1/32 s.
void Copter_Step(tCopter* heli);
// Turns: the heading of the orientation's third row (x, z).
float Copter_Heading(const tMatrix3* matrix);
void Copter_PitchRoll(const tMatrix3* orientation, float heading, float* pitch, float* roll);
// The model's parts by the first ("body", "main", "tail") or second (":LB", ":Lmain", ":Ltail")
// name set.
void Copter_Draw(tCopter* heli, const tRenderView* view);
void Copter_DrawAlt(tCopter* heli, const tRenderView* view);
void Copter_DrawParts(tCopter* heli, const tRenderView* view, const char* body, const char* main, const char* tail);

// A light dummy by its name: kind ('B', 'P', 'T' steady, 'R' side, 'S' strobe, 'H' searchlight;
// 0 for none), colour with alpha 0xF0, size in fifths, the strobe's tick bit and phase.
struct tCopterLight {
  char kind;
  uint32_t colour;
  float size;
  int32_t bit;
  int32_t opposite;
};
tCopterLight Copter_ParseLight(const char* name);
// Whether a light shows, and in which colour: a side light by its side (local x) and u, the
// helicopter's x axis . the unit vector to the view; a strobe by bit b of the tick.
bool Copter_LightShown(const tCopterLight& light, float localX, float u, int32_t tick, uint32_t* colour);
