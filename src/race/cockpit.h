// The cockpit: in the in-car view the local player's car is drawn from inside, from a cockpit
// model whose part names say what each part is (a needle with its sweep written into its name,
// the steering wheel, a column gear lever, dashboard lights, the roof, the mirrors) and in which
// look direction it shows; and a pair of fuzzy dice that swing with the car through a small
// damped pendulum. The layers below reach it through shell/cockpit.h (Cockpit_Install).
// Main thread only: the simulation tick and the drawing both run in the race's frame loop.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "render/renderlist.h"

struct Cars_tCar;
struct Mrc_tModel;
struct tRenderView;

struct tCockpit {
  int32_t enabled;     // 1 once a cockpit model is set
  Mrc_tModel* model;   // not owned
  float rpmMin, rpmMax;  // tachometer needle angles (turns) at 0 rpm and at most
  int32_t rpmSteps;      // rpm per (rpmMax - rpmMin)
  float mphMin, mphMax;
  int32_t mphSteps;
  tMatrix3 viewMatrix;  // car to view, rebuilt on every draw
  tVector3 eyePoint;    // the car's origin in view space, rebuilt on every draw
};
extern tCockpit gCockpit;

// The fuzzy dice: their swing about x, y, z (turns) and its rates; the model is the car part
// ":PHfuzzydice" of the local car (null: no dice).
struct tCockpitDice {
  float swayX, swayY, swayZ;
  float velX, velY, velZ;
  Mrc_tModel* model;
};
extern tCockpitDice gCockpitDice;

// The rpm and mph scales before a needle part names its own.
constexpr int32_t kCockpitRpmSteps = 12000;
constexpr int32_t kCockpitMphSteps = 120;

// Puts the cockpit behind the layers' hook (shell/cockpit.h); the game main calls it at start-up.
void Cockpit_Install();
// Clears the record (the 3D cars' set-up).
void Cockpit_Reset();
// With a model: enabled, the model kept, its ranges read. Null changes nothing.
void Cockpit_SetModel(Mrc_tModel* model);
void Cockpit_SetDiceModel(Mrc_tModel* model);
// The needles' ranges from the parts named "_RPM(...)" and "_MPH(...)": "(%f to %f/%d)". A text
// that does not scan, or scans a step count of 0 or less, leaves the values it had.
void Cockpit_ParseRanges();
// The local player's car has its roof closed.
bool Cockpit_HasRoof();
// Cockpit_ResetDice and Cockpit_UpdateDice (shell/cockpit.h) reach this module once installed:
// the first puts the dice at rest with a small push to start them and gives the eye point in car
// space (the model's first marker, else (0, 0, 0)); the second steps the pendulum from the car's
// body-frame motion, only for the local car in the in-car view while the race runs.
// The pendulum step alone, for a motion vector (ax, ay, az).
void Cockpit_StepDice(tCockpitDice& dice, const tVector3& motion);
// Draws the cockpit and the dice into the view (the frame renderer's cockpit pass).
void Cockpit_Draw(const tRenderView* view);

// A needle's angle in turns for a value on a part's scale, clamped to [min, max]; negated on a
// mirrored track by the caller.
float Cockpit_NeedleAngle(float value, float min, float max, int32_t steps);

// What the drawing calls of the mesh renderer and the frame renderer; filled with the real calls,
// a test fills it with recorders.
struct tCockpitRenderer {
  uint32_t (*resetState)();
  void (*setLightVector)(const tVector3* vector);
  const tMatrix3* (*setLightDirection)(const tVector3* direction);
  void (*setLightMatrix)(const tMatrix3* matrix);
  void (*setAlpha)(uint32_t alpha, uint32_t alpha2);
  void (*setDrawMode)(int32_t mode);
  void (*setLightColour)(uint32_t rgb);
  void (*beginList)();
  float (*drawMesh)(Mrc_tModel* model, int32_t part, const tMatrix3* m1, const tVector3* t1, const tMatrix3* m2,
                    const tVector3* t2, const tMatrix3* m3, const tVector3* t3, void* envTexture);
  tRenderList (*endList)();
  tRenderList (*sortList)(tRenderNode* head, tRenderNode* tail, int keepKeys);
  void (*executeList)(const tRenderView* view, tRenderNode* head);
  // The main view's projection at a field of view (degrees), mirrored or not.
  void (*setProjection)(float fieldOfView, int mirror);
  // The view's own projection again (85 degrees, or 100 with the wide view).
  void (*restoreProjection)(const tRenderView* view);
};
// Null puts the real calls back.
void Cockpit_SetRenderer(const tCockpitRenderer* renderer);
